// Arabic: the language sheet turns the whole window right to left. At each window class the main
// screens keep their navigation on the right, their amounts in one left-to-right run and every text
// whole: nothing cut by its own box or by the boxes around it.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTextStream>

#include "api/src/tobrix_api.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "data/src/providers.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "features/people/src/ui/people_rows.h"
#include "platform/router/router.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/accessibility_audit.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// The three window classes; the smallest window the program allows is still a compact one.
struct WindowSize {
    const char* name;
    QSize size;
};
const WindowSize kWindowSizes[] = {
    {"compact", QSize(480, 720)},
    {"medium", QSize(720, 800)},
    {"wide", QSize(1280, 800)},
};

// The part of `widget`'s rectangle, in its own coordinates, that its ancestors leave visible. Content
// scrolled out of view is not cut: inside a scroll area only the widths count.
QRect visiblePart(const QWidget* widget) {
    QRect part = widget->rect();
    QPoint offset(0, 0);
    bool scrolled = false;
    const QWidget* child = widget;
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && !child->isWindow();
         child = parent, parent = parent->parentWidget()) {
        offset += child->pos();
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        scrolled = scrolled || (area != nullptr && area->viewport() == parent);
        QRect bounds = parent->rect().translated(-offset);
        if (scrolled) {
            bounds.setTop(std::numeric_limits<int>::min() / 2);
            bounds.setBottom(std::numeric_limits<int>::max() / 2);
        }
        part &= bounds;
    }
    return part;
}

// The rows a label's text covers, in the label's coordinates, as it paints them when it has room
// to spare above and below: outside 0..height() it is cut.
std::pair<int, int> inkRows(ui::TextLabel* label) {
    constexpr int kSpare = 24;
    const QSize original = label->size();
    label->resize(original.width(), original.height() + 2 * kSpare);
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    label->resize(original);
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 60) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    // The extra room went above and below a centred text, below a top-aligned one.
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    const int shift = vertical & Qt::AlignVCenter ? kSpare : (vertical & Qt::AlignBottom ? 2 * kSpare : 0);
    return {first - shift, last - shift + 1};
}

struct TextFault {
    QString where;
    QString what;
    QPointer<QWidget> widget;
};

void report(std::vector<TextFault>& faults, QWidget* widget, const QString& what) {
    const QRect place(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    faults.push_back({QStringLiteral("%1 at %2,%3 %4×%5")
                          .arg(ui::shots::describeWidget(widget))
                          .arg(place.x())
                          .arg(place.y())
                          .arg(place.width())
                          .arg(place.height()),
                      what, widget});
}

// One text widget's faults: too little room for its lines, glyphs outside its box, or its text cut
// by the boxes around it.
void checkTextLabel(ui::TextLabel* label, std::vector<TextFault>& faults, QStringList& elided) {
    if (label->text().trimmed().isEmpty() || label->width() <= 0) {
        return;
    }
    const QFont font = label->style().font();
    const QSize hint = label->sizeHint();
    const qsizetype lines = label->text().count(QLatin1Char('\n')) + 1;
    const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : hint.height();
    if (label->height() + 1 < needed) {
        report(faults, label,
               QStringLiteral("\"%1\" needs %2 px high, has %3")
                   .arg(label->text())
                   .arg(needed)
                   .arg(label->height()));
        return;
    }
    // The text as painted, against what the label and the boxes around it leave visible.
    const QRect visible = visiblePart(label);
    const auto [inkTop, inkBottom] = inkRows(label);
    if (inkTop < visible.top() || inkBottom > visible.bottom() + 1) {
        report(faults, label,
               QStringLiteral("\"%1\": text from y %2 to %3, visible %4 to %5")
                   .arg(label->text())
                   .arg(inkTop)
                   .arg(inkBottom)
                   .arg(visible.top())
                   .arg(visible.bottom() + 1));
        return;
    }
    if (!label->hasHeightForWidth() && lines == 1) {
        // The text's own run, at the side its alignment puts it.
        const int textWidth = std::min(label->width(), hint.width() - 1);
        const Qt::Alignment visual = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
        int left = 0;
        if (visual & Qt::AlignRight) {
            left = label->width() - textWidth;
        } else if (visual & Qt::AlignHCenter) {
            left = (label->width() - textWidth) / 2;
        }
        if (left < visible.left() - 1 || left + textWidth > visible.right() + 2) {
            report(faults, label,
                   QStringLiteral("\"%1\": text from x %2 to %3, visible %4 to %5")
                       .arg(label->text())
                       .arg(left)
                       .arg(left + textWidth)
                       .arg(visible.left())
                       .arg(visible.right() + 1));
            return;
        }
    }
    if (label->isElided()) {
        const QString shown = QFontMetricsF(font).elidedText(label->text(), Qt::ElideRight, label->width());
        elided << QStringLiteral("%1: \"%2\" shows \"%3\"")
                      .arg(ui::shots::describeWidget(label), label->text(), shown);
        // Cut with an ellipsis by design, but a label that shows less than two letters says nothing.
        if (shown.size() < 3 && label->text().size() > 2) {
            report(faults, label, QStringLiteral("\"%1\" shows only \"%2\"").arg(label->text(), shown));
        }
    }
}

// Every text of the window that does not fit where it is shown.
std::vector<TextFault> clippedTexts(QWidget* window, QStringList& elided) {
    std::vector<TextFault> faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || visiblePart(widget).isEmpty()) {
            continue;
        }
        if (auto* label = qobject_cast<ui::TextLabel*>(widget)) {
            checkTextLabel(label, faults, elided);
        } else if (auto* money = qobject_cast<ui::Money*>(widget)) {
            // A money figure that may not shrink keeps every digit or shows a cut one.
            const bool fits =
                money->minimumSizeHint().width() == 0 || money->width() + 1 >= money->sizeHint().width();
            if (!fits || money->height() + 1 < money->minimumSizeHint().height()) {
                report(faults, money,
                       QStringLiteral("%1 needs %2×%3, has %4×%5")
                           .arg(money->text().logical())
                           .arg(money->sizeHint().width())
                           .arg(money->sizeHint().height())
                           .arg(money->width())
                           .arg(money->height()));
            }
        } else if (auto* pill = qobject_cast<ui::MoneyPill*>(widget)) {
            if (pill->width() + 1 < pill->sizeHint().width() || visiblePart(pill) != pill->rect()) {
                report(faults, pill,
                       QStringLiteral("%1 cut: %2 of %3 wide")
                           .arg(pill->text().logical())
                           .arg(visiblePart(pill).width())
                           .arg(pill->sizeHint().width()));
            }
        } else if (auto* button = qobject_cast<ui::AppButton*>(widget)) {
            if (button->width() + 1 < button->sizeHint().width()) {
                report(faults, button,
                       QStringLiteral("button label cut: %1 of %2 wide")
                           .arg(button->width())
                           .arg(button->sizeHint().width()));
            }
        } else if (auto* plain = qobject_cast<QLabel*>(widget)) {
            if (plain->text().isEmpty()) {
                continue;
            }
            const int needed =
                plain->wordWrap() ? plain->heightForWidth(plain->width()) : plain->sizeHint().height();
            if (plain->height() + 1 < needed ||
                (!plain->wordWrap() && plain->width() + 1 < plain->sizeHint().width())) {
                report(faults, plain, QStringLiteral("\"%1\" cut").arg(plain->text()));
            }
        }
    }
    return faults;
}

// The visible ink of a widget painted on nothing: what differs from its most common colour.
QImage inkOf(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) +
                    std::abs(qBlue(p) - qBlue(ground)) + std::abs(qAlpha(p) - qAlpha(ground)) >
                60) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return image.copy(box);
}

// True when two inks are the same picture, allowing for anti-aliasing at another sub-pixel place.
bool sameInk(const QImage& a, const QImage& b) {
    if (std::abs(a.width() - b.width()) > 1 || std::abs(a.height() - b.height()) > 1) {
        return false;
    }
    const QImage scaled = b.scaled(a.size());
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = scaled.pixel(x, y);
            if (std::abs(qGray(p) - qGray(q)) + std::abs(qAlpha(p) - qAlpha(q)) > 120) {
                ++differing;
            }
        }
    }
    return differing <= a.width() * a.height() / 20;
}

// Amounts painted in a right-to-left window that would not look the same in a left-to-right one.
QStringList mirroredAmounts(QWidget* window) {
    QStringList found;
    for (ui::Money* money : window->findChildren<ui::Money*>()) {
        if (!money->isVisible() || visiblePart(money).isEmpty() || money->text().logical().isEmpty()) {
            continue;
        }
        const QImage inRtl = inkOf(money);
        money->setLayoutDirection(Qt::LeftToRight);
        const QImage inLtr = inkOf(money);
        money->unsetLayoutDirection();
        if (!sameInk(inRtl, inLtr)) {
            found << QStringLiteral("%1 %2").arg(ui::shots::describeWidget(money), money->text().logical());
        }
    }
    return found;
}

// The direction a text reads in when it stands alone, as a screen reader or any other consumer
// of the text lays it out: its first direction mark or strong letter outside the isolated values,
// left to right when it has none.
Qt::LayoutDirection paragraphDirection(const QString& text) {
    int isolated = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x2066 && unit <= 0x2068) {
            ++isolated;
        } else if (unit == 0x2069) {
            isolated = std::max(0, isolated - 1);
        } else if (isolated == 0) {
            if (unit == 0x200F || unit == 0x061C || c.direction() == QChar::DirR ||
                c.direction() == QChar::DirAL) {
                return Qt::RightToLeft;
            }
            if (unit == 0x200E || c.direction() == QChar::DirL) {
                return Qt::LeftToRight;
            }
        }
    }
    return Qt::LeftToRight;
}

// The nodes of the accessibility tree under `node` whose name holds `part`.
void namedNodes(QAccessibleInterface* node, const QString& part, QList<QAccessibleInterface*>& found,
                int depth = 0) {
    if (node == nullptr || depth > 64) {
        return;
    }
    if (node->text(QAccessible::Name).contains(part)) {
        found.append(node);
    }
    for (int i = 0; i < node->childCount(); ++i) {
        namedNodes(node->child(i), part, found, depth + 1);
    }
}

void clickListRow(QListView* list, int row) {
    const QRect place = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
}

}  // namespace

TEST(ArabicJourney, TheWholeWindowMirrorsAndKeepsEveryTextWhole) {
    JourneyRunner journey(QStringLiteral("arabic"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    AppInstance& me = journey.open(QStringLiteral("demo"), kWindowSizes[2].size);
    QMainWindow& window = me.window();

    if (!journey.step(QStringLiteral("sign in"), [&] {
            ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("pick Arabic in the language sheet"), [&] {
            ASSERT_TRUE(me.click(QStringLiteral("rail.settings")));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("settings")));
            ASSERT_TRUE(me.click(QStringLiteral("settings-category-language")));
            ASSERT_TRUE(me.click(QStringLiteral("settings-language")));
            ASSERT_TRUE(me.click(QStringLiteral("language-ar")));
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    return window.layoutDirection() == Qt::RightToLeft &&
                           me.find(QStringLiteral("language-ar")) == nullptr;
                },
                kSeen));
            EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        })) {
        return;
    }

    api::TobrixApi& api = *me.container().read(data::apiProvider);
    const QList<api::GroupSummary> groups = test::runTask(api.groups());
    const QList<api::WalletSummary> wallets = test::runTask(api.wallets());
    ASSERT_FALSE(groups.isEmpty());
    ASSERT_FALSE(wallets.isEmpty());
    const QString groupId = groups.constFirst().id();
    const QString walletId = wallets.constFirst().id();

    QStringList elidedLog;
    for (const WindowSize& size : kWindowSizes) {
        const bool compact = size.size.width() < 600;
        const bool wide = size.size.width() >= 1200;
        const QString sizeName = QString::fromLatin1(size.name);
        window.resize(size.size);
        ASSERT_TRUE(test::waitUntil([&] { return window.size() == size.size; }, kSeen)) << size.name;

        // The shell's own way to a top-level destination at this size.
        auto open = [&](const QString& id) {
            const bool settings = id == QLatin1String("settings");
            if (settings && compact) {
                // The tab bar holds the four main places; the settings are one shortcut away.
                QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
                return;
            }
            // The narrow rail keeps the settings in the account menu.
            const QString way = settings && !wide
                                    ? QStringLiteral("userMenuButton")
                                    : (compact ? QStringLiteral("tab.") : QStringLiteral("rail.")) + id;
            // Straight after a resize the page may still be building its header.
            ASSERT_TRUE(test::waitUntil(
                [&] { return me.find(way) != nullptr || me.find(QStringLiteral("headerBack")) != nullptr; },
                kSeen));
            if (me.find(way) == nullptr) {
                // A page pushed over the navigation: back to it first.
                ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
            }
            ASSERT_TRUE(me.click(way));
            if (way == QLatin1String("userMenuButton")) {
                QWidget* menu = me.waitFor(QStringLiteral("anchoredMenu"));
                ASSERT_NE(menu, nullptr);
                // Its first entry.
                QWidget* first = menu->findChild<QWidget*>(QStringLiteral("actionRow"));
                ASSERT_NE(first, nullptr);
                AppInstance::click(first);
            }
        };
        struct Visit {
            QString label;
            std::function<void()> go;
            std::function<QWidget*()> page;
        };
        const std::vector<Visit> visits = {
            {QStringLiteral("dashboard"), [&] { open(QStringLiteral("dashboard")); },
             [&] {
                 auto* screen =
                     qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
                 return screen && screen->body() == dashboard::DashboardBody::content ? screen : nullptr;
             }},
            {QStringLiteral("people"), [&] { open(QStringLiteral("friends")); },
             [&] {
                 return me.find(QStringLiteral("groups-list")) ? me.screen(QStringLiteral("friends"))
                                                               : nullptr;
             }},
            {QStringLiteral("group"),
             [&] {
                 auto* list = me.waitFor<people::PeopleListView>(QStringLiteral("groups-list"));
                 ASSERT_NE(list, nullptr);
                 const int row = list->rowOf(QStringLiteral("group-") + groupId);
                 ASSERT_GE(row, 0);
                 clickListRow(list, row);
             },
             [&] { return me.find(QStringLiteral("group-activity")); }},
            {QStringLiteral("wallet"),
             [&] {
                 open(QStringLiteral("wallet"));
                 ASSERT_TRUE(me.click(QStringLiteral("wallet-") + walletId));
             },
             [&] { return me.find(QStringLiteral("wallet-transactions")); }},
            {QStringLiteral("receipts"), [&] { open(QStringLiteral("receipts")); },
             [&] {
                 return me.find(QStringLiteral("receipts-grid")) ? me.screen(QStringLiteral("receipts"))
                                                                 : nullptr;
             }},
            {QStringLiteral("settings"), [&] { open(QStringLiteral("settings")); },
             [&] { return me.screen(QStringLiteral("settings")); }},
        };

        for (const Visit& visit : visits) {
            journey.step(sizeName + QLatin1Char(' ') + visit.label, [&] {
                visit.go();
                QWidget* page = nullptr;
                ASSERT_TRUE(test::waitUntil([&] { return (page = visit.page()) != nullptr; }, kSeen))
                    << visit.label.toStdString() << " did not show";
                journey.keepPictures(sizeName + QLatin1Char('-') + visit.label);

                // Right to left throughout, the navigation at the right edge.
                EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
                EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
                const QString first =
                    compact ? QStringLiteral("tab.dashboard") : QStringLiteral("rail.dashboard");
                const QString last =
                    compact ? QStringLiteral("tab.receipts") : QStringLiteral("rail.receipts");
                if (QWidget* nav = me.find(first)) {
                    const int x = nav->mapTo(&window, nav->rect().center()).x();
                    if (compact) {
                        QWidget* end = me.find(last);
                        ASSERT_NE(end, nullptr);
                        EXPECT_GT(x, end->mapTo(&window, end->rect().center()).x())
                            << "the first tab is at the right";
                    } else {
                        EXPECT_GT(x, window.width() / 2) << "the rail is at the right";
                    }
                }
                if (QWidget* back = me.find(QStringLiteral("headerBack"))) {
                    EXPECT_GT(back->mapTo(&window, back->rect().center()).x(),
                              page->mapTo(&window, page->rect().center()).x())
                        << "the back button is at the right";
                }

                const QStringList mirrored = mirroredAmounts(&window);
                EXPECT_TRUE(mirrored.isEmpty()) << "amounts not left to right:\n"
                                                << mirrored.join(QLatin1Char('\n')).toStdString();
                QStringList elided;
                const std::vector<TextFault> clipped = clippedTexts(&window, elided);
                int shown = 0;
                for (const TextFault& fault : clipped) {
                    // The text as painted, four times as large, beside the window's pictures.
                    QString picture;
                    if (fault.widget) {
                        picture = QStringLiteral("%1/clipped-%2-%3-%4.png")
                                      .arg(journey.pictureFolder(), sizeName, visit.label)
                                      .arg(++shown);
                        const QPixmap grab = fault.widget->grab();
                        grab.scaled(grab.size() * 4).save(picture);
                    }
                    ADD_FAILURE() << "clipped: " << fault.where.toStdString() << ": "
                                  << fault.what.toStdString() << " (" << picture.toStdString() << ")";
                }
                for (const QString& line : elided) {
                    elidedLog << sizeName + QLatin1Char(' ') + visit.label + QStringLiteral(": ") + line;
                }
            });
        }
    }

    // A line naming who paid whom reads right to left, whatever script the names are in: the payer
    // first, at the right, the arrow pointing from them to the payee. Read as a screen reader
    // reads it, from the accessibility tree, and as the label lays it out.
    const auto checkPaymentLines = [&](const QString& where, const QString& payer, const QString& payee) {
        QList<QAccessibleInterface*> lines;
        namedNodes(QAccessible::queryAccessibleInterface(&window), QStringLiteral("←"), lines);
        ASSERT_FALSE(lines.isEmpty()) << where.toStdString() << ": no payment line in the tree";
        for (QAccessibleInterface* line : lines) {
            const QString name = line->text(QAccessible::Name);
            EXPECT_EQ(paragraphDirection(name), Qt::RightToLeft)
                << where.toStdString() << ": " << name.toStdString();
            if (auto* label = qobject_cast<ui::TextLabel*>(line->object())) {
                EXPECT_EQ(label->effectiveTextDirection(), Qt::RightToLeft) << where.toStdString();
            }
            if (!payer.isEmpty() && name.contains(payer) && name.contains(payee)) {
                EXPECT_LT(name.indexOf(payer), name.indexOf(payee)) << where.toStdString();
            }
        }
    };
    const api::GroupDetail detail = test::runTask(api.groupDetail(groupId));
    journey.step(QStringLiteral("the settle-up picker's lines read right to left"), [&] {
        window.resize(kWindowSizes[2].size);
        ASSERT_TRUE(test::waitUntil([&] { return window.size() == kWindowSizes[2].size; }, kSeen));
        // The settings stand over the navigation: back to it first.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return me.find(QStringLiteral("rail.friends")) != nullptr ||
                       me.find(QStringLiteral("headerBack")) != nullptr;
            },
            kSeen));
        if (me.find(QStringLiteral("rail.friends")) == nullptr) {
            ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
        }
        ASSERT_TRUE(me.click(QStringLiteral("rail.friends")));
        auto* list = me.waitFor<people::PeopleListView>(QStringLiteral("groups-list"));
        ASSERT_NE(list, nullptr);
        const int row = list->rowOf(QStringLiteral("group-") + groupId);
        ASSERT_GE(row, 0);
        clickListRow(list, row);
        ASSERT_TRUE(me.click(QStringLiteral("group-settle-up")));
        ASSERT_NE(me.waitFor(QStringLiteral("transfer-0")), nullptr) << "the group has nothing to settle";
        journey.keepPictures(QStringLiteral("settle-up"));
        // Each row is one node that speaks its line; the line shown in it reads right to left too.
        for (int i = 0; QWidget* row = me.find(QStringLiteral("transfer-%1").arg(i)); ++i) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(paragraphDirection(node->text(QAccessible::Name)), Qt::RightToLeft)
                << node->text(QAccessible::Name).toStdString();
            int lines = 0;
            for (ui::TextLabel* label : row->findChildren<ui::TextLabel*>()) {
                if (!label->text().contains(QStringLiteral("←"))) {
                    continue;
                }
                ++lines;
                EXPECT_EQ(paragraphDirection(label->text()), Qt::RightToLeft) << label->text().toStdString();
                EXPECT_EQ(label->effectiveTextDirection(), Qt::RightToLeft) << label->text().toStdString();
            }
            EXPECT_EQ(lines, 1) << "row " << i;
        }
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return me.find(QStringLiteral("transfer-0")) == nullptr; }, kSeen));
    });
    journey.step(QStringLiteral("a payment's page reads right to left"), [&] {
        const auto payment = std::find_if(
            detail.activity().cbegin(), detail.activity().cend(),
            [](const api::GroupActivity& entry) { return entry.kind() == QLatin1String("settlement"); });
        ASSERT_NE(payment, detail.activity().cend()) << "the group holds no payment";
        me.container().read(app::routerProvider)->router().push(app::AppRoutes::settlement(payment->id()));
        ASSERT_NE(me.waitFor(QStringLiteral("settlement-hero")), nullptr);
        journey.keepPictures(QStringLiteral("payment"));
        checkPaymentLines(QStringLiteral("payment"), payment->payerName(),
                          payment->toName().value_or(QString()));
    });

    // The texts cut with an ellipsis by design, for whoever looks at the pictures.
    QFile log(journey.pictureFolder() + QStringLiteral("/elided.txt"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream(&log) << elidedLog.join(QLatin1Char('\n')) << '\n';
    }
}

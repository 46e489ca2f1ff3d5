// What a screen reader hears of a page built from the shared parts: its title and section titles as
// headings, the amounts of rows (also of rows inside a card that is one button), a toast as a
// notification, a date field by its date, and nothing of the page behind an open sheet. The audit
// that every picture passes reads the same tree.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/testing/accessibility_audit.h"
#include "ui/testing/screenshot.h"

namespace tobrix::ui {
namespace heard {

void settle() {
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QWidget* amountRow(const QString& title, qint64 cents, QWidget* parent) {
    ListRow::Options options;
    options.title = title;
    options.subtitle = QStringLiteral("You owe");
    options.trailing = new Money(cents, QStringLiteral("EUR"), {}, nullptr);
    options.onTap = [] {};
    auto* row = new ListRow(options, parent);
    row->setObjectName(QStringLiteral("row-") + title);
    return row;
}

// A page as the screens build it: a title, a section with a row, and a card that is one button
// holding a row of its own.
QWidget* page() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addWidget(new InlineTitle(QStringLiteral("Overview"), 22, box));
    column->addWidget(new SectionHeader(QStringLiteral("Balance by friend"), QString(), nullptr, box));
    column->addWidget(amountRow(QStringLiteral("Bo"), 4500, box));
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->addWidget(amountRow(QStringLiteral("Everyday"), 428920, inner));
    auto* card = new AppCard(inner, {.onTap = [] {}, .semanticsLabel = QStringLiteral("Wallets")}, box);
    card->setObjectName(QStringLiteral("wallet-card"));
    column->addWidget(card);
    column->addStretch();
    return box;
}

struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* content;
    explicit Window(QWidget* c) : content(c) {
        window->setAttribute(Qt::WA_DontShowOnScreen);
        auto* layout = new QVBoxLayout(window.get());
        content->setParent(window.get());
        layout->addWidget(content);
        window->resize(420, 760);
        window->show();
        settle();
    }
};

QAccessibleInterface* nodeOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// The names read below `node`, depth first.
QStringList readNames(QAccessibleInterface* node) {
    QStringList names;
    if (node == nullptr) {
        return names;
    }
    names << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i) {
        names << readNames(node->child(i));
    }
    return names;
}

TEST(AccessibilityAudit, TitlesAreHeadingsAndRowsAreHeardWithTheirAmounts) {
    Window w(page());
    EXPECT_EQ(shots::auditAccessibility(w.window.get()), QStringList());

    auto* title = w.content->findChild<InlineTitle*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(nodeOf(title)->role(), QAccessible::Heading);
    auto* section = w.content->findChild<SectionHeader*>()->findChild<TextLabel*>();
    EXPECT_EQ(nodeOf(section)->role(), QAccessible::Heading);

    struct Case {
        const char* row;
        QString name;
        QString amount;
    };
    for (const Case& c :
         {Case{"row-Bo", QStringLiteral("Bo, You owe"), QStringLiteral("€45")},
          Case{"row-Everyday", QStringLiteral("Everyday, You owe"), QStringLiteral("€4,289.20")}}) {
        SCOPED_TRACE(c.row);
        auto* row = w.content->findChild<ListRow*>(QString::fromLatin1(c.row));
        ASSERT_NE(row, nullptr);
        QAccessibleInterface* node = nodeOf(row);
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
        EXPECT_EQ(node->role(), QAccessible::Button);
        // The amount is a node of its own below the row, read with its own label.
        ASSERT_EQ(node->childCount(), 1);
        EXPECT_EQ(node->child(0)->text(QAccessible::Name), c.amount);
        EXPECT_EQ(node->child(0)->role(), QAccessible::StaticText);
        EXPECT_EQ(node->indexOfChild(node->child(0)), 0);
    }
    // The card that is one button keeps its row, and the row its amount.
    const QStringList card = readNames(nodeOf(w.content->findChild<AppCard*>(QStringLiteral("wallet-card"))));
    EXPECT_TRUE(card.contains(QStringLiteral("Everyday, You owe"))) << card.join(u'|').toStdString();
    EXPECT_TRUE(card.contains(QStringLiteral("€4,289.20"))) << card.join(u'|').toStdString();
}

TEST(AccessibilityAudit, AToastIsANotificationNamedByItsText) {
    Window w(page());
    auto* host = new ToastHost(w.content);
    host->controller()->show({.text = QStringLiteral("Expense deleted"), .kind = ToastKind::success});
    settle();
    ASSERT_NE(host->pill(), nullptr);
    QAccessibleInterface* node = nodeOf(host->pill());
    EXPECT_EQ(node->role(), QAccessible::Notification);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Expense deleted"));
    EXPECT_TRUE(readNames(nodeOf(w.window.get())).contains(QStringLiteral("Expense deleted")));
    EXPECT_EQ(shots::auditAccessibility(w.window.get()), QStringList());
}

TEST(AccessibilityAudit, AnOpenSheetIsReadAloneAndItsDateFieldByItsDate) {
    Window w(page());
    DateField* date = nullptr;
    SheetOptions options;
    options.title = QStringLiteral("Settle up");
    openAdaptiveSheet(
        w.content,
        [&date](QWidget* parent) -> QWidget* {
            date = new DateField(
                {.value = QStringLiteral("2026-12-17"), .today = QStringLiteral("2026-12-17")}, parent);
            return date;
        },
        options);
    settle();
    ASSERT_NE(date, nullptr);
    OverlayLayer* sheet = OverlayHost::of(w.window.get())->topPopup();
    ASSERT_NE(sheet, nullptr);

    // The window reads the sheet first and the page behind it not at all.
    QAccessibleInterface* window = nodeOf(w.window.get());
    ASSERT_GE(window->childCount(), 1);
    EXPECT_EQ(window->child(0)->object(), sheet);
    const QStringList read = readNames(window);
    EXPECT_TRUE(read.contains(QStringLiteral("Settle up")));
    EXPECT_FALSE(read.contains(QStringLiteral("Overview"))) << read.join(u'|').toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("Bo, You owe")));
    // A field without a label is named by its day, not after an empty part.
    bool named = false;
    for (const QString& name : read) {
        named = named || (name.contains(QStringLiteral("2026")) && !name.startsWith(u','));
        EXPECT_FALSE(name.startsWith(QStringLiteral(", "))) << name.toStdString();
    }
    EXPECT_TRUE(named) << read.join(u'|').toStdString();
    EXPECT_EQ(shots::auditAccessibility(w.window.get()), QStringList());
}

}  // namespace heard
}  // namespace tobrix::ui

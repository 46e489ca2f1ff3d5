/*
 * Checks the balance pills and the balance summary through their public readings, their accessible
 * names and, for alignment, the pixels they draw. amounts() builds short inputs and drawn() paints
 * pills onto a transparent image that blank() can probe. The last test renders two gallery pages,
 * which put the same widgets into typical and extreme states, for screenshots.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QVBoxLayout>

#include "features/people/public/balance_widgets.h"
#include "ui/testing/screenshot.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::people;

namespace {

const QString kSettled = QStringLiteral("settled");

// Currencies follow the position: amounts({0, -300, 7}) is 0 EUR, -300 USD and 7 GBP. A sixth
// amount would start again at EUR.
QList<BalanceAmount> amounts(std::initializer_list<qint64> cents) {
    const QStringList codes{"EUR", "USD", "GBP", "CHF", "JPY"};
    QList<BalanceAmount> out;
    for (qint64 c : cents) {
        out.append(BalanceAmount{c, codes[out.size() % codes.size()]});
    }
    return out;
}

// Whether the pixel shows nothing but the background.
bool blank(const QImage& image, int x, int y) {
    // Works only on an image from drawn(), where untouched pixels keep an alpha of zero.
    return qAlpha(image.pixel(x, y)) == 0;
}

QImage drawn(BalancePills& pills) {
    // The widget is in no layout and never shown, so it has to be given its size by hand.
    pills.resize(pills.sizeHint());
    QImage image(pills.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill, blank() would read leftovers.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves out the widget's background, which could
    // otherwise cover the empty area the alignment test looks for.
    pills.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(BalancePillsTest, ShowsTwoCapsulesAtMostAndCountsTheRest) {
    struct Case {
        QList<BalanceAmount> amounts;
        QList<BalanceAmount> shown;
        QString more;
    };
    // An empty list still shows one capsule, zero in the fallback currency. Longer lists keep
    // their order and show the first two: of 1, 2, 3, 4, 5 the capsules are 1 and 2, and the other
    // three become "+3".
    const Case cases[] = {
        {{}, {{0, "EUR"}}, ""},
        {amounts({500, -300}), amounts({500, -300}), ""},
        {amounts({0, -300, 7}), amounts({0, -300}), "+1"},
        {amounts({1, 2, 3, 4, 5}), amounts({1, 2}), "+3"},
    };
    for (const Case& c : cases) {
        BalancePills pills(c.amounts, kSettled, QStringLiteral("EUR"));
        EXPECT_EQ(pills.shown(), c.shown);
        EXPECT_EQ(pills.moreText(), c.more);
        EXPECT_LE(pills.sizeHint().width(), BalancePills::kMaxWidth);
    }
    // A zero amount, also inside the list, reads as the zero label.
    BalancePills zeroFirst(amounts({0, -300}), kSettled, QStringLiteral("EUR"));
    // The 0 comes first and -300 is still open, so the label has to replace the single zero amount
    // and not just an empty list.
    EXPECT_TRUE(zeroFirst.accessibleName().startsWith(kSettled)) << zeroFirst.accessibleName().toStdString();
}

TEST(BalancePillsTest, AStackTooWideIsScaledDownAsAWhole) {
    BalancePills small(amounts({500}), kSettled, QStringLiteral("EUR"));
    // Compared exactly: pills that fit must not be scaled at all, not even slightly.
    EXPECT_EQ(small.scale(), 1.0);
    // Two amounts of fifteen digits push the stack past the limit; the third only adds the "+1".
    BalancePills wide(amounts({-123456789012345, 987654321098765, 1}), kSettled, QStringLiteral("EUR"));
    EXPECT_LT(wide.scale(), 1.0);
    // Equal, not just below: the scale is chosen so that the stack fills the permitted width.
    EXPECT_EQ(wide.sizeHint().width(), BalancePills::kMaxWidth);
    // The height shrinks with the width: nothing is wrapped or cut.
    BalancePills unscaled(amounts({-12, 98, 1}), kSettled, QStringLiteral("EUR"));
    // For whole numbers this means at most as high. Both stacks have two capsules and a "+1", so
    // only the scale can make their heights differ.
    EXPECT_LT(wide.sizeHint().height(), unscaled.sizeHint().height() + 1);
}

TEST(BalancePillsTest, CapsulesAlignToTheEndEdge) {
    // A wide capsule over a narrow one: the narrow one leaves the start side empty.
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        BalancePills pills({{-12345678, "EUR"}, {5, "EUR"}}, kSettled, QStringLiteral("EUR"));
        pills.setLayoutDirection(direction);
        const QImage image = drawn(pills);
        const int narrowRow = image.height() - 14;  // the middle of the second, 28 high capsule
        // Both probes lie four pixels inside the image: at a width of 100 they are x = 4 and x =
        // 95, and they swap places from right to left.
        const int start = direction == Qt::LeftToRight ? 4 : image.width() - 5;
        const int end = direction == Qt::LeftToRight ? image.width() - 5 : 4;
        // The start side must be empty and the end side painted; a narrow capsule that was
        // stretched or aligned to the start would fail the first check.
        EXPECT_TRUE(blank(image, start, narrowRow)) << direction;
        EXPECT_FALSE(blank(image, end, narrowRow)) << direction;
    }
}

TEST(BalanceSummaryTest, OneNodePerAmountWithTheSpokenLabel) {
    BalanceSummary summary({.avatarName = QStringLiteral("Fay"),
                            .label = QStringLiteral("Fay owes you"),
                            .line = std::nullopt,
                            .spoken = QString(),
                            .lines = {{QStringLiteral("You owe Fay"), {-1250, "USD"}, QStringLiteral("$12.50")}},
                            .fallbackCurrency = QStringLiteral("EUR")});
    // One node for the label and one for the single line. ASSERT, because the lines below index
    // into the list.
    ASSERT_EQ(summary.nodes().size(), 2);
    // An empty spoken text still leaves the blank after the label.
    EXPECT_EQ(summary.nodes()[0]->accessibleName(), "Fay owes you ");
    EXPECT_EQ(summary.nodes()[1]->accessibleName(), "You owe Fay $12.50");
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(summary.nodes()[0]);
    ASSERT_NE(node, nullptr);
    // No children: the text parts inside must not appear as nodes of their own, or the same words
    // would be read twice.
    EXPECT_EQ(node->childCount(), 0);
    EXPECT_EQ(node->text(QAccessible::Name), "Fay owes you ");

    // The fields left out take their defaults; the label alone still makes a node.
    BalanceSummary bare({.label = QStringLiteral("Settled"), .fallbackCurrency = QStringLiteral("EUR")});
    EXPECT_EQ(bare.nodes().size(), 1);
}

namespace {

// Row and widget start without a parent; adding them to the layouts gives them to the page. The
// caption takes the stretch, which pushes the widget to the trailing edge.
QWidget* labelled(QVBoxLayout* column, const QString& caption, QWidget* widget) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 4);
    auto* text = new ui::TextLabel(caption, ui::TobrixTypeScale::of(row).body, row);
    layout->addWidget(text, 1);
    layout->addWidget(widget, 0, Qt::AlignTrailing | Qt::AlignVCenter);
    column->addWidget(row);
    return row;
}

QWidget* pillsGallery() {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setSpacing(8);
    labelled(column, "Nothing open", new BalancePills({}, QStringLiteral("Settled"), QStringLiteral("EUR")));
    labelled(column, "Owed and owing",
             new BalancePills({{2500, "EUR"}, {-1250, "USD"}}, QStringLiteral("Settled"), QStringLiteral("EUR")));
    labelled(column, "Zero first, three in all",
             new BalancePills({{0, "EUR"}, {-1250, "USD"}, {300, "GBP"}}, QStringLiteral("Settled"),
                              QStringLiteral("EUR")));
    // The two large amounts come first because only the first two are drawn; the small ones show
    // up just in the "+3".
    labelled(column, "Five, very large",
             new BalancePills({{-123456789012, "IQD"}, {987654321, "EUR"}, {1, "USD"}, {2, "GBP"}, {3, "CHF"}},
                              QStringLiteral("Settled"), QStringLiteral("EUR")));
    // Takes up the spare height, so the rows stay together at the top.
    column->addStretch(1);
    return page;
}

QWidget* summaryGallery() {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 24, 16, 16);
    // The full form, with an avatar, a main amount and two further lines; the second summary below
    // has none of these.
    column->addWidget(new BalanceSummary({.avatarName = QStringLiteral("Fay Rahimi"),
                                          .label = QStringLiteral("You owe Fay"),
                                          .line = BalanceAmount{-2000, "USD"},
                                          .spoken = QStringLiteral("$20.00"),
                                          .lines = {{QStringLiteral("Fay owes you"), {500, "EUR"}, "€5.00"},
                                                    {QStringLiteral("Fay owes you"), {123400, "IQD"}, "1,234 IQD"}},
                                          .fallbackCurrency = QStringLiteral("EUR")}));
    column->addSpacing(24);
    column->addWidget(new BalanceSummary({.avatarName = std::nullopt,
                                          .label = QStringLiteral("Settled"),
                                          .line = std::nullopt,
                                          .spoken = QString(),
                                          .lines = {},
                                          .fallbackCurrency = QStringLiteral("EUR")}));
    column->addStretch(1);
    return page;
}

}  // namespace

TEST(BalanceWidgetsScreenshots, PillsAndSummary) {
    // The gallery is passed as a function, not as a finished widget. The test itself asserts only
    // that the returned result is not empty.
    EXPECT_FALSE(ui::shots::renderMatrix("people", "balance-pills", pillsGallery).isEmpty());
    EXPECT_FALSE(ui::shots::renderMatrix("people", "balance-summary", summaryGallery).isEmpty());
}

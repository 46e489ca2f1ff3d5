/*
 * Checks how text written by people gets its direction, and how labels and fields act on it.
 * Detection looks for the first character with a strong direction and gives no answer if there is
 * none; a field then falls back to the direction of the interface. A label keeps two things apart:
 * the text's own direction orders the letters, while the interface decides the side it is aligned
 * to. The last tests check that labels ask for enough height for wrapped lines and for tall Arabic
 * marks.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/src/bidi/text_direction.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/input/content_direction_text_field.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {
namespace {

using Dir = std::optional<Qt::LayoutDirection>;

TEST(TextDirection, FirstLetterDecides) {
    // Digits, spaces and punctuation decide nothing, so "12" is passed over and the Hebrew word
    // counts, while digits alone give no answer. Text between U+2068 and U+2069 is skipped as a
    // whole: in the case with "paid", the Arabic name comes first but "paid" decides. The two
    // characters above U+FFFF take two QChars each and have to be read as one.
    const std::pair<QString, Dir> cases[] = {
        {QString::fromUtf8("12 שלום"), Qt::RightToLeft},
        {QString::fromUtf8("١٢٣"), std::nullopt},
        {QString::fromUtf8("(Sara) سارا"), Qt::LeftToRight},
        {QString(), std::nullopt},
        {QString(QChar(0x064E)) + QStringLiteral("a"), Qt::LeftToRight},  // a mark never decides
        {QString::fromUcs4(U"\U00010900"), Qt::RightToLeft},              // Phoenician
        {QString::fromUcs4(U"\U0001D400"), Qt::LeftToRight},              // mathematical bold A
        {QString::fromUtf8("— 42 €"), std::nullopt},
        {QString::fromUtf8("علي Ali"), Qt::RightToLeft},
        // A message's own direction mark decides before the names set into it.
        {QString::fromUtf8("\u200F\u2068Bo\u2069 ← \u2068أنت\u2069"), Qt::RightToLeft},
        {QString::fromUtf8("\u2068أنت\u2069 paid \u2068Bo\u2069"), Qt::LeftToRight},
        {QString::fromUtf8("\u2068Bo\u2069 → \u2068أنت\u2069"), std::nullopt},
        {QString::fromUtf8("\u200E\u2068علي\u2069"), Qt::LeftToRight},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(detectTextDirection(text), expected) << text.toStdString();
    }
}

TEST(TextDirection, IsolationUsesLeftToRightIsolate) {
    // Empty text stays empty and does not become a pair of invisible characters. Other text is set
    // between U+2066 and U+2069, so a number keeps its order inside Arabic text.
    EXPECT_EQ(isolateWithDirection(QString()), QString());
    EXPECT_EQ(isolateWithDirection(QStringLiteral("1,234.50")),
              QString(QChar(0x2066)) + QStringLiteral("1,234.50") + QChar(0x2069));
}

TEST(BidiText, ArabicNameInLeftToRightInterfaceKeepsStartAlignment) {
    QWidget root;
    root.setLayoutDirection(Qt::LeftToRight);
    auto* label = new BidiText(QString::fromUtf8("سارا أحمد"), TobrixTypeScale::build().headline, &root);
    EXPECT_EQ(label->effectiveTextDirection(), Qt::RightToLeft);
    EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
    // Nothing is called on the label: it follows the change of its parent's direction by itself.
    root.setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    label->setUserText(QStringLiteral("Sara"));
    EXPECT_EQ(label->effectiveTextDirection(), Qt::LeftToRight);
}

TEST(BidiText, LongTitleIsOneElidedLine) {
    QWidget root;
    auto* label = new BidiText(QStringLiteral("A very long group name that cannot fit"),
                               TobrixTypeScale::build().body, &root);
    label->resize(80, 30);
    EXPECT_TRUE(label->isElided());
    // 22 is the height of one line in this style; a title that wrapped at 80 pixels would ask for
    // more.
    EXPECT_EQ(label->heightForWidth(80), 22);
}

TEST(ContentDirectionField, FollowsTheFirstLetterTyped) {
    QWidget root;
    root.setLayoutDirection(Qt::RightToLeft);
    auto* field = new ContentDirectionTextField({}, &root);
    // An empty field has no letter to go by and takes the direction of the interface.
    EXPECT_EQ(field->contentDirection(), Qt::RightToLeft);
    root.show();
    field->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("a"));
    EXPECT_EQ(field->contentDirection(), Qt::LeftToRight);
    EXPECT_EQ(field->lineEdit()->layoutDirection(), Qt::LeftToRight);
    // Deleting the one letter empties the field, so it goes back to right to left.
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->contentDirection(), Qt::RightToLeft);
    field->setText(QString::fromUtf8("مرحبا"));
    // The field now holds Arabic text, so turning the interface around no longer changes its
    // direction.
    root.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(field->contentDirection(), Qt::RightToLeft);
}

TEST(ContentDirectionField, KeyboardFollowsLineCountUnlessGiven) {
    ContentDirectionTextField single({});
    EXPECT_EQ(single.keyboardHints(), Qt::ImhNone);
    // More than one line also means a different editor inside: textEdit() is there for it.
    ContentDirectionTextField multi({.maxLines = 3});
    EXPECT_EQ(multi.keyboardHints(), Qt::ImhMultiLine);
    EXPECT_NE(multi.textEdit(), nullptr);
    // A keyboard that is given wins over the one the line count would choose.
    ContentDirectionTextField given({.maxLines = 3, .keyboard = Qt::ImhEmailCharactersOnly});
    EXPECT_EQ(given.keyboardHints(), Qt::ImhEmailCharactersOnly);
}

}  // namespace
}  // namespace tobrix::ui

namespace tobrix::ui {
namespace {

// A wrapped label in a column gets the height of all its lines, not the one line of its size hint.
TEST(TextLabelLayout, WrappedLinesGetTheirHeightInAColumn) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label =
        new TextLabel(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"),
                      TobrixTypeScale::build().body, &column);
    label->setWordWrap(true);
    // 0 sets no limit, so the label may take as many lines as the text needs.
    label->setMaxLines(0);
    layout->addWidget(label);
    // The stretch takes the rest of the 600 pixels; without it the label would be given the spare
    // height as well and the last check would fail.
    layout->addStretch(1);
    column.resize(120, 600);
    column.show();
    QCoreApplication::processEvents();
    // Makes sure the text does wrap at 120 pixels, as the next check would prove nothing for a
    // single line.
    ASSERT_GT(label->heightForWidth(120), label->sizeHint().height());
    EXPECT_EQ(label->height(), label->heightForWidth(120));
}

// Arabic letters come from a fallback font whose marks (shadda, hamza) reach above the style's
// line: the label asks for the room they need, so nothing of them is cut.
TEST(TextLabelLayout, ArabicMarksFitTheHeightTheLabelAsksFor) {
    TextLabel label(QStringLiteral("عندما يضيف أصدقاؤك مصاريف أو يعلّقون"), TobrixTypeScale::build().footnote);
    label.setLayoutDirection(Qt::RightToLeft);
    const int asked = label.sizeHint().height();
    // Painted with room to spare above and below, centred as usual.
    constexpr int kSpare = 20;
    // The text is centred, so the height the label asked for covers the rows from 20 up to 20 +
    // asked. Anything painted outside them would be cut off in a label of normal size.
    label.resize(label.sizeHint().width(), asked + 2 * kSpare);
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the window background flag the image stays transparent except for the letters, which
    // the scan below relies on.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The first and last rows that hold part of a letter. One pixel is enough for a row, and an
    // alpha of 60 or less is taken as a faint smoothed edge and ignored.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 60) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    // If nothing was painted, first is still -1 and the checks below would have no meaning.
    ASSERT_GE(first, 0);
    EXPECT_GE(first - kSpare, 0) << "the marks reach above the label";
    // With 18 asked for, a last row of 37 gives 37 + 1 - 20 = 18 and just fits; 38 would be one
    // too many.
    EXPECT_LE(last + 1 - kSpare, asked) << "the letters reach below the label";
}

}  // namespace
}  // namespace tobrix::ui

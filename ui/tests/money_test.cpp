/*
 * Checks how an amount in hundredths becomes text and how the money widgets colour, speak and
 * paint it. buildMoneyText splits the amount into sign, head, decimals and tail; logical() gives
 * the text with its direction marks, while moneySpokenText gives it without them. The widget tests
 * hang Money, SignedMoney and MoneyPill under a themed root whose strings scope supplies the
 * language, so that scope is set up first unless a test is about joining it later. The painting
 * tests compare whole images, because reordered digits would not show in the strings.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <limits>

#include "core/src/format/money_format.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/money.h"

namespace tobrix::ui {
namespace {

// The expected minus is the ASCII hyphen. U+2066 opens a left-to-right isolate and U+2069 closes
// it, which keeps a symbol such as US$ together inside right-to-left text.
const QString kMinus(QLatin1Char('-'));
const QString kLri(QChar(0x2066));
const QString kPdi(QChar(0x2069));

TEST(MoneyText, SignConventions) {
    const MoneyText plus = buildMoneyText(1234, QStringLiteral("EUR"), QStringLiteral("en"), true);
    EXPECT_EQ(plus.sign, QStringLiteral("+"));
    EXPECT_EQ(buildMoneyText(1234, QStringLiteral("EUR"), QStringLiteral("en"), false).sign, QString());
    // Zero carries no sign even when a plus is asked for.
    const MoneyText zero = buildMoneyText(0, QStringLiteral("EUR"), QStringLiteral("en"), true);
    EXPECT_TRUE(zero.isZero);
    EXPECT_EQ(zero.sign, QString());

    // The prefix style moves the minus out of the number into sign. The default style, checked
    // next, leaves it inside head and keeps sign empty, so a caller that joins the parts gets one
    // minus either way.
    const MoneyText prefixed =
        buildMoneyText(-500, QStringLiteral("EUR"), QStringLiteral("en"), true, MoneySignStyle::prefix);
    EXPECT_EQ(prefixed.sign, kMinus);
    EXPECT_FALSE(prefixed.head.contains(QLatin1Char('-')));
    const MoneyText signedText = buildMoneyText(-500, QStringLiteral("EUR"), QStringLiteral("en"), true);
    EXPECT_EQ(signedText.sign, QString());
    EXPECT_TRUE(signedText.head.contains(QLatin1Char('-')));
}

TEST(MoneyText, DecimalsAndWholeCurrencies) {
    // A whole amount drops its decimals: 100 is one euro with nothing after it.
    EXPECT_EQ(buildMoneyText(100, QStringLiteral("EUR"), QStringLiteral("en")).decimals, QString());
    // Yen amounts are passed in hundredths too, so 123400 reads 1,234 although the currency shows
    // no decimals.
    const MoneyText yen = buildMoneyText(123400, QStringLiteral("JPY"), QStringLiteral("en"), false);
    EXPECT_EQ(yen.decimals, QString());
    EXPECT_EQ(yen.tail, QString());
    EXPECT_TRUE(yen.head.contains(QStringLiteral("1,234")));
}

TEST(MoneyText, DollarSymbolIsIsolatedInArabicOnly) {
    const MoneyText ar = buildMoneyText(150, QStringLiteral("usd"), QStringLiteral("ar"), false);
    // Head and tail are searched together because the symbol may stand on either side of the
    // number. The lower-case code must still find the dollar symbol.
    EXPECT_TRUE((ar.head + ar.tail).contains(kLri + QStringLiteral("US$") + kPdi))
        << ar.logical().toStdString();
    const MoneyText arEuro = buildMoneyText(150, QStringLiteral("EUR"), QStringLiteral("ar"), false);
    EXPECT_FALSE(arEuro.logical().contains(kLri));
    const MoneyText de = buildMoneyText(150, QStringLiteral("USD"), QStringLiteral("de"), false);
    EXPECT_FALSE(de.logical().contains(kLri));
}

TEST(MoneyText, MostNegativeAmountHasItsExactMagnitude) {
    // The minimum is -9223372036854775808, whose positive counterpart does not fit in qint64, so a
    // plain negation would overflow. The magnitude must still end in .08.
    const qint64 min = std::numeric_limits<qint64>::min();
    const MoneyText t =
        buildMoneyText(min, QStringLiteral("EUR"), QStringLiteral("en"), false, MoneySignStyle::prefix);
    EXPECT_EQ(t.sign, kMinus);
    EXPECT_EQ(moneySpokenText(t), kMinus + QStringLiteral("€92,233,720,368,547,758.08"));
    // The maximum ends in 807 and must give .07. Going through a double would round it up to the
    // next power of two and give .08.
    const MoneyText max = buildMoneyText(std::numeric_limits<qint64>::max(), QStringLiteral("EUR"),
                                         QStringLiteral("en"), false);
    EXPECT_EQ(max.decimals, QStringLiteral(".07"));
}

// Hero cards prefix the sign, rows format it: both must show the core formatter's one minus.
TEST(MoneyText, OneMinusSignInEveryStyle) {
    struct Case {
        const char* language;
        const char* currency;
        MoneySignStyle style;
    };
    const Case cases[] = {
        {"en", "EUR", MoneySignStyle::prefix},  {"en", "EUR", MoneySignStyle::signed_},
        {"de", "CHF", MoneySignStyle::prefix},  {"de", "CHF", MoneySignStyle::signed_},
        {"ar", "USD", MoneySignStyle::prefix},  {"ar", "USD", MoneySignStyle::signed_},
        {"ckb", "IQD", MoneySignStyle::prefix}, {"ckb", "IQD", MoneySignStyle::signed_},
    };
    for (const Case& c : cases) {
        const QString language = QString::fromLatin1(c.language);
        const QString currency = QString::fromLatin1(c.currency);
        const QString formatted = core::formatMoney(-1839, language, currency);
        const MoneyText t = buildMoneyText(-1839, currency, language, true, c.style);
        const QString spoken = moneySpokenText(t);
        // Confirms that the core formatter itself uses the ASCII hyphen, so the count below
        // measures the right character.
        EXPECT_TRUE(formatted.contains(kMinus)) << c.language;
        EXPECT_EQ(spoken.count(kMinus), 1) << c.language << " " << spoken.toStdString();
        // U+2212 is the typographic minus and U+2013 the en dash; either would look like a sign
        // yet escape the count above.
        EXPECT_FALSE(spoken.contains(QChar(0x2212))) << c.language << " " << spoken.toStdString();
        EXPECT_FALSE(spoken.contains(QChar(0x2013))) << c.language;
    }
}

struct LanguageCase {
    const char* language;
    qint64 cents;
    // Null where only the digits and direction marks are checked, not the exact wording.
    const char* expected;  // spoken text
};

TEST(MoneyText, FourLanguagesAndSigns) {
    const LanguageCase cases[] = {
        {"en", 123456, "+€1,234.56"},
        {"en", -123456, "-€1,234.56"},
        {"de", 123456, "+1.234,56\u00A0€"},
        {"de", -123456, "-1.234,56\u00A0€"},
        {"ar", 123456, nullptr},
        {"ckb", -50, nullptr},
        {"en", 0, "€0"},
    };
    for (const LanguageCase& c : cases) {
        const MoneyText t =
            buildMoneyText(c.cents, QStringLiteral("EUR"), QString::fromLatin1(c.language), true);
        const QString spoken = moneySpokenText(t);
        if (c.expected != nullptr) {
            EXPECT_EQ(spoken, QString::fromUtf8(c.expected)) << c.language << " " << c.cents;
        }
        // Latin digits in every language, and no direction marks in what is spoken.
        for (QChar ch : spoken) {
            // The range spans both the Arabic-Indic and the extended Arabic-Indic digits. Letters
            // lie between the two blocks, so isDigit keeps those from failing the test.
            EXPECT_FALSE(ch.unicode() >= 0x0660 && ch.unicode() <= 0x06F9 && ch.isDigit()) << c.language;
            // These are the left-to-right, right-to-left and Arabic letter marks, then the
            // isolates from U+2066 to U+2069.
            EXPECT_FALSE(ch.unicode() == 0x200E || ch.unicode() == 0x200F || ch.unicode() == 0x061C ||
                         (ch.unicode() >= 0x2066 && ch.unicode() <= 0x2069))
                << c.language;
        }
    }
}

class MoneyWidget : public ::testing::Test {
  protected:
    MoneyWidget() { installTheme(&root, resolveTheme(ThemePreference::light, false, false, false)); }
    // Gives root a scope with an empty catalog: only the language code and the direction matter
    // here, not any translated message.
    void language(const QString& code, bool rtl) {
        auto translator =
            std::make_shared<const l10n::Translator>(l10n::MessageCatalog::empty(), std::nullopt, rtl, code);
        new l10n::StringsScope(translator, &root);
    }
    QWidget root;
};

// In the default size the sign picks the colour: danger, positive or neutral. An explicit colour
// wins over that. Inline amounts take the plain text colour, except a zero with showPlus, which
// turns secondary.
TEST_F(MoneyWidget, RowColoursBySignUnlessGivenAColour) {
    const TobrixTokens& t = TobrixTokens::light();
    EXPECT_EQ(Money(-5, QStringLiteral("EUR"), {}, &root).resolvedColor(), t.danger);
    EXPECT_EQ(Money(5, QStringLiteral("EUR"), {}, &root).resolvedColor(), t.positive);
    EXPECT_EQ(Money(0, QStringLiteral("EUR"), {}, &root).resolvedColor(), t.neutral);
    EXPECT_EQ(Money(-5, QStringLiteral("EUR"), {.color = QColor(Qt::blue)}, &root).resolvedColor(),
              QColor(Qt::blue));
    EXPECT_EQ(Money(-5, QStringLiteral("EUR"), {.size = MoneySize::inline_}, &root).resolvedColor(), t.text);
    EXPECT_EQ(Money(0, QStringLiteral("EUR"), {.showPlus = true, .size = MoneySize::inline_}, &root)
                  .resolvedColor(),
              t.textSecondary);
    EXPECT_EQ(Money(0, QStringLiteral("EUR"), {.size = MoneySize::inline_}, &root).resolvedColor(), t.text);
}

TEST_F(MoneyWidget, LanguageComesFromTheStringsScopeAndSpeechIsClean) {
    language(QStringLiteral("ar"), true);
    // A widget on the stack may have root as parent because it is destroyed before the fixture's
    // member, and so leaves root's child list before root deletes its children.
    Money money(150, QStringLiteral("USD"), {}, &root);
    EXPECT_EQ(money.languageCode(), QStringLiteral("ar"));
    // The visible text keeps the isolates around US$, while the accessible name must not hand them
    // to a screen reader.
    EXPECT_TRUE(money.text().logical().contains(kLri));
    EXPECT_FALSE(money.accessibleName().contains(kLri));
    SignedMoney plus(150, QStringLiteral("EUR"), {}, &root);
    EXPECT_EQ(plus.text().sign, QStringLiteral("+"));
}

// Rows are often built apart and joined to the screen later: the amounts in them must still take
// the screen's language, not the fallback they saw while the row stood alone.
TEST_F(MoneyWidget, AmountsBuiltInARowTakeTheLanguageOfTheScreenTheRowJoins) {
    language(QStringLiteral("ar"), true);
    // The reference is an amount built directly under the Arabic root. It serves the pill as well,
    // since a pill drops the sign and -450 shows the same figure as 450.
    const QString arabic = Money(450, QStringLiteral("EUR"), {}, &root).text().logical();
    auto* row = new QWidget;
    auto* money = new Money(450, QStringLiteral("EUR"), {}, row);
    auto* pill = new MoneyPill(-450, QStringLiteral("EUR"), QStringLiteral("settled"), row);
    // Proves that the row really started in the fallback language; otherwise the comparisons after
    // the move would show nothing.
    ASSERT_EQ(money->languageCode(), QStringLiteral("en"));
    row->setParent(&root);
    root.show();
    EXPECT_EQ(money->text().logical(), arabic);
    EXPECT_EQ(pill->text().logical(), arabic);
    root.hide();
}

// An amount is one left-to-right run in either paragraph direction: a prefixed minus stays
// before the digits in Arabic, so both directions paint the very same pixels.
TEST_F(MoneyWidget, PrefixedSignStaysInFrontInRightToLeftLayouts) {
    language(QStringLiteral("ar"), true);
    const auto paint = [this](Qt::LayoutDirection direction) {
        Money money(-450, QStringLiteral("EUR"),
                    {.signStyle = MoneySignStyle::prefix, .size = MoneySize::large}, &root);
        money.setLayoutDirection(direction);
        money.resize(money.sizeHint());
        // A picture is painted in the application's direction, as in an Arabic session.
        const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
        // The application direction is global, so it is put back right after the grab to keep it
        // from leaking into other tests.
        QGuiApplication::setLayoutDirection(direction);
        const QImage image = money.grab().toImage();
        QGuiApplication::setLayoutDirection(before);
        return image;
    };
    EXPECT_EQ(paint(Qt::RightToLeft), paint(Qt::LeftToRight));
}

// Friends & groups paint their pills through the row's right-to-left painter; the figure must not
// come out reordered ("2632.CHF"), so both painter directions give the very same pixels.
TEST_F(MoneyWidget, PillFigureStaysLeftToRightInARightToLeftPainter) {
    struct Case {
        const char* language;
        qint64 cents;
        const char* currency;
    };
    // The cases cover both right-to-left languages, two currencies and both signs.
    for (const Case& c : {Case{"ar", 2632, "CHF"}, Case{"ar", -1675, "EUR"}, Case{"ckb", 2632, "CHF"},
                          Case{"ckb", 1675, "EUR"}}) {
        // Each case needs its own language, so it gets a new holder with its own theme and scope
        // instead of the shared root. The pill belongs to the holder and goes with it.
        QWidget holder;
        installTheme(&holder, resolveTheme(ThemePreference::light, false, false, false));
        auto translator = std::make_shared<const l10n::Translator>(
            l10n::MessageCatalog::empty(), std::nullopt, true, QString::fromLatin1(c.language));
        new l10n::StringsScope(translator, &holder);
        auto* pill =
            new MoneyPill(c.cents, QString::fromLatin1(c.currency), QStringLiteral("settled"), &holder);
        pill->setLayoutDirection(Qt::RightToLeft);
        pill->resize(pill->sizeHint());
        // The pill's own layout direction stays right-to-left in both pictures; only the painter's
        // direction changes, so any difference comes from the painter.
        const auto paint = [pill](Qt::LayoutDirection direction) {
            QImage image(pill->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setLayoutDirection(direction);
            // DrawChildren alone leaves out the widget's window background, so the pill is painted
            // straight onto the white fill.
            pill->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        EXPECT_EQ(paint(Qt::RightToLeft), paint(Qt::LeftToRight)) << c.language << " " << c.cents;
    }
}

// A pill shows the size of the amount without its sign: -250 gives €2.50 both on screen and in the
// accessible name. At zero the accessible name is still the figure, €0, and not the label passed
// in.
TEST_F(MoneyWidget, PillShowsTheMagnitude) {
    MoneyPill owed(-250, QStringLiteral("EUR"), QStringLiteral("settled"), &root);
    EXPECT_EQ(owed.text().sign, QString());
    EXPECT_FALSE(owed.text().logical().contains(QLatin1Char('-')));
    EXPECT_EQ(owed.accessibleName(), QStringLiteral("€2.50"));
    MoneyPill settled(0, QStringLiteral("EUR"), QStringLiteral("settled"), &root);
    EXPECT_EQ(settled.accessibleName(), QStringLiteral("€0"));
    EXPECT_EQ(settled.sizeHint().height(), 28);
}

}  // namespace
}  // namespace tobrix::ui

/*
 * Builds two sample pages, one of colour swatches and one of text styles, and renders them through
 * the screenshot helpers in several themes and languages. The page builders return widgets with no
 * parent and no theme of their own, so the render call decides how they look. The sheet tests
 * check that an image file was written, not what it shows. The last test reads pixels back to
 * prove that the chosen theme reaches the painting.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/src/bidi/user_text.h"
#include "ui/src/theme/theme.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

namespace tobrix::ui {
namespace {

// One swatch per colour role, painted from the theme it sits in.
class Swatch : public QWidget {
  public:
    // The role is a pointer to a member, not a colour, so the same swatch can be painted under
    // whichever theme it ends up in. The constructor runs before a theme is known and must not
    // resolve it.
    Swatch(QColor TokenColors::*role, QWidget* parent) : QWidget(parent), role_(role) {
        setFixedSize(44, 28);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A checker shows translucent roles for what they are.
        p.fillRect(rect(), t.surface);
        for (int x = 0; x < width(); x += 7) {
            // Odd columns start 7 px lower, which makes the checker: x = 0 fills y = 0 and 14, x =
            // 7 fills y = 7 and 21. The last column, at x = 42, is clipped to the 2 px left of the
            // 44 px width.
            for (int y = (x / 7) % 2 * 7; y < height(); y += 14) {
                p.fillRect(QRect(x, y, 7, 7), t.surfaceStrong);
            }
        }
        p.setPen(QPen(t.borderStrong, 1));
        p.setBrush(t.*role_);
        // The half-pixel inset centres the 1 px pen on whole pixels, so the outline stays sharp
        // and no part of it falls outside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

  private:
    QColor TokenColors::*role_;
};

// The page has no parent, so whoever receives it takes over the ownership. The swatches and labels
// belong to the page.
QWidget* tokenSwatches() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const TobrixTypeScale scale = TobrixTypeScale::build();
    int i = 0;
    for (const TokenRole& r : tokenRoles()) {
        // Roles run down in blocks of 19, each block using a swatch column and a name column.
        // Index 18 lands in row 18, column 0, and index 19 in row 0, column 2. Index 38 would open
        // column 4, which has no stretch set below.
        const int column = (i / 19) * 2;
        const int row = i % 19;
        grid->addWidget(new Swatch(r.member, page), row, column);
        auto* name = new TextLabel(QString::fromLatin1(r.name), scale.footnote, page);
        grid->addWidget(name, row, column + 1);
        ++i;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Row 19 lies just past the last used row and takes the spare height, which keeps the swatch
    // rows packed at the top.
    grid->setRowStretch(19, 1);
    return page;
}

QWidget* typeSpecimen(bool arabic) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    // The scale is built from the flag rather than read from the theme, so the flag has to agree
    // with the language the sheet is rendered in. The caller derives both from one bool.
    const TobrixTypeScale scale = TobrixTypeScale::build(
        {.fontFamily = arabic ? QStringLiteral("Vazirmatn") : QString(), .rtl = arabic});
    // Short enough for the largest style beside the names at the compact width: a specimen
    // shows its text whole.
    const QString sample = arabic ? QString::fromUtf8("محفظة توبريكس") : QStringLiteral("Tobrix Wallet");
    // The table points into the local scale, so neither it nor its pointers may be kept after this
    // function returns.
    const std::pair<const char*, const TextStyle*> styles[] = {
        {"largeTitle", &scale.largeTitle}, {"title1", &scale.title1},
        {"title2", &scale.title2},         {"title3", &scale.title3},
        {"headline", &scale.headline},     {"body", &scale.body},
        {"callout", &scale.callout},       {"subhead", &scale.subhead},
        {"footnote", &scale.footnote},     {"footnoteStrong", &scale.footnoteStrong},
        {"caption", &scale.caption},       {"micro", &scale.micro},
        {"overline", &scale.overline},
    };
    for (const auto& [name, style] : styles) {
        auto* row = new QHBoxLayout;
        auto* label = new TextLabel(QString::fromLatin1(name), scale.caption, page);
        label->setColorRole(&TokenColors::textTertiary);
        // One fixed width for the names lets the samples start on a common line.
        label->setFixedWidth(104);
        row->addWidget(label);
        auto* text = new UserText(sample, *style, page);
        // Ignoring the width hint keeps a long sample from widening the page; the sample gets what
        // the name column leaves.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        text->setMaxLines(1);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    const std::pair<const char*, const MoneyTextSpec*> money[] = {{"moneyHero", &scale.moneyHero},
                                                                  {"moneyLarge", &scale.moneyLarge},
                                                                  {"moneyRow", &scale.moneyRow},
                                                                  {"moneyInline", &scale.moneyInline}};
    for (const auto& [name, spec] : money) {
        auto* row = new QHBoxLayout;
        auto* label = new TextLabel(QString::fromLatin1(name), scale.caption, page);
        label->setColorRole(&TokenColors::textTertiary);
        label->setFixedWidth(104);
        row->addWidget(label);
        // Amounts are one left-to-right run in every language.
        auto* amount = new QWidget(page);
        // A horizontal box layout mirrors with its widget's direction. Without this the Arabic
        // page would place ".50" to the left of "1,234".
        amount->setLayoutDirection(Qt::LeftToRight);
        auto* whole = new TextLabel(QStringLiteral("1,234"), spec->integerStyle, amount);
        auto* decimals = new TextLabel(QStringLiteral(".50"), spec->decimalsStyle, amount);
        decimals->setOpacity(spec->decimalsOpacity);
        decimals->setAlignment(Qt::AlignLeading | Qt::AlignBottom);
        // The decimals get the height of the whole part, so that the bottom alignment above has
        // room to act and smaller decimals sit low beside the larger figures.
        decimals->setFixedHeight(whole->sizeHint().height());
        auto* figures = new QHBoxLayout(amount);
        figures->setContentsMargins(0, 0, 0, 0);
        figures->setSpacing(0);
        figures->addWidget(whole);
        figures->addWidget(decimals);
        row->addWidget(amount);
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addStretch();
    return page;
}

TEST(FoundationScreenshots, TokenSwatchesInEveryTheme) {
    // One size, four themes and two languages make eight combinations on the sheet. A builder is
    // passed rather than a finished page, so pages can be made as they are needed.
    const QString sheet =
        shots::renderMatrix(QStringLiteral("foundation"), QStringLiteral("tokens"),
                            [] { return tokenSwatches(); }, {shots::medium()},
                            {shots::ShotTheme::light, shots::ShotTheme::dark,
                             shots::ShotTheme::highContrastLight, shots::ShotTheme::highContrastDark},
                            {QStringLiteral("en"), QStringLiteral("ar")});
    EXPECT_TRUE(QFileInfo::exists(sheet));
}

TEST(FoundationScreenshots, TypeSpecimen) {
    for (const bool arabic : {false, true}) {
        const QString language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        // The language is part of the sheet name, so the second pass does not overwrite the first.
        const QString sheet = shots::renderMatrix(
            QStringLiteral("foundation"), QStringLiteral("type-") + language,
            [arabic] { return typeSpecimen(arabic); }, {shots::compact(), shots::medium()},
            {shots::ShotTheme::light, shots::ShotTheme::dark}, {language});
        EXPECT_TRUE(QFileInfo::exists(sheet));
    }
}

TEST(FoundationScreenshots, ThemeColoursReachThePixels) {
    // The swatch of "background" in the dark shot is the dark background, not the light one.
    shots::ShotOptions options;
    options.theme = shots::ShotTheme::dark;
    const QImage image = shots::renderImage(tokenSwatches(), options);
    // Pixel (2, 2) lies within the page's 16 px margin, so it shows the background behind the grid
    // and no swatch. rgb() leaves the alpha out of the comparison.
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), TobrixTokens::dark().background.rgb());
    options.theme = shots::ShotTheme::light;
    // A new page is built and the theme alone differs, so a colour that ignored the theme would
    // fail one of the two checks as long as the backgrounds differ.
    EXPECT_EQ(shots::renderImage(tokenSwatches(), options).pixelColor(2, 2).rgb(),
              TobrixTokens::light().background.rgb());
}

}  // namespace
}  // namespace tobrix::ui

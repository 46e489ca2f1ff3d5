/*
 * Builds pages of buttons, money amounts and small widgets and has shots::renderMatrix turn them
 * into pictures. A test passes a builder function rather than a finished page, and each call of a
 * builder makes a new page that has no parent and owns its widgets. The tests check that the
 * returned path is an existing file; they compare no pixels, so the look itself has to be judged
 * from the pictures.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <functional>

#include "ui/src/glass/surface_painters.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

namespace tobrix::ui {
namespace {

// Both button grids walk this table, so its order is the order of their rows. The labels are read
// with fromLatin1, so other scripts would come out garbled here.
const std::pair<AppButtonVariant, const char*> kButtonVariants[] = {
    {AppButtonVariant::primary, "Primary"}, {AppButtonVariant::secondary, "Secondary"},
    {AppButtonVariant::outline, "Outline"}, {AppButtonVariant::ghost, "Ghost"},
    {AppButtonVariant::danger, "Delete"},   {AppButtonVariant::dangerSoft, "Remove"},
    {AppButtonVariant::soft, "Soft"}};

// Constructing the layout with `page` installs it there, so the page owns it. Callers fill it and
// then add their own stretch behind the last row and column.
QGridLayout* buttonGrid(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    return grid;
}

// Every variant in the three sizes.
QWidget* buttonSizes() {
    auto* page = new AmbientBackground;
    auto* grid = buttonGrid(page);
    int row = 0;
    for (const auto& [variant, label] : kButtonVariants) {
        int column = 0;
        for (const AppButtonSize& size : {AppButtonSize::sm, AppButtonSize::md, AppButtonSize::lg}) {
            grid->addWidget(new AppButton(
                                QString::fromLatin1(label), [] {}, {.variant = variant, .size = size}, page),
                            row, column++);
        }
        ++row;
    }
    // After the loop `row` is 7, one past the last of the seven variants. Giving the stretch to
    // that empty row and to empty column 3 takes up the spare room, so the buttons are not spread
    // across the page.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);
    return page;
}

// Every variant without an action and busy.
QWidget* inactiveButtons() {
    auto* page = new AmbientBackground;
    auto* grid = buttonGrid(page);
    int row = 0;
    for (const auto& [variant, label] : kButtonVariants) {
        // Two ways of being inactive sit side by side: column 0 has no action at all, column 1 has
        // one but is loading.
        grid->addWidget(new AppButton(QString::fromLatin1(label), nullptr, {.variant = variant}, page), row,
                        0);
        grid->addWidget(new AppButton(
                            QString::fromLatin1(label), [] {}, {.variant = variant, .loading = true}, page),
                        row, 1);
        ++row;
    }
    grid->setRowStretch(row, 1);
    // Column 2 is the first empty one here, since this page has two columns of buttons.
    grid->setColumnStretch(2, 1);
    return page;
}

// An icon before the label, the glass buttons, and labels longer than their room.
QWidget* moreButtons() {
    auto* page = new AmbientBackground;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    auto* extras = new QHBoxLayout;
    extras->addWidget(new AppButton(
        QStringLiteral("Add friend"), [] {},
        {.variant = AppButtonVariant::primary, .icon = QStringLiteral("person_add_alt")}, page));
    extras->addWidget(new TGlassButton(
        QStringLiteral("Back"), [] {}, {.icon = QStringLiteral("arrow_back")}, page));
    extras->addWidget(new TGlassButton(
        QStringLiteral("Add"), [] {}, {.icon = QStringLiteral("add"), .selected = true}, page));
    extras->addWidget(new TGlassButton(
        QStringLiteral("More"), [] {}, {.icon = QStringLiteral("more_horiz")}, page));
    // Without the stretch the row would share its spare width among the buttons.
    extras->addStretch();
    column->addLayout(extras);
    // `expand` is set with a label that is longer than usual, so the button's width and its text
    // can be judged together.
    column->addWidget(new AppButton(
        QStringLiteral("Continue with a very long label"), [] {}, {.size = AppButtonSize::lg, .expand = true},
        page));
    // Two actions sharing a narrow footer: the longer label wraps before it is shortened.
    auto* footer = new QHBoxLayout;
    footer->addWidget(new AppButton(
        QStringLiteral("Cancel"), [] {},
        {.variant = AppButtonVariant::secondary, .size = AppButtonSize::lg, .expand = true}, page));
    footer->addWidget(new AppButton(
        QStringLiteral("Save the changes"), [] {}, {.size = AppButtonSize::lg, .expand = true}, page));
    // A maximum width belongs to a widget, not to a layout, so the footer needs this wrapper to be
    // held to 358 pixels.
    auto* narrow = new QWidget(page);
    // The buttons were created as children of the page. Installing the layout moves them to
    // `narrow`, so they are placed inside the wrapper.
    narrow->setLayout(footer);
    narrow->setMaximumWidth(358);
    // Zero margins leave all 358 pixels to the two buttons and the gap between them.
    footer->setContentsMargins(0, 0, 0, 0);
    column->addWidget(narrow);
    column->addStretch();
    return page;
}

// The language chooses just the two captions, Balance and Amount; the row names stay the same.
// Amounts are passed as integers with a currency code, and the widgets format them.
QWidget* moneySizes(const QString& language) {
    auto* page = new AmbientBackground;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    const TobrixTypeScale scale = TobrixTypeScale::build();
    const QString label =
        language == QStringLiteral("ar") ? QString::fromUtf8("الرصيد") : QStringLiteral("Balance");
    column->addWidget(new TextLabel(label, scale.footnoteStrong, page));
    column->addWidget(new Money(123456, QStringLiteral("EUR"), {.size = MoneySize::hero}, page));
    column->addWidget(new Money(-98765, QStringLiteral("USD"), {.size = MoneySize::large}, page));
    auto* rows = new QGridLayout;
    // Positive, negative and zero amounts are mixed, so the rows show how SignedMoney treats each
    // case, with several currencies in one column.
    const std::pair<qint64, const char*> amounts[] = {
        {4250, "EUR"}, {-1999, "USD"}, {0, "EUR"}, {1500000, "IQD"}, {-100, "GBP"}};
    int r = 0;
    for (const auto& [cents, currency] : amounts) {
        auto* name = new TextLabel(QStringLiteral("Row %1").arg(r + 1), scale.body, page);
        rows->addWidget(name, r, 0);
        // Layouts mirror a plain AlignRight when the page runs right to left. AlignAbsolute
        // prevents that, so the amounts stay at the right edge of their cell in Arabic too.
        rows->addWidget(new SignedMoney(cents, QString::fromLatin1(currency), {.size = MoneySize::row}, page),
                        r, 1, Qt::AlignRight | Qt::AlignAbsolute);
        ++r;
    }
    rows->setColumnStretch(0, 1);
    column->addLayout(rows);
    auto* inlineRow = new QHBoxLayout;
    inlineRow->addWidget(new TextLabel(
        language == QStringLiteral("ar") ? QString::fromUtf8("المبلغ:") : QStringLiteral("Amount:"),
        scale.subhead, page));
    inlineRow->addWidget(new Money(2575, QStringLiteral("EUR"), {.size = MoneySize::inline_}, page));
    inlineRow->addStretch();
    column->addLayout(inlineRow);
    auto* pills = new QHBoxLayout;
    // One pill each for a negative, a zero and a positive amount. The same word is passed to all
    // three, so the picture shows in which case it is used.
    pills->addWidget(new MoneyPill(-2500, QStringLiteral("EUR"), QStringLiteral("settled"), page));
    pills->addWidget(new MoneyPill(0, QStringLiteral("EUR"), QStringLiteral("settled"), page));
    pills->addWidget(new MoneyPill(1275, QStringLiteral("USD"), QStringLiteral("settled"), page));
    pills->addStretch();
    column->addLayout(pills);
    // Same hero size as the first amount but twice as many digits, with `fit` set so the two can
    // be compared on one page.
    auto* fitted =
        new Money(123456789012, QStringLiteral("EUR"), {.size = MoneySize::hero, .fit = true}, page);
    column->addWidget(fitted);
    column->addStretch();
    return page;
}

QWidget* smallComponents() {
    auto* page = new AmbientBackground;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    auto* avatars = new QHBoxLayout;
    // The names cover two words, lower case, a single word, an empty string and Cyrillic. The last
    // one is why fromUtf8 is used.
    for (const char* name : {"Sara Ahmed", "blue harbour", "Jonas", "", "Лена Ким"}) {
        avatars->addWidget(new Avatar(QString::fromUtf8(name), 40, page));
    }
    avatars->addWidget(new Avatar(QString::fromUtf8("سارا أحمد"), 56, page));
    avatars->addStretch();
    column->addLayout(avatars);
    column->addWidget(new SectionHeader(
        QStringLiteral("Groups"), QStringLiteral("See all"), [] {}, page));
    column->addWidget(new SectionLabel(QString::fromUtf8("Straße · this month"),
                                       TobrixTokens::light().textSecondary, page));
    auto* chips = new QHBoxLayout;
    // The first chip has no action and the second has one, so both states appear in one row.
    chips->addWidget(
        new InviteChip(QStringLiteral("Invited"), QStringLiteral("Invitation pending"), nullptr, page));
    chips->addWidget(new InviteChip(
        QStringLiteral("Invite"), QStringLiteral("Invite Sara"), [] {}, page));
    chips->addStretch();
    column->addLayout(chips);
    column->addWidget(new LoadMoreRow(
        QStringLiteral("Load more"), [] {}, page));
    auto* loading = new LoadMoreRow(
        QStringLiteral("Load more"), [] {}, page);
    // The same row is shown twice, idle above and loading here.
    loading->setLoading(true);
    column->addWidget(loading);
    column->addStretch();
    return page;
}

TEST(ComponentsScreenshots, ButtonMatrix) {
    const std::pair<const char*, std::function<QWidget*()>> pages[] = {
        {"buttons", buttonSizes}, {"buttons-inactive", inactiveButtons}, {"buttons-more", moreButtons}};
    // The expectation does not abort the test, so a page that fails to render does not keep the
    // following ones from being written.
    for (const auto& [name, build] : pages) {
        EXPECT_TRUE(QFileInfo::exists(shots::renderMatrix(
            QStringLiteral("components"), QString::fromLatin1(name), build, {shots::medium()})));
    }
}

TEST(ComponentsScreenshots, MoneySizes) {
    // The language is part of the picture's name, giving money-en and money-ar, so the second pass
    // does not replace the first.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        EXPECT_TRUE(QFileInfo::exists(
            shots::renderMatrix(QStringLiteral("components"), QStringLiteral("money-") + language,
                                [language] { return moneySizes(language); }, {shots::compact()},
                                {shots::ShotTheme::light, shots::ShotTheme::dark}, {language})));
    }
}

TEST(ComponentsScreenshots, SmallComponents) {
    EXPECT_TRUE(QFileInfo::exists(shots::renderMatrix(QStringLiteral("components"), QStringLiteral("small"),
                                                      [] { return smallComponents(); }, {shots::compact()})));
}

}  // namespace
}  // namespace tobrix::ui

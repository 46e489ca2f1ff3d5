// Large desktop text: every style grows by the desktop's text-scaling factor, texts already on
// screen lay themselves out again when it changes, and everything returns when it goes back.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>
#include <cmath>

#include "ui/src/theme/platform_appearance.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/text_fit_check.h"

namespace tobrix::ui {
namespace large_text {

PlatformAppearance::Values withTextScale(qreal factor) {
    PlatformAppearance::Values values;
    values.textScale = factor;
    return values;
}

TEST(TextScale, StylesAndShownTextsFollowTheDesktopFactor) {
    const TobrixTypeScale scale = TobrixTypeScale::build();
    TextLabel title(QStringLiteral("Overview"), scale.title2);
    TextLabel sized(QStringLiteral("Overview"), scale.headline.withSize(22));
    const QSize designed = title.sizeHint();
    const QSize designedSized = sized.sizeHint();
    ASSERT_EQ(designed.height(), 28);
    ASSERT_EQ(scale.title2.font().pixelSize(), 22);

    for (const qreal factor : {1.6, 2.0}) {
        SCOPED_TRACE(factor);
        ScopedAppearance large(withTextScale(factor));
        // The styles stay as designed; what they draw grows.
        EXPECT_EQ(TobrixTypeScale::build(), scale);
        EXPECT_EQ(scale.title2.font().pixelSize(), qRound(22 * factor));
        EXPECT_EQ(scale.body.font().pixelSize(), qRound(17 * factor));
        EXPECT_DOUBLE_EQ(scale.title2.shownLineHeight(), 28 * factor);
        // A label made before the change measures itself again, a size set on the spot included.
        EXPECT_EQ(title.sizeHint().height(), static_cast<int>(std::ceil(28 * factor)));
        EXPECT_GT(title.sizeHint().width(), designed.width() * (factor - 0.2));
        EXPECT_GT(sized.sizeHint().width(), designedSized.width() * (factor - 0.2));
    }
    EXPECT_EQ(title.sizeHint(), designed);
    EXPECT_EQ(scale.title2.font().pixelSize(), 22);
}

// Buttons and segments keep their whole label at large text: the body grows with the line instead
// of cutting it, and two actions side by side at the compact width wrap their labels rather than
// shorten them.
TEST(TextScale, ButtonsGrowWithTheTextInsteadOfShorteningIt) {
    for (const qreal factor : {1.6, 2.0}) {
        SCOPED_TRACE(factor);
        ScopedAppearance large(withTextScale(factor));
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        std::vector<std::pair<AppButton*, AppButtonSize>> sized;
        for (const AppButtonSize& size : {AppButtonSize::sm, AppButtonSize::md, AppButtonSize::lg}) {
            auto* button = new AppButton(
                QStringLiteral("Primary"), [] {}, {.size = size}, &window);
            column->addWidget(button);
            sized.emplace_back(button, size);
        }
        auto* footer = new QHBoxLayout;
        auto* cancel = new AppButton(
            QStringLiteral("Cancel"), [] {},
            {.variant = AppButtonVariant::secondary, .size = AppButtonSize::lg, .expand = true}, &window);
        auto* save = new AppButton(
            QStringLiteral("Save changes"), [] {}, {.size = AppButtonSize::lg, .expand = true}, &window);
        footer->addWidget(cancel);
        footer->addWidget(save);
        column->addLayout(footer);
        column->addWidget(new SegmentedControl(
            {QStringLiteral("I paid"), QStringLiteral("They paid")}, 0, [](int) {}, {}, &window));
        column->addStretch();
        window.resize(390, 720);
        window.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        window.render(&image);

        for (const shots::TextFitProblem& problem : shots::findTextFitProblems(&window)) {
            ADD_FAILURE() << shots::describe(problem).toStdString();
        }
        for (const auto& [button, size] : sized) {
            EXPECT_GE(button->bodyRect().height(), size.fontSize * 1.3 * factor) << size.fontSize;
        }
        EXPECT_EQ(window.width(), 390);
        EXPECT_LE(save->geometry().right(), 390 - 16);
    }
}

}  // namespace large_text
}  // namespace tobrix::ui

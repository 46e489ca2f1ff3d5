// Large desktop text: every style grows by the desktop's text-scaling factor, texts already on
// screen lay themselves out again when it changes, and everything returns when it goes back.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <cmath>

#include "ui/src/theme/platform_appearance.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/text_label.h"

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

}  // namespace large_text
}  // namespace tobrix::ui

// The detail screens' action bar: its two sizes, busy, offline, and the primary alone.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "features/entry/public/entry_widgets.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/watched.h"
#include "testing/run_task.h"
#include "ui/src/widgets/buttons.h"

using namespace tobrix;
using namespace tobrix::entry;
using test::waitUntil;

namespace {

// Runs the entry footer in a real, shown window and checks its button sizes, busy state, offline
// note and layout without a secondary button. Each test builds its options, passes them to
// footer() and reads the resulting buttons through the bar's accessors. The bars hold a pointer to
// online_, so a test switches connectivity by setting that value and then polls until the bar has
// followed. online_ is declared before window_ so that it outlives the window and the bars
// parented to it.
class EntryFooterTest : public ::testing::Test {
  protected:
    EntryFooterTest() : online_(true) {
        new l10n::StringsScope(std::make_shared<const l10n::Translator>(
                                   l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt,
                                   false, QStringLiteral("en")),
                               &window_);
        window_.show();
    }

    EntryFooter* footer(int width, EntryFooterOptions options) {
        auto* made = new EntryFooter(&online_, std::move(options), &window_);
        made->setGeometry(0, 0, width, 120);
        made->show();
        // The size class is applied on the next turn of the loop.
        QTest::qWait(10);
        return made;
    }

    // The empty lambdas matter: a button whose action is null is inactive, so the checks that both
    // buttons are active again after going online would fail without them.
    static EntryFooterOptions both() {
        EntryFooterOptions options;
        options.primaryLabel = QStringLiteral("Edit");
        options.primaryAction = [] {};
        options.secondaryLabel = QStringLiteral("Delete");
        options.secondaryIcon = QStringLiteral("delete");
        options.secondaryAction = [] {};
        options.destructive = true;
        return options;
    }

    platform::Watched<bool> online_;
    QWidget window_;
};

}  // namespace

TEST_F(EntryFooterTest, NarrowBarsUseSmallButtonsWithoutIcons) {
    struct Case {
        int width;
        bool compact;
        int height;
    };
    // The widths sit on either side of the size switch: 339 must still be compact with sm buttons,
    // 340 must already use lg.
    const Case cases[] = {{339, true, ui::AppButtonSize::sm.height},
                          {340, false, ui::AppButtonSize::lg.height}};
    for (const Case& c : cases) {
        EntryFooter* bar = footer(c.width, both());
        EXPECT_EQ(bar->compact(), c.compact) << c.width;
        // Once laid out.
        ASSERT_TRUE(waitUntil([&] {
            // The pointers are tested first because this runs repeatedly while the bar may still
            // be incomplete; heights are rounded before the comparison with whole pixels.
            return bar->primary() && bar->secondary() &&
                   qRound(bar->primary()->bodyRect().height()) == c.height &&
                   qRound(bar->secondary()->bodyRect().height()) == c.height;
        })) << c.width;
        // The two share the width (an odd pixel goes to one of them).
        EXPECT_NEAR(bar->primary()->width(), bar->secondary()->width(), 1) << c.width;
    }
}

TEST_F(EntryFooterTest, BusySpinsTheSecondaryOnlyAndDisablesBoth) {
    EntryFooterOptions options = both();
    options.busy = true;
    EntryFooter* bar = footer(400, options);
    EXPECT_TRUE(bar->secondary()->isLoading());
    EXPECT_FALSE(bar->primary()->isLoading());
    EXPECT_FALSE(bar->primary()->isButtonActive());
    EXPECT_FALSE(bar->secondary()->isButtonActive());
}

TEST_F(EntryFooterTest, OfflineDisablesBothUntilOnlineAgain) {
    EntryFooter* bar = footer(400, both());
    // Establishes that no note exists while online, so the wait below proves that going offline
    // created it.
    EXPECT_EQ(bar->note(), nullptr);
    online_.set(false);
    ASSERT_TRUE(waitUntil([&] { return bar->note() != nullptr; }));
    EXPECT_FALSE(bar->primary()->isButtonActive());
    EXPECT_FALSE(bar->secondary()->isButtonActive());
    online_.set(true);
    ASSERT_TRUE(waitUntil([&] { return bar->note() == nullptr; }));
    EXPECT_TRUE(bar->primary()->isButtonActive());
    EXPECT_TRUE(bar->secondary()->isButtonActive());
}

TEST_F(EntryFooterTest, WithoutSecondaryThePrimaryTakesTheWidth) {
    EntryFooterOptions options;
    options.primaryLabel = QStringLiteral("Edit");
    options.primaryAction = [] {};
    EntryFooter* bar = footer(400, options);
    EXPECT_EQ(bar->secondary(), nullptr);
    // The full 400 set by footer(), so no gap or margin may remain for the absent button.
    EXPECT_EQ(bar->primary()->width(), 400);
    // Without an action the button is there but does nothing.
    options.primaryAction = nullptr;
    // The bar received its options by value, so changing the local copy has no effect until it is
    // passed in again. The next check does not wait, so the button must be updated before this
    // call returns.
    bar->setOptions(options);
    EXPECT_FALSE(bar->primary()->isButtonActive());
}

// The custom range sheet: its confirm rule and result, and its pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/wallet/public/wallet_sheets.h"
#include "features/wallet/screens/custom_range_sheet.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/buttons.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::wallet;
namespace shots = tobrix::ui::shots;

namespace {

// The catalog is built by hand with just these five messages, so the label checks below compare
// against text that is fixed here.
std::shared_ptr<const l10n::Translator> english() {
    return std::make_shared<const l10n::Translator>(
        l10n::MessageCatalog({{"wallet.range.custom", "Custom range"},
                              {"wallet.range.from", "From"},
                              {"wallet.range.to", "To"},
                              {"wallet.noneInRange", "No transactions in this range"},
                              {"common.confirm", "Confirm"}}),
        std::nullopt, false, QStringLiteral("en"));
}

// An empty `days` means either that the sheet is still open or that it closed without a range.
// `done` tells the two apart, so a test has to check both.
struct Outcome {
    bool done = false;
    std::optional<CustomRangeDays> days;
};

class CustomRangeSheetTest : public ::testing::Test {
  protected:
    CustomRangeSheetTest() : appearance_({.reducedMotion = true}) {
        // The window takes part in showing, layout and event handling as usual, but does not
        // appear on a screen.
        window_.setAttribute(Qt::WA_DontShowOnScreen);
        window_.resize(420, 760);
        ui::installTheme(&window_, ui::resolveTheme(ui::ThemePreference::light, false, false, false));
        new l10n::StringsScope(english(), &window_);
        // A layout built with a widget as its parent installs itself on that widget, which then
        // owns it.
        new QVBoxLayout(&window_);
        window_.show();
        QApplication::processEvents();
    }

    // Opens the sheet and gives its body.
    CustomRangeBody* open(const QString& from, const QString& to) {
        // The callback runs when the sheet's task finishes, so `outcome_` stays untouched while
        // the sheet is open.
        core::runFor(&window_, showCustomRangeSheet(&window_, from, to, QStringLiteral("2025-03-05")),
                     [this](const std::optional<CustomRangeDays>& days) {
                         outcome_.done = true;
                         outcome_.days = days;
                     });
        // Pending events have to run before the body is looked up. `findChild` gives null when
        // there is no body, which is why callers assert on the result first.
        QApplication::processEvents();
        return window_.findChild<CustomRangeBody*>();
    }

    // `processEvents` does not carry out `deleteLater` requests by itself, so they are sent
    // explicitly. The first pass lets the closing sheet queue its work, and the last one handles
    // whatever the deletions posted.
    static void settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Declared before the window, so reduced motion is set before the window is built and lasts
    // until after it is destroyed.
    ui::ScopedAppearance appearance_;
    QWidget window_;
    Outcome outcome_;
};

}  // namespace

TEST_F(CustomRangeSheetTest, ConfirmOnlyForARangeOfValidDays) {
    CustomRangeBody* body = open(QStringLiteral("2025-03-10"), QStringLiteral("2025-03-01"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->fromField()->value(), "2025-03-10");
    EXPECT_EQ(body->toField()->value(), "2025-03-01");
    EXPECT_EQ(body->fromField()->label(), "From");
    EXPECT_EQ(body->toField()->label(), "To");

    struct Step {
        const char* from;
        const char* to;
        bool enabled;
    };
    // A reversed range is refused while a single day counts as a range. 2025-02-29 is refused
    // because 2025 is not a leap year. The last row has to stay valid, since its days are the ones
    // confirmed after the loop.
    const Step steps[] = {
        {"2025-03-10", "2025-03-01", false},
        {"2025-03-01", "2025-03-01", true},
        {"2025-03-01", "2025-02-29", false},
        {"2025-02-28", "2025-03-31", true},
    };
    for (const Step& step : steps) {
        body->setFrom(QString::fromLatin1(step.from));
        body->setTo(QString::fromLatin1(step.to));
        // The button shows its reason exactly when it is inactive, so the two checks expect
        // opposite values.
        EXPECT_EQ(body->confirmButton()->reasonShown(), !step.enabled) << step.from << ".." << step.to;
        EXPECT_EQ(body->confirmButton()->button()->isButtonActive(), step.enabled)
            << step.from << ".." << step.to;
    }
    EXPECT_EQ(body->fromField()->value(), "2025-02-28");

    body->confirmButton()->button()->activate();
    settle();
    EXPECT_TRUE(outcome_.done);
    // The extra parentheses keep the preprocessor from splitting the braced value at its comma
    // into two macro arguments.
    EXPECT_EQ(outcome_.days, (CustomRangeDays{"2025-02-28", "2025-03-31"}));
}

TEST_F(CustomRangeSheetTest, DismissingGivesNothing) {
    CustomRangeBody* body = open(QStringLiteral("2025-03-01"), QStringLiteral("2025-03-05"));
    ASSERT_NE(body, nullptr);
    ui::AdaptiveSheet* sheet = ui::AdaptiveSheetScope::maybeOf(body);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("range-from")), body->fromField());
    sheet->closeNow(std::nullopt);
    settle();
    // The task must still finish on dismissal, otherwise whoever waits for the sheet would wait
    // forever.
    EXPECT_TRUE(outcome_.done);
    EXPECT_FALSE(outcome_.days.has_value());
}

TEST(CustomRangeShots, Sheet) {
    const auto build = [](const char* from, const char* to) {
        // The inner lambda outlives the call to `build`, but the pointers it copies are to string
        // literals, which last as long as the program.
        return [from, to]() -> QWidget* {
            auto* page = new QWidget();
            // The zero timer puts off opening the sheet until the event loop runs, after the page
            // has been returned. With the page as context, the timer does not fire once the page
            // is gone.
            QTimer::singleShot(0, page, [page, from, to] {
                core::spawn(showCustomRangeSheet(page, QString::fromLatin1(from), QString::fromLatin1(to),
                                                 QStringLiteral("2025-03-05")));
            });
            return page;
        };
    };
    // Only the presence of the picture is checked here, not its pixels.
    EXPECT_TRUE(
        QFile::exists(shots::renderMatrix("wallet", "custom-range", build("2025-03-01", "2025-03-05"))));
    EXPECT_TRUE(QFile::exists(
        shots::renderMatrix("wallet", "custom-range-reversed", build("2025-03-10", "2025-03-01"))));
}

// The setup wizard's widgets over scripted inputs, and its pictures.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "core/src/util/async.h"
#include "features/setup/public/setup_screen.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::setup;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

QCoro::Task<WriteResult> saved() {
    co_return WriteResult::ok;
}

QCoro::Task<std::optional<QString>> picked(QString code) {
    co_return code;
}

// Both arguments are taken by value so that the coroutine frame keeps the callback alive until the
// save has finished. The bool it yields is ignored.
QCoro::Task<> savedThrough(std::function<QCoro::Task<bool>(QStringList)> done, QStringList codes) {
    auto saving = done(codes);
    co_await std::move(saving);
}

QList<l10n::LocaleMeta> shipped() {
    return {
        {"en", "English", false}, {"de", "Deutsch", false}, {"ar", "العربية", true}, {"ckb", "کوردی", true}};
}

// Scripted inputs in which every write succeeds at once. Without withSheets the two sheet
// functions stay empty, which is how the screen knows not to offer their rows. A given left is
// kept as a raw pointer, so it must outlive the screen.
SetupScreenInputs inputs(bool withSheets, QStringList* left = nullptr) {
    SetupScreenInputs in;
    in.flow.saveCurrencies = [](QStringList) { return saved(); };
    in.flow.saveName = [](QString) { return core::ready(); };
    in.flow.finish = [] { return core::ready(); };
    in.flow.userName = [] { return std::optional<QString>(); };
    in.flow.peekInvite = [] { return std::optional<QString>(); };
    // DE suggests EUR, then USD, which are the currency rows the tests look for.
    in.region = QStringLiteral("DE");
    in.offeredLocales = [] { return shipped(); };
    in.currentLocale = [] { return QStringLiteral("en"); };
    in.setLocale = [](QString) { return core::ready(true); };
    if (withSheets) {
        in.showMainCurrencySheet = [](QWidget*, QString) { return picked(QStringLiteral("JPY")); };
        // Acts as a user who adds GBP and CHF to the list the sheet opened with and confirms.
        in.showCurrencySheet = [](QWidget*, std::function<QCoro::Task<bool>(QStringList)> done,
                                  QStringList start) {
            return savedThrough(std::move(done), start + QStringList{"GBP", "CHF"});
        };
    }
    in.leave = [left](QString location) {
        if (left) {
            left->append(location);
        }
    };
    return in;
}

// The translator is built on first use and then shared by every caller, so the catalogs are loaded
// just once here.
std::shared_ptr<const l10n::Translator> english() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

template <typename W = QWidget>
W* byKey(QWidget* screen, const QString& key) {
    // Widgets are found by object name. A missing one gives nullptr, which the tests also use to
    // show that a row is not offered.
    return screen->findChild<W*>(key);
}

class SetupScreenTest : public ::testing::Test {
  protected:
    // The strings scope is attached to the window before the screen is created as its child, so
    // the texts are in place when the screen is built. The window owns both objects. It is shown
    // because isVisible stays false for children of a hidden window.
    SetupScreen* open(SetupScreenInputs in, SetupStep step = SetupStep::language) {
        window_.resize(720, 800);
        new l10n::StringsScope(english(), &window_);
        screen_ = new SetupScreen(std::move(in), step, &window_);
        screen_->resize(window_.size());
        window_.show();
        return screen_;
    }
    void click(QWidget* widget) {
        // A fatal assertion leaves only this helper; the calling test carries on after the failed
        // click.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    QWidget window_;
    SetupScreen* screen_ = nullptr;
};

}  // namespace

TEST_F(SetupScreenTest, TheStepsShowTheirKeysAndTheWayBack) {
    QStringList left;
    SetupScreen* s = open(inputs(true, &left));
    const l10n::Strings strings(english());
    EXPECT_EQ(s->stepContent()->objectName(), "setup-step-language");
    EXPECT_FALSE(s->backButton()->isVisible());
    EXPECT_EQ(s->dots()->accessibleName(), strings.setupStepOf(1, 4));
    for (const char* code : {"en", "de", "ar", "ckb"}) {
        EXPECT_NE(byKey(s, QStringLiteral("setup-language-") + code), nullptr) << code;
    }
    EXPECT_EQ(byKey<ui::ListRow>(s, "setup-language-en")->checked(), true);

    click(s->continueButton()->button());
    // Continuing runs as a task, so the test waits for the new step's content. The wait is
    // asserted because the lines after it need the widgets of that step.
    ASSERT_TRUE(waitUntil([&] { return s->stepContent()->objectName() == "setup-step-currency"; }));
    EXPECT_TRUE(s->backButton()->isVisible());
    EXPECT_EQ(byKey<ui::ListRow>(s, "setup-currency-EUR")->checked(), true);
    EXPECT_NE(byKey(s, "setup-currency-USD"), nullptr);

    // The main-currency sheet's choice is listed first, selected; the other sheet sets the extras.
    click(byKey(s, "setup-more-currencies"));
    ASSERT_TRUE(waitUntil([&] { return s->flow().state().main == "JPY"; }));
    EXPECT_EQ(byKey<ui::ListRow>(s, "setup-currency-JPY")->checked(), true);
    click(byKey(s, "setup-also-use"));
    // The scripted sheet appends to what it is given, so exactly these two codes also show that no
    // other extra was set before.
    ASSERT_TRUE(waitUntil([&] { return s->flow().state().extras == QStringList({"GBP", "CHF"}); }));
    click(byKey(s, "setup-currency-USD"));
    // Clicking a row changes the main currency directly, with no sheet or write in between, so no
    // wait is needed.
    EXPECT_EQ(s->flow().state().main, "USD");

    click(s->continueButton()->button());
    ASSERT_TRUE(waitUntil([&] { return s->stepContent()->objectName() == "setup-step-profile"; }));
    ASSERT_NE(s->nameField(), nullptr);
    EXPECT_EQ(s->nameField()->objectName(), "setup-name");
    click(s->skipButton());
    ASSERT_TRUE(waitUntil([&] { return s->stepContent()->objectName() == "setup-step-start"; }));
    // The last step has no continue button: picking one of the start rows is what finishes the
    // setup and leaves.
    EXPECT_EQ(s->continueButton(), nullptr);
    for (const char* key : {"setup-start-friend", "setup-start-group", "setup-start-join"}) {
        EXPECT_NE(byKey(s, key), nullptr) << key;
    }
    click(byKey(s, "setup-start-group"));
    ASSERT_TRUE(waitUntil([&] { return !left.isEmpty(); }));
    EXPECT_EQ(left, QStringList{"/friends?new=group"});
}

TEST_F(SetupScreenTest, WithoutTheSettingsSheetsTheirRowsAreNotOffered) {
    SetupScreen* s = open(inputs(false), SetupStep::currency);
    EXPECT_EQ(byKey(s, "setup-more-currencies"), nullptr);
    EXPECT_EQ(byKey(s, "setup-also-use"), nullptr);
    EXPECT_NE(byKey(s, "setup-currency-EUR"), nullptr);
    // Escape is the system's back on every step but the first.
    QTest::keyClick(s, Qt::Key_Escape);
    // The screen was opened on the currency step, so one step back is the language step.
    EXPECT_EQ(s->flow().state().step, SetupStep::language);
}

TEST(SetupScreenShots, EveryStep) {
    // Each step is opened directly, without walking through the ones before it.
    for (SetupStep step : {SetupStep::language, SetupStep::currency, SetupStep::profile, SetupStep::start}) {
        const QString name = QStringLiteral("setup-") + stepName(step);
        EXPECT_TRUE(QFile::exists(
            shots::renderMatrix("setup", name, [step] { return new SetupScreen(inputs(true), step); })));
        // One more picture per step, in Kurdish at the compact size.
        shots::ShotOptions kurdish;
        kurdish.size = shots::compact();
        kurdish.language = QStringLiteral("ckb");
        EXPECT_TRUE(
            QFile::exists(shots::renderShot(new SetupScreen(inputs(true), step), "setup", name, kurdish)));
    }
}

/*
 * Follows the language choice from its storage to the widgets. The first tests cover picking the
 * initial language and the preference that keeps it; the fixture then runs a controller over
 * in-memory fakes for catalogs, remote source and preferences. The controller must be initialised
 * before its texts can be read, and each change of language reaches listeners through its changed
 * signal. The last test adds the application and a bound label to show that signal arriving as
 * layout direction and text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "l10n/src/catalog/catalog_repository.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/locale/application_locale.h"
#include "l10n/src/locale/l10n_controller.h"
#include "l10n/src/toolkit/toolkit_localizations.h"
#include "l10n/tests/catalog_fakes.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using fakes::catalog;

using tobrix::test::u;

// As shipped: right-to-left texts lead with their mark.
QMap<QString, MessageCatalog> controllerAssets() {
    // German has no common.back, which lets a test see the English text stand in for it.
    return {{"en", catalog({{"common.close", "Close"}, {"common.back", "Back"}})},
            {"de", catalog({{"common.close", "Schließen"}})},
            {"ar", catalog({{"common.close", u("\u200Fإغلاق")}})},
            {"ckb", catalog({{"common.close", u("\u200Fداخستن")}})}};
}

QList<LocaleMeta> controllerShipped() {
    return QList<LocaleMeta>(assetLocales().begin(), assetLocales().end());
}

TEST(ResolveInitialLocale, StoredChoiceThenSystemLanguagesThenEnglish) {
    QList<LocaleMeta> withFrench = controllerShipped();
    withFrench.append({"fr", u("Français"), false});
    struct Case {
        QList<LocaleMeta> offered;
        QStringList osTags;
        std::optional<QString> stored;
        QString expected;
    };
    // The system tags are tried in order, and the first that leads to an offered language wins.
    // Case and the separator do not matter: DE_at gives de. For ku the script decides: with Arab
    // it becomes ckb, while ku-Latn-TR matches nothing and the search moves on to de-DE. English
    // is left when no tag fits.
    const QList<Case> cases{
        {controllerShipped(), {"ar-EG"}, u("de"), "de"},
        {controllerShipped(),
         {"ar-EG", "en-US"},
         u("fr"),
         "ar"},  // a stored code that is not offered is ignored
        {withFrench, {"ar-EG"}, u("fr"), "fr"},
        {controllerShipped(), {"ku-Arab-IQ"}, std::nullopt, "ckb"},
        {controllerShipped(), {"ku-Latn-TR", "de-DE"}, std::nullopt, "de"},
        {controllerShipped(), {"ckb-IQ"}, std::nullopt, "ckb"},
        {controllerShipped(), {"DE_at"}, std::nullopt, "de"},
        {controllerShipped(), {"ku_arab"}, std::nullopt, "ckb"},
        {controllerShipped(), {"fr-FR", "pt"}, std::nullopt, "en"},
        {controllerShipped(), {}, std::nullopt, "en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveInitialLocale(c.offered, c.osTags, c.stored), c.expected)
            << c.osTags.join(",").toStdString() << " stored " << c.stored.value_or("-").toStdString();
    }
}

TEST(SharedPrefsLocalePrefs, TheChoiceIsTheTextUnderItsKey) {
    // The store starts with an integer under the key, so reading must answer that there is no
    // choice rather than convert 3 to text.
    platform::MemoryPreferencesStore store({{"@tobrix:locale", platform::PrefValue(qint64(3))}});
    SharedPrefsLocalePrefs prefs(store);
    EXPECT_EQ(test::runTask(prefs.readLocale()), std::nullopt);  // not a text
    test::runTask(prefs.writeLocale(u("ckb")));
    EXPECT_EQ(store.getString("@tobrix:locale"), u("ckb"));
    EXPECT_EQ(test::runTask(prefs.readLocale()), u("ckb"));
    store.setFailWrites(true);
    // A failed write surfaces here as an exception; it is the controller that tolerates it when
    // the language is switched.
    EXPECT_ANY_THROW(test::runTask(prefs.writeLocale(u("de"))));
}

class L10nControllerTest : public ::testing::Test {
  protected:
    L10nControllerTest() {
        auto store = std::make_unique<fakes::MemoryCatalogStore>();
        auto remote = std::make_unique<fakes::ScriptedRemote>();
        // The raw pointers are taken before the fakes are moved into the repository. They do not
        // own anything and are usable only as long as the repository keeps the fakes alive.
        store_ = store.get();
        remote_ = remote.get();
        prefs_ = std::make_shared<fakes::MemoryLocalePrefs>();
        controller_ = std::make_unique<L10nController>(
            prefs_,
            std::make_unique<CatalogRepository>(controllerAssets(), std::move(store), std::move(remote)));
        QObject::connect(controller_.get(), &L10nController::changed, [this] { ++notified_; });
    }

    // Runs the task to its end, so a test may check the controller right after the call.
    void init(QStringList tags = {}) { test::runTask(controller_->init(std::move(tags))); }
    QString close() const { return controller_->strings().commonClose(); }

    fakes::MemoryCatalogStore* store_ = nullptr;
    fakes::ScriptedRemote* remote_ = nullptr;
    std::shared_ptr<fakes::MemoryLocalePrefs> prefs_;
    std::unique_ptr<L10nController> controller_;
    int notified_ = 0;
};

TEST_F(L10nControllerTest, BeforeInitOnlyTheCodeAndDirectionAreKnown) {
    EXPECT_EQ(controller_->code(), u("en"));
    EXPECT_FALSE(controller_->isRtl());
    EXPECT_EQ(controller_->offeredLocales().size(), 4);
    // A try block rather than EXPECT_THROW, because the text of the exception is compared too.
    try {
        controller_->translator();
        FAIL() << "no error before init";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "L10nController.init was not awaited");
    }
    EXPECT_THROW(controller_->toolkitLocalizations(), std::logic_error);
    EXPECT_THROW(controller_->strings(), std::logic_error);
}

TEST_F(L10nControllerTest, InitTakesTheStoredChoiceWithoutWritingItBack) {
    prefs_->stored = u("de");
    init({"ar-EG"});
    EXPECT_EQ(controller_->code(), u("de"));
    EXPECT_EQ(close(), u("Schließen"));
    EXPECT_EQ(controller_->strings().commonBack(), u("Back"));  // English fallback
    EXPECT_EQ(notified_, 1);
    // Init only reads the choice. Writing it back would turn a language merely derived from the
    // system into a stored choice.
    EXPECT_EQ(prefs_->writes, 0);
}

// The failed read does not escape from init; the system tags decide as if nothing had been stored.
TEST_F(L10nControllerTest, AnUnreadableChoiceCountsAsNone) {
    prefs_->failReads = true;
    init({"ckb-IQ"});
    EXPECT_EQ(controller_->code(), u("ckb"));
    EXPECT_TRUE(controller_->isRtl());
    EXPECT_EQ(controller_->textDirection(), Qt::RightToLeft);
}

TEST_F(L10nControllerTest, SwitchingNotifiesBeforeTheChoiceIsStored) {
    init();
    EXPECT_FALSE(controller_->isRtl());
    // Starts as true so that the check below also fails if the signal never fires.
    bool storedWhenNotified = true;
    QObject::connect(controller_.get(), &L10nController::changed,
                     [&] { storedWhenNotified = prefs_->writes > 0; });
    EXPECT_TRUE(test::runTask(controller_->setLocale(u("ar"))));
    EXPECT_FALSE(storedWhenNotified);
    EXPECT_TRUE(controller_->isRtl());
    EXPECT_EQ(controller_->locale().language(), QLocale::Arabic);
    EXPECT_EQ(prefs_->stored, u("ar"));
    // The Arabic text carries its right-to-left mark; the plain form does not.
    EXPECT_EQ(close(), u("\u200Fإغلاق"));
    EXPECT_EQ(controller_->strings().plain().commonClose(), u("إغلاق"));

    const int before = notified_;
    // A language that is not offered is refused with false: no signal, and the stored choice
    // stays.
    EXPECT_FALSE(test::runTask(controller_->setLocale(u("fr"))));
    EXPECT_EQ(notified_, before);
    EXPECT_EQ(prefs_->stored, u("ar"));

    // When storing fails the switch still holds for the running controller, and the result is
    // true.
    prefs_->failWrites = true;
    EXPECT_TRUE(test::runTask(controller_->setLocale(u("de"))));
    EXPECT_EQ(controller_->code(), u("de"));
}

TEST_F(L10nControllerTest, ARefreshThatDropsTheCurrentLanguageFallsBackToEnglish) {
    // French is offered only because the local store lists it; the shipped catalogs do not have
    // it.
    store_->locales = QList<LocaleMeta>{{"fr", u("Français"), false}};
    prefs_->stored = u("fr");
    init();
    EXPECT_EQ(controller_->code(), u("fr"));
    EXPECT_EQ(close(), u("Close"));  // no French texts: English

    // The new manifest no longer lists French. The controller moves to English but leaves fr in
    // the preferences, so the choice can apply again once French is offered.
    remote_->manifest = {"v2", {{"en", "English", false}}};
    remote_->messages = RemoteMessages{"v2", {{"de", catalog({{"common.close", "Zu"}})}}};
    test::runTask(controller_->refresh());
    EXPECT_EQ(controller_->code(), u("en"));
    EXPECT_EQ(prefs_->stored, u("fr"));
    EXPECT_FALSE(controller_->snapshot()->offers("fr"));

    const int before = notified_;
    // Offline, the refresh ends without an exception and without a signal.
    remote_->offline = true;
    test::runTask(controller_->refresh());
    EXPECT_EQ(notified_, before);
}

TEST_F(L10nControllerTest, TheApplicationFollowsTheControllerAndWidgetsReadTheirTextsAgain) {
    init();
    ApplicationLocale application(*controller_);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel;
    layout->addWidget(label);
    int applied = 0;
    // Binding calls the function at once, which is why the label already has its text below; after
    // that it runs again when the translator changes.
    StringsScope::bind(label, [label, &applied](const Strings& strings) {
        ++applied;
        label->setText(strings.commonClose());
    });
    EXPECT_EQ(label->text(), u("Close"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);

    EXPECT_TRUE(test::runTask(controller_->setLocale(u("ckb"))));
    // The label is polled because its new text need not have arrived when the task of setLocale
    // ends.
    EXPECT_TRUE(test::waitUntil([&] { return label->text() == u("\u200Fداخستن"); }));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
    // Qt's own widgets take their texts from the catalogs too.
    EXPECT_EQ(QCoreApplication::translate("QGuiApplication", "QT_LAYOUT_DIRECTION"), u("RTL"));

    EXPECT_TRUE(test::runTask(controller_->setLocale(u("de"))));
    EXPECT_TRUE(test::waitUntil([&] { return label->text() == u("Schließen"); }));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    const int afterSwitches = applied;
    // More LanguageChange events with the same Translator read nothing again.
    QEvent event(QEvent::LanguageChange);
    // The event is delivered synchronously, so a second reading would already show in the count on
    // the next line.
    QCoreApplication::sendEvent(label, &event);
    EXPECT_EQ(applied, afterSwitches);
}

}  // namespace
}  // namespace tobrix::l10n

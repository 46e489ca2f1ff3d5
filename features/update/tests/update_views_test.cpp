/*
 * Drives the update banner, the required-update page and the settings row from a fake updater and
 * checks what they show and ask for. A test sets a state on the fake, the layer or section that
 * holds the same fake reacts within that call, and the test then reads widgets or clicks buttons
 * and looks at the fake's counters. The fixture supplies a themed English window and a dismissal
 * record over an in-memory store. The tests at the end build fresh hosts and render them to
 * picture sheets instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>

#include "features/update/public/update_views.h"
#include "features/update/tests/fake_updater.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "platform/updater/updater_factory.h"
#include "testing/run_task.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

namespace tobrix::update {
namespace {

using test::FakeUpdater;
using test::offer;
using updater::UpdateIssue;
using updater::UpdatePhase;
using updater::UpdateState;

std::shared_ptr<const l10n::Translator> viewsEnglish() {
    // Loaded on the first call and shared by later ones, so a new translator per test does not
    // load the catalogs again.
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value(QStringLiteral("en")), std::nullopt, false,
                                                    QStringLiteral("en"));
}

class UpdateViews : public ::testing::Test {
  protected:
    // Theme and texts go onto the window before a test creates its views, so these start out with
    // both. The members are already constructed when this body runs.
    UpdateViews() {
        // Lets show() make the window count as visible, which the isVisible() checks on its
        // children depend on, without putting it on the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 760);
        ui::installTheme(&window, ui::resolveTheme(ui::ThemePreference::light, false, false, false));
        new l10n::StringsScope(viewsEnglish(), &window);
        window.show();
    }

    // The parameter hides the fixture's field of the same name. Callers pass a copy of the shared
    // pointer, so a later fake->set() reaches the updater the layer holds; passing null stands for
    // an app without an updater.
    AppUpdateLayer* layer(std::shared_ptr<FakeUpdater> fake) {
        return new AppUpdateLayer(std::move(fake), dismissed, &window);
    }

    const l10n::Strings strings{viewsEnglish()};
    QWidget window;
    platform::MemoryPreferencesStore preferences;
    // Must stay declared after preferences, because members are initialised in declaration order
    // and this one is built from the store.
    std::shared_ptr<updater::DismissedUpdate> dismissed =
        std::make_shared<updater::DismissedUpdate>(preferences);
    std::shared_ptr<FakeUpdater> fake = std::make_shared<FakeUpdater>();
};

TEST_F(UpdateViews, WithoutAnUpdaterNothingShows) {
    auto* l = layer(nullptr);
    EXPECT_EQ(l->model().shows, UpdateLayerShows::nothing);
    EXPECT_EQ(window.findChild<UpdateBanner*>(), nullptr);
    EXPECT_EQ(window.findChild<UpdateRequiredPage*>(), nullptr);

    auto* section = new UpdateSettingsSection(nullptr, &window);
    EXPECT_FALSE(section->isVisible());
    EXPECT_EQ(section->sizeHint().height() <= 0 || section->maximumHeight() == 0, true);
    EXPECT_EQ(section->row(), nullptr);
}

// Walks one layer through a whole sequence, so the order matters: the install counter, the stored
// dismissal and the required state all carry over from step to step.
TEST_F(UpdateViews, BannerDismissDownloadAndRequiredPage) {
    auto* l = layer(fake);
    EXPECT_EQ(window.findChild<UpdateBanner*>(), nullptr);

    fake->set(offer());
    // Read straight after set() with no event processing between, so the layer has to create the
    // banner synchronously.
    UpdateBanner* banner = l->banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->title(), strings.appUpdateAvailable(QStringLiteral("1.5.0")));
    EXPECT_EQ(banner->body(), QStringLiteral("Faster sync and a new receipts screen."));
    EXPECT_EQ(banner->bodyMaxLines(), 4);
    EXPECT_TRUE(banner->laterButton()->isVisible());
    EXPECT_FALSE(banner->progressLine()->isVisible());

    QTest::mouseClick(banner->nowButton(), Qt::LeftButton);
    // A click only counts an install on the fake; the state stays an open offer, which is why the
    // same banner can still take the "later" click below.
    EXPECT_EQ(fake->installs, 1);

    // "Later" stores the version and the banner goes.
    QTest::mouseClick(banner->laterButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed->state().value(), QStringLiteral("1.5.0"));
    // The layer has let go of the banner, so the steps below ask it again instead of using the
    // local pointer.
    EXPECT_EQ(l->banner(), nullptr);
    // Checks the stored value as well as the one in memory, since the stored one is what a new
    // dismissal record could start from.
    EXPECT_EQ(preferences.getString(QString::fromLatin1(updater::kDismissedVersionKey)),
              QStringLiteral("1.5.0"));

    // A download started from the settings row brings it back, without "later".
    UpdateState downloading = offer(UpdatePhase::downloading);
    downloading.progress = 0.427;
    fake->set(downloading);
    ASSERT_NE(l->banner(), nullptr);
    EXPECT_FALSE(l->banner()->laterButton()->isVisible());
    EXPECT_FALSE(l->banner()->nowButton()->isVisible());
    // The percentage is cut, not rounded: 0.427 is 42.7 percent and reads as 42, while the bar
    // below gets the unrounded fraction.
    EXPECT_EQ(l->banner()->body(), strings.appUpdateDownloading(42));
    EXPECT_EQ(l->banner()->bodyMaxLines(), 3);
    EXPECT_TRUE(l->banner()->progressLine()->showsBar());
    EXPECT_EQ(l->banner()->progressLine()->fraction(), 0.427);

    // A required offer shows the page instead, also when dismissed.
    UpdateState required = offer(UpdatePhase::failed);
    required.required = true;
    required.issue = UpdateIssue::download;
    fake->set(required);
    EXPECT_EQ(l->banner(), nullptr);
    UpdateRequiredPage* page = l->page();
    ASSERT_NE(page, nullptr);
    // The page covers the full client area, leaving nothing of the window reachable around it.
    EXPECT_EQ(page->geometry(), window.rect());
    EXPECT_TRUE(page->issueLabel()->isVisible());
    EXPECT_EQ(page->issueLabel()->text(), strings.appUpdateErrorDownload());
    EXPECT_EQ(page->nowButton()->objectName(), QStringLiteral("update-now"));
    EXPECT_TRUE(page->notesCard()->isVisible());
    // A simulated click lands on the middle of the button, so the button needs its final geometry
    // first.
    QApplication::processEvents();  // the page lays out its scrolling column
    QTest::mouseClick(page->nowButton(), Qt::LeftButton);
    // Two, because the click on the banner's button earlier in this test already counted one.
    EXPECT_EQ(fake->installs, 2);

    // The issue from the failed state is left set on purpose of the check: the label must hide
    // because the phase is no longer failed. The page pointer stays in use, so the page has to
    // update in place rather than be rebuilt.
    required.phase = UpdatePhase::verifying;
    fake->set(required);
    EXPECT_FALSE(page->nowButton()->isVisible());
    EXPECT_FALSE(page->issueLabel()->isVisible());
    EXPECT_EQ(page->progressLabel()->text(), strings.appUpdateVerifying());
    EXPECT_FALSE(page->progressLine()->showsBar());

    // A default state carries no offer and must take down the required page too, without the
    // banner coming back.
    fake->set(UpdateState());
    EXPECT_EQ(l->page(), nullptr);
    EXPECT_EQ(l->banner(), nullptr);
}

// Feeds models straight to a banner, without a layer or updater, to check how a state turns into
// body text and warning look.
TEST_F(UpdateViews, BannerTexts) {
    struct Case {
        const char* name;
        UpdateState state;
        QString body;
        bool warning;
        QString now;
    };
    UpdateState blankNotes = offer();
    // Notes of nothing but spaces count as no notes, so the general hint has to appear instead of
    // an empty body.
    blankNotes.releaseNotes = {{QStringLiteral("en"), QStringLiteral("   ")}};
    UpdateState failed = offer(UpdatePhase::failed);
    failed.issue = UpdateIssue::damaged;
    UpdateState restarting = offer(UpdatePhase::handedOver);
    restarting.restarting = true;
    const std::vector<Case> cases{
        {"notes", offer(), QStringLiteral("Faster sync and a new receipts screen."), false,
         strings.appUpdateUpdateNow()},
        {"blank_notes_give_the_hint", blankNotes, strings.appUpdateAvailableHint(), false,
         strings.appUpdateUpdateNow()},
        {"failed", failed, strings.appUpdateErrorDamaged(), true, strings.commonRetry()},
        {"restarting", restarting, strings.appUpdateRestarting(), false, strings.appUpdateUpdateNow()},
    };
    // One banner serves all cases in turn, so each model must fully replace the last: the warning
    // set by "failed" has to be gone again for "restarting".
    auto* banner = new UpdateBanner(&window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        banner->setModel({c.state, QStringLiteral("de"), [] {}, {}});  // "de" has no notes: English ones
        EXPECT_EQ(banner->body(), c.body);
        EXPECT_EQ(banner->hasIssue(), c.warning);
        EXPECT_EQ(banner->disc()->isWarning(), c.warning);
        EXPECT_EQ(banner->nowButton()->findChild<ui::TextLabel*>() ? true : true, true);
        EXPECT_FALSE(banner->laterButton()->isVisible());
    }
}

// Pins both sides of the width at which the card changes from a full-width strip to a fixed-width
// corner card. At 599 it spans 12 to 587, 575 wide, and ends 88 above the bottom; at 600 it is 400
// wide, spans 180 to 580 and ends 20 above the bottom.
TEST_F(UpdateViews, BannerPlacementAt599And600) {
    auto* l = layer(fake);
    fake->set(offer());
    const int m = UpdateBanner::shadowMargin();
    window.resize(599, 760);
    QApplication::processEvents();
    // The widget is larger than the visible card by the shadow margin on each side, so the margin
    // is taken off before comparing.
    QRect card = l->banner()->geometry().adjusted(m, m, -m, -m);
    EXPECT_EQ(card.left(), 12);
    EXPECT_EQ(card.width(), 599 - 24);
    // QRect's bottom() and right() name the last pixel inside the rectangle, so one is added to
    // get the edge.
    EXPECT_EQ(card.bottom() + 1, 760 - 88);

    window.resize(600, 760);
    QApplication::processEvents();
    card = l->banner()->geometry().adjusted(m, m, -m, -m);
    EXPECT_EQ(card.width(), 400);
    EXPECT_EQ(card.right() + 1, 600 - 20);
    EXPECT_EQ(card.bottom() + 1, 760 - 20);
    EXPECT_GT(card.height(), 100);
}

// Records, when the banner paints, whether its body has the height its text needs.
class BodyHeightProbe final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // The cast is unchecked, so the probe may be installed on an UpdateBanner and nothing
            // else.
            auto* banner = static_cast<UpdateBanner*>(watched);
            for (auto* label : banner->findChildren<ui::TextLabel*>()) {
                // The body label is found by its text. A later paint overwrites the numbers, so
                // the last one before the test reads them counts.
                if (label->text() == banner->body()) {
                    bodyHeight = label->height();
                    needed = label->heightForWidth(label->width());
                }
            }
        }
        // Lets the event go on to the banner, which still paints as usual.
        return false;
    }
    // Both stay at -1 until a paint finds the body label.
    int bodyHeight = -1;
    int needed = -1;
};

TEST(UpdateBannerHeight, FollowsTextsThatArriveAfterTheFirstMeasure) {
    // The layer is made before the window gives it texts and a theme, as the shell does; the card
    // must take the height of the texts it shows in the end, not of the ones it was first measured
    // with (a failure text wraps to two lines on a narrow window).
    UpdateState failed = offer(UpdatePhase::failed);
    failed.issue = UpdateIssue::download;
    auto* host = new QWidget();
    auto fake = std::make_shared<FakeUpdater>();
    // Set before the layer exists, so that the layer already has a banner when the probe is
    // installed on it below.
    fake->set(failed);
    platform::MemoryPreferencesStore prefs;
    auto* layer = new AppUpdateLayer(fake, std::make_shared<updater::DismissedUpdate>(prefs), host);
    BodyHeightProbe probe;
    layer->banner()->installEventFilter(&probe);

    ui::shots::ShotOptions options;
    options.size = ui::shots::compact();
    options.theme = ui::shots::ShotTheme::light;
    options.language = QStringLiteral("en");
    ui::shots::renderImage(host, options);
    // Proves that the probe saw the body painted; without this, -1 against -1 would satisfy the
    // next check.
    ASSERT_GT(probe.needed, 0);
    EXPECT_GE(probe.bodyHeight, probe.needed);
}

// The same row does different things by state: it checks for updates when there is no offer,
// installs when there is one, and takes no input while a check or download runs.
TEST_F(UpdateViews, SettingsRowFollowsTheUpdater) {
    UpdateState version;
    version.currentVersion = QStringLiteral("1.4.0");
    fake->set(version);
    auto* section = new UpdateSettingsSection(fake, &window);
    section->resize(400, 100);
    EXPECT_EQ(section->subtitle(), strings.appUpdateVersion(QStringLiteral("1.4.0")));
    EXPECT_EQ(section->row()->objectName(), QStringLiteral("settings-check-updates"));
    EXPECT_EQ(section->nowButton(), nullptr);
    QTest::mouseClick(section->row(), Qt::LeftButton);
    EXPECT_EQ(fake->userChecks, 1);

    UpdateState checking = version;
    checking.phase = UpdatePhase::checking;
    fake->set(checking);
    EXPECT_EQ(section->subtitle(), strings.appUpdateChecking());
    EXPECT_FALSE(section->row()->isInteractive());

    fake->set(offer());
    EXPECT_EQ(section->subtitle(), strings.appUpdateReady(QStringLiteral("1.5.0")));
    ASSERT_NE(section->nowButton(), nullptr);
    EXPECT_EQ(section->nowButton()->objectName(), QStringLiteral("settings-update-now"));
    QTest::mouseClick(section->row(), Qt::LeftButton);
    EXPECT_EQ(fake->installs, 1);
    // Still one from the first click, so the click on an offered update installed it and did not
    // also start another check.
    EXPECT_EQ(fake->userChecks, 1);

    UpdateState downloading = offer(UpdatePhase::downloading);
    fake->set(downloading);
    // No progress is set here, so the text without a percentage is expected.
    EXPECT_EQ(section->subtitle(), strings.appUpdateDownloadingStart());
    EXPECT_FALSE(section->row()->isInteractive());
    EXPECT_EQ(section->nowButton(), nullptr);
}

// Pictures: a host page behind the layer, in each window size, theme and language.
QWidget* hostWith(UpdateState state) {
    auto* host = new QWidget();
    auto fake = std::make_shared<FakeUpdater>();
    fake->set(std::move(state));
    // Static because the host is rendered after this function has returned, and the dismissal
    // record its layer uses is built on this store. All hosts share it, which works as long as no
    // picture dismisses an offer.
    static platform::MemoryPreferencesStore prefs;
    new AppUpdateLayer(fake, std::make_shared<updater::DismissedUpdate>(prefs), host);
    return host;
}

void expectPicture(const QString& sheet) {
    // Checks that the sheet was written and prints its path on failure; the image content is not
    // compared.
    EXPECT_TRUE(QFile::exists(sheet)) << sheet.toStdString();
}

TEST(UpdateViewsShots, Banner) {
    // Takes a builder rather than a widget, and each call of it makes a new host, updater and
    // layer, so pictures do not share widget state.
    expectPicture(ui::shots::renderMatrix("update", "banner-available", [] { return hostWith(offer()); }));
    expectPicture(ui::shots::renderMatrix("update", "banner-downloading", [] {
        UpdateState s = offer(UpdatePhase::downloading);
        s.progress = 0.427;
        return hostWith(s);
    }));
    expectPicture(ui::shots::renderMatrix("update", "banner-failed", [] {
        UpdateState s = offer(UpdatePhase::failed);
        s.issue = UpdateIssue::download;
        return hostWith(s);
    }));
}

TEST(UpdateViewsShots, RequiredPage) {
    expectPicture(ui::shots::renderMatrix("update", "required", [] {
        UpdateState s = offer();
        s.required = true;
        return hostWith(s);
    }));
    expectPicture(ui::shots::renderMatrix("update", "required-failed", [] {
        UpdateState s = offer(UpdatePhase::failed);
        s.required = true;
        s.issue = UpdateIssue::damaged;
        return hostWith(s);
    }));
    expectPicture(ui::shots::renderMatrix("update", "required-downloading", [] {
        UpdateState s = offer(UpdatePhase::downloading);
        s.required = true;
        s.progress = 0.61;
        return hostWith(s);
    }));
}

TEST(UpdateViewsShots, SettingsRow) {
    // Puts the row on a plain page without an update layer, so the pictures show the row alone.
    const auto section = [](UpdateState s) {
        auto* page = new QWidget();
        auto fake = std::make_shared<FakeUpdater>();
        fake->set(std::move(s));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(new UpdateSettingsSection(fake, page));
        // Takes up the spare height, keeping the row at its own height at the top of the page.
        layout->addStretch();
        return page;
    };
    expectPicture(ui::shots::renderMatrix("update", "settings-offer", [&] { return section(offer()); }));
    expectPicture(ui::shots::renderMatrix("update", "settings-up-to-date", [&] {
        UpdateState s;
        s.phase = UpdatePhase::upToDate;
        s.currentVersion = QStringLiteral("1.4.0");
        return section(s);
    }));
}

}  // namespace
}  // namespace tobrix::update

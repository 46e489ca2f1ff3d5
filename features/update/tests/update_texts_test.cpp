/*
 * Checks the pure functions that turn an update state into what the user sees: issue and progress
 * texts, the settings subtitle, the choice between banner, required page and nothing, and the
 * banner's rectangle. The tests are tables of named cases, or pairs for the issues, run through
 * one function in a loop. Text cases share one English strings object, and most states start from
 * the offer helper and change only the fields that matter.
 */
#include <gtest/gtest.h>

#include "features/update/public/update_texts.h"
#include "features/update/tests/fake_updater.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::update {
namespace {

using updater::UpdateIssue;
using updater::UpdatePhase;
using updater::UpdateRoute;
using updater::UpdateState;

// Builds the strings on the first call and returns the same object afterwards. The order of the
// statics matters, since the translator reads the catalogs and the strings need the translator.
// The reference stays valid for the whole test run, so tests can hold it.
const l10n::Strings& english() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    static const auto translator = std::make_shared<const l10n::Translator>(
        catalogs.value(QStringLiteral("en")), catalogs.value(QStringLiteral("en")), false,
        QStringLiteral("en"));
    static const l10n::Strings strings(translator);
    return strings;
}

TEST(UpdateTexts, IssueTexts) {
    const auto& s = english();
    // A failed check and an invalid answer share one text on purpose of the expectation here, and
    // no issue must give no text rather than an empty string.
    const std::vector<std::pair<std::optional<UpdateIssue>, std::optional<QString>>> cases{
        {UpdateIssue::checkFailed, s.appUpdateCheckFailed()},
        {UpdateIssue::checkInvalid, s.appUpdateCheckFailed()},
        {UpdateIssue::download, s.appUpdateErrorDownload()},
        {UpdateIssue::damaged, s.appUpdateErrorDamaged()},
        {UpdateIssue::needsPermission, s.appUpdateErrorPermission()},
        {UpdateIssue::notInApplications, s.appUpdateErrorFolder()},
        {UpdateIssue::install, s.appUpdateErrorInstall()},
        {UpdateIssue::cancelled, s.appUpdateErrorCancelled()},
        {UpdateIssue::store, s.appUpdateErrorStore()},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [issue, text] : cases) {
        EXPECT_EQ(updateIssueText(s, issue), text);
    }
}

TEST(UpdateTexts, ProgressTexts) {
    const auto& s = english();
    struct Case {
        const char* name;
        UpdatePhase phase;
        std::optional<double> progress;
        bool restarting;
        UpdateRoute route;
        std::optional<QString> text;
    };
    // Progress is a fraction that is cut down to whole percent, not rounded: 0.427 gives 42 and
    // 0.999 gives 99, so 100 is not shown early. Values outside the range are clamped, 1.7 to 100
    // and -0.2 to 0. After the handover, restarting picks the restart text; otherwise the route
    // decides between the Android confirmation and the installing text. Outside the running phases
    // there is no text, even with progress set.
    const std::vector<Case> cases{
        {"download_starting", UpdatePhase::downloading, std::nullopt, false, UpdateRoute::file,
         s.appUpdateDownloadingStart()},
        {"download_427", UpdatePhase::downloading, 0.427, false, UpdateRoute::file,
         s.appUpdateDownloading(42)},
        {"download_over", UpdatePhase::downloading, 1.7, false, UpdateRoute::file,
         s.appUpdateDownloading(100)},
        {"download_under", UpdatePhase::downloading, -0.2, false, UpdateRoute::file,
         s.appUpdateDownloading(0)},
        {"download_almost", UpdatePhase::downloading, 0.999, false, UpdateRoute::file,
         s.appUpdateDownloading(99)},
        {"verifying", UpdatePhase::verifying, std::nullopt, false, UpdateRoute::file, s.appUpdateVerifying()},
        {"installing", UpdatePhase::installing, std::nullopt, false, UpdateRoute::file,
         s.appUpdateInstalling()},
        {"restarting", UpdatePhase::handedOver, std::nullopt, true, UpdateRoute::file,
         s.appUpdateRestarting()},
        {"android_package", UpdatePhase::handedOver, std::nullopt, false, UpdateRoute::file,
         s.appUpdateConfirmAndroid()},
        {"google_play", UpdatePhase::handedOver, std::nullopt, false, UpdateRoute::play,
         s.appUpdateInstalling()},
        {"available", UpdatePhase::available, 0.5, false, UpdateRoute::file, std::nullopt},
        {"failed", UpdatePhase::failed, std::nullopt, false, UpdateRoute::file, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateState state = test::offer(c.phase);
        state.progress = c.progress;
        state.restarting = c.restarting;
        state.route = c.route;
        EXPECT_EQ(updateProgressText(s, state), c.text);
    }
    // The rows above compare against the same catalog call, so this literal is what pins the
    // actual wording and the percent sign.
    EXPECT_EQ(s.appUpdateDownloading(42), QStringLiteral("Downloading… 42%"));
}

TEST(UpdateTexts, SettingsSubtitle) {
    const auto& s = english();
    struct Case {
        const char* name;
        UpdateState state;
        std::optional<QString> text;
    };
    UpdateState idle;
    UpdateState idleWithVersion;
    idleWithVersion.currentVersion = QStringLiteral("1.4.0");
    UpdateState checking = idleWithVersion;
    checking.phase = UpdatePhase::checking;
    UpdateState upToDate = idleWithVersion;
    upToDate.phase = UpdatePhase::upToDate;
    // Without a current version there is nothing to put in the up-to-date text, so the subtitle
    // must be absent.
    UpdateState upToDateNoVersion;
    upToDateNoVersion.phase = UpdatePhase::upToDate;
    UpdateState failedCheck = idleWithVersion;
    failedCheck.phase = UpdatePhase::failed;
    failedCheck.issue = UpdateIssue::checkFailed;
    // A failed phase with no issue gives no subtitle at all; it does not fall back to the version
    // text.
    UpdateState failedNoIssue = idleWithVersion;
    failedNoIssue.phase = UpdatePhase::failed;
    // The phase stays available here, which shows that an issue takes precedence over the text
    // announcing the new version.
    UpdateState offerWithIssue = test::offer();
    offerWithIssue.issue = UpdateIssue::checkInvalid;
    UpdateState failedInstall = test::offer(UpdatePhase::failed);
    failedInstall.issue = UpdateIssue::damaged;
    UpdateState downloading = test::offer(UpdatePhase::downloading);
    downloading.progress = 0.5;

    const std::vector<Case> cases{
        {"nothing_known", idle, std::nullopt},
        {"version", idleWithVersion, s.appUpdateVersion(QStringLiteral("1.4.0"))},
        {"checking", checking, s.appUpdateChecking()},
        {"up_to_date", upToDate, s.appUpdateUpToDate(QStringLiteral("1.4.0"))},
        {"up_to_date_without_version", upToDateNoVersion, std::nullopt},
        {"user_check_failed", failedCheck, s.appUpdateCheckFailed()},
        {"failed_without_issue", failedNoIssue, std::nullopt},
        {"offer", test::offer(), s.appUpdateReady(QStringLiteral("1.5.0"))},
        {"offer_with_issue", offerWithIssue, s.appUpdateCheckFailed()},
        {"failed_install", failedInstall, s.appUpdateErrorDamaged()},
        {"downloading", downloading, s.appUpdateDownloading(50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateSettingsSubtitle(s, c.state), c.text);
    }
}

TEST(UpdateLayer, WhatTheLayerShows) {
    using Shows = UpdateLayerShows;
    struct Case {
        const char* name;
        std::optional<UpdateState> state;
        std::optional<QString> dismissed;
        UpdateLayerModel model;
    };
    // Being required is a flag beside the phase, so it is combined with several phases below.
    UpdateState required = test::offer();
    required.required = true;
    UpdateState requiredFailed = test::offer(UpdatePhase::failed);
    requiredFailed.required = true;
    UpdateState requiredDownloading = test::offer(UpdatePhase::downloading);
    requiredDownloading.required = true;
    UpdateState upToDate;
    upToDate.phase = UpdatePhase::upToDate;
    UpdateState requiredUpToDate = upToDate;
    requiredUpToDate.required = true;
    const QString v150 = QStringLiteral("1.5.0");
    // A dismissal hides the banner only when it names the offered version and the phase is
    // available: 1.5.0 hides the 1.5.0 offer, 1.4.9 does not, and a running download shows anyway.
    // The model's second value is true only for a banner that is available or failed. A required
    // update ignores the dismissal, but with nothing on offer the flag alone shows nothing.
    const std::vector<Case> cases{
        {"no_updater", std::nullopt, std::nullopt, {Shows::nothing, false}},
        {"up_to_date", upToDate, std::nullopt, {Shows::nothing, false}},
        {"offer", test::offer(), std::nullopt, {Shows::banner, true}},
        {"offer_dismissed", test::offer(), v150, {Shows::nothing, false}},
        {"older_version_dismissed", test::offer(), QStringLiteral("1.4.9"), {Shows::banner, true}},
        {"dismissed_but_downloading", test::offer(UpdatePhase::downloading), v150, {Shows::banner, false}},
        {"failed_offer", test::offer(UpdatePhase::failed), std::nullopt, {Shows::banner, true}},
        {"handed_over", test::offer(UpdatePhase::handedOver), std::nullopt, {Shows::banner, false}},
        {"required", required, v150, {Shows::requiredPage, false}},
        {"required_failed", requiredFailed, std::nullopt, {Shows::requiredPage, false}},
        {"required_downloading", requiredDownloading, std::nullopt, {Shows::requiredPage, false}},
        {"required_without_offer", requiredUpToDate, std::nullopt, {Shows::nothing, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateLayerModel(c.state, c.dismissed), c.model);
    }
}

TEST(UpdateLayer, BannerPlacementByWidth) {
    // A fixed height for any width keeps the expected rectangles independent of fonts and text
    // wrapping.
    const auto height = [](int) { return 120; };
    struct Case {
        const char* name;
        QSize host;
        int inset;
        Qt::LayoutDirection direction;
        QRect rect;
    };
    // The layout switches at a width of 600. Below it the banner spans the host less 12 on each
    // side, so 599 gives 575, and its top is 800 - 88 - 120 = 592. An inset of 34 lifts it by only
    // 14, to 578. From 600 up it is 400 wide and sits 20 from the trailing edge: x is 180 left to
    // right and 20 right to left. There the inset adds in full, so 10 turns the bottom gap of 20
    // into 30.
    const std::vector<Case> cases{
        {"compact_599", QSize(599, 800), 0, Qt::LeftToRight, QRect(12, 800 - 88 - 120, 575, 120)},
        {"compact_with_a_large_inset", QSize(390, 800), 34, Qt::LeftToRight,
         QRect(12, 800 - (12 + 64 + 26) - 120, 366, 120)},
        {"corner_600", QSize(600, 800), 0, Qt::LeftToRight, QRect(600 - 20 - 400, 800 - 20 - 120, 400, 120)},
        {"corner_600_rtl", QSize(600, 800), 0, Qt::RightToLeft, QRect(20, 800 - 20 - 120, 400, 120)},
        {"corner_wide", QSize(1280, 800), 10, Qt::LeftToRight,
         QRect(1280 - 20 - 400, 800 - 30 - 120, 400, 120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateBannerRect(c.host, c.inset, c.direction, height), c.rect);
    }
}

}  // namespace
}  // namespace tobrix::update

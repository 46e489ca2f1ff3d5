/*
 * Turns the updater's state into what the user reads and sees: texts for issues, progress and the
 * settings row, the choice between required page, banner and nothing, and the banner's rectangle.
 * These are plain functions without state of their own, so they can be called in any order and
 * need no widget. An empty optional means there is nothing to say, and the caller falls through to
 * its next choice.
 */
#include "features/update/public/update_texts.h"

#include <algorithm>
#include <cmath>

#include "l10n/src/generated/strings.h"

namespace tobrix::update {

using updater::UpdateIssue;
using updater::UpdatePhase;
using updater::UpdateState;

namespace {

constexpr int kCompactBelow = 600;
constexpr int kCompactSide = 12;
constexpr int kCompactBarSpace = 64;  // the tab bar the banner stays above
constexpr int kCompactGap = 12;
constexpr int kCornerGap = 20;
constexpr int kCornerMaxWidth = 400;

}  // namespace

std::optional<QString> updateIssueText(const l10n::Strings& s, std::optional<UpdateIssue> issue) {
    if (!issue) {
        return std::nullopt;
    }
    switch (*issue) {
        case UpdateIssue::checkFailed:
        case UpdateIssue::checkInvalid:
            return s.appUpdateCheckFailed();
        case UpdateIssue::download:
            return s.appUpdateErrorDownload();
        case UpdateIssue::damaged:
            return s.appUpdateErrorDamaged();
        case UpdateIssue::needsPermission:
            return s.appUpdateErrorPermission();
        case UpdateIssue::notInApplications:
            return s.appUpdateErrorFolder();
        case UpdateIssue::install:
            return s.appUpdateErrorInstall();
        case UpdateIssue::cancelled:
            return s.appUpdateErrorCancelled();
        case UpdateIssue::store:
            return s.appUpdateErrorStore();
    }
    return std::nullopt;
}

std::optional<QString> updateProgressText(const l10n::Strings& s, const UpdateState& state) {
    switch (state.phase) {
        case UpdatePhase::downloading: {
            if (!state.progress) {
                return s.appUpdateDownloadingStart();
            }
            // Rounded down, so 100 shows only when the download is complete: 0.999 gives 99.
            // Values outside 0 to 1 are held to 0 and 100.
            const int percent = std::clamp(static_cast<int>(std::floor(*state.progress * 100.0)), 0, 100);
            return s.appUpdateDownloading(percent);
        }
        case UpdatePhase::verifying:
            return s.appUpdateVerifying();
        case UpdatePhase::installing:
            return s.appUpdateInstalling();
        case UpdatePhase::handedOver:
            if (state.restarting) {
                return s.appUpdateRestarting();
            }
            // The Android package installer waits for the user's confirmation; Google Play installs.
            return state.route == updater::UpdateRoute::file ? s.appUpdateConfirmAndroid()
                                                             : s.appUpdateInstalling();
        default:
            return std::nullopt;
    }
}

// The first match wins, so the order is the priority: running work, then an offer, where an issue
// replaces the ready text, then the check and its outcome. The bare version is the last resort.
std::optional<QString> updateSettingsSubtitle(const l10n::Strings& s, const UpdateState& state) {
    if (auto progress = updateProgressText(s, state)) {
        return progress;
    }
    if (state.showsOffer()) {
        if (state.issue) {
            return updateIssueText(s, state.issue);
        }
        return s.appUpdateReady(state.latestVersion.value_or(QString()));
    }
    if (state.phase == UpdatePhase::checking) {
        return s.appUpdateChecking();
    }
    if (state.phase == UpdatePhase::upToDate && state.currentVersion) {
        return s.appUpdateUpToDate(*state.currentVersion);
    }
    if (state.phase == UpdatePhase::failed) {
        return updateIssueText(s, state.issue);
    }
    if (state.currentVersion) {
        return s.appUpdateVersion(*state.currentVersion);
    }
    return std::nullopt;
}

UpdateLayerModel updateLayerModel(const std::optional<UpdateState>& state,
                                  const std::optional<QString>& dismissedVersion) {
    if (!state) {
        return {};
    }
    const bool busy = state->isBusy();
    const bool offer = state->showsOffer();
    // Decided before the dismissed version is looked at, so a required release cannot be put off.
    if (state->required && (offer || busy)) {
        return {UpdateLayerShows::requiredPage, false};
    }
    // Busy work shows the banner even for a dismissed version, but without "later". Otherwise
    // dismissing hides just that version: with 2.1 dismissed, 2.2 is offered again.
    if ((offer && state->latestVersion != dismissedVersion) || busy) {
        return {UpdateLayerShows::banner, !busy};
    }
    return {};
}

QRect updateBannerRect(QSize host, int bottomInset, Qt::LayoutDirection direction,
                       const std::function<int(int width)>& heightFor) {
    if (host.width() < kCompactBelow) {
        const int width = std::max(0, host.width() - 2 * kCompactSide);
        const int height = heightFor(width);
        // With an inset of 34 the card ends 12 + 64 + 26 = 102 above the host's bottom; with none,
        // 12 + 64 + 12 = 88.
        const int bottom = kCompactGap + kCompactBarSpace + std::max(kCompactGap, bottomInset - 8);
        return QRect(kCompactSide, host.height() - bottom - height, width, height);
    }
    const int width = std::min(kCornerMaxWidth, host.width() - 2 * kCornerGap);
    const int height = heightFor(width);
    // In a host 1000 wide the card is 400 wide at x = 580, or at x = 20 when the layout runs right
    // to left.
    const int x = direction == Qt::RightToLeft ? kCornerGap : host.width() - kCornerGap - width;
    return QRect(x, host.height() - bottomInset - kCornerGap - height, width, height);
}

}  // namespace tobrix::update

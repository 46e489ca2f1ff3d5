/*
 * Gives the updater's enums their fixed strings and routes, and derives new values or answers from
 * an update state. Nothing here keeps state of its own: copyWith works on a copy, and the
 * questions about phase, offer and notes only read the object they are called on.
 */
#include "platform/updater/update_state.h"

namespace tobrix::updater {

QString platformId(UpdatePlatform platform) {
    switch (platform) {
        case UpdatePlatform::android:
            return QStringLiteral("android");
        case UpdatePlatform::androidPlay:
            return QStringLiteral("android_play");
        case UpdatePlatform::ios:
            return QStringLiteral("ios");
        case UpdatePlatform::macos:
            return QStringLiteral("macos");
        // Windows leaves the switch for the shared return below, so a value outside the enum also
        // yields a string. With no default label, a compiler can warn about a platform without a
        // case.
        case UpdatePlatform::windows:
            break;
    }
    return QStringLiteral("windows");
}

UpdateRoute routeOf(UpdatePlatform platform) {
    switch (platform) {
        case UpdatePlatform::androidPlay:
            return UpdateRoute::play;
        case UpdatePlatform::ios:
            return UpdateRoute::store;
        // Android, macOS and Windows land here, and so would a newly added platform.
        default:
            return UpdateRoute::file;
    }
}

QString updateIssueName(UpdateIssue issue) {
    switch (issue) {
        case UpdateIssue::checkFailed:
            return QStringLiteral("checkFailed");
        case UpdateIssue::checkInvalid:
            return QStringLiteral("checkInvalid");
        case UpdateIssue::download:
            return QStringLiteral("download");
        case UpdateIssue::damaged:
            return QStringLiteral("damaged");
        case UpdateIssue::needsPermission:
            return QStringLiteral("needsPermission");
        case UpdateIssue::notInApplications:
            return QStringLiteral("notInApplications");
        case UpdateIssue::install:
            return QStringLiteral("install");
        case UpdateIssue::cancelled:
            return QStringLiteral("cancelled");
        case UpdateIssue::store:
            break;
    }
    return QStringLiteral("store");
}

// An empty optional in the changes means "keep", so issue and progress need separate flags to
// become empty. The current version has no such flag: it can be replaced but not removed.
UpdateState UpdateState::copyWith(const Changes& changes) const {
    UpdateState next = *this;
    if (changes.phase) {
        next.phase = *changes.phase;
    }
    if (changes.currentVersion) {
        next.currentVersion = changes.currentVersion;
    }
    if (changes.progress) {
        next.progress = changes.progress;
    }
    if (changes.issue) {
        next.issue = changes.issue;
    }
    if (changes.restarting) {
        next.restarting = *changes.restarting;
    }
    // The clears run after the assignments, which is what lets them win.
    if (changes.clearIssue) {
        next.issue.reset();
    }
    if (changes.clearProgress) {
        next.progress.reset();
    }
    return next;
}

bool UpdateState::isBusy() const {
    return phase == UpdatePhase::downloading || phase == UpdatePhase::verifying ||
           phase == UpdatePhase::installing || phase == UpdatePhase::handedOver;
}

bool UpdateState::showsOffer() const {
    // A failed phase without a latest version shows no offer.
    return latestVersion.has_value() && (phase == UpdatePhase::available || phase == UpdatePhase::failed);
}

std::optional<QString> UpdateState::notesFor(const QString& localeCode) const {
    auto it = releaseNotes.constFind(localeCode);
    if (it == releaseNotes.constEnd()) {
        // English is tried only when the locale has no entry: a blank entry for the locale gives
        // none, even if English notes exist.
        it = releaseNotes.constFind(QStringLiteral("en"));
    }
    if (it == releaseNotes.constEnd()) {
        return std::nullopt;
    }
    const QString text = it->trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace tobrix::updater

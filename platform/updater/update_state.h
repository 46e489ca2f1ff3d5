#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "platform/updater/release_manifest.h"

namespace tobrix::updater {

enum class UpdatePlatform { android, androidPlay, ios, macos, windows };
enum class UpdateRoute { file, play, store };

// The id sent to the server ("android", "android_play", "ios", "macos", "windows").
QString platformId(UpdatePlatform platform);
UpdateRoute routeOf(UpdatePlatform platform);

enum class UpdatePhase {
    idle,
    checking,
    upToDate,
    available,
    downloading,
    verifying,
    installing,
    handedOver,
    failed
};

// Why the last action did not succeed.
enum class UpdateIssue {
    checkFailed,
    checkInvalid,
    download,
    damaged,
    needsPermission,
    notInApplications,
    install,
    cancelled,
    store
};
QString updateIssueName(UpdateIssue issue);

// What the update views show. Immutable; copyWith never touches the offer's fields.
struct UpdateState {
    UpdatePhase phase = UpdatePhase::idle;
    std::optional<QString> currentVersion;
    std::optional<QString> latestVersion;
    StringMap releaseNotes;
    bool required = false;
    UpdateRoute route = UpdateRoute::file;
    std::optional<double> progress;
    std::optional<UpdateIssue> issue;
    std::optional<QDateTime> lastCheckAt;
    bool restarting = false;

    struct Changes {
        std::optional<UpdatePhase> phase;
        std::optional<QString> currentVersion;
        std::optional<double> progress;
        std::optional<UpdateIssue> issue;
        std::optional<bool> restarting;
        bool clearIssue = false;
        bool clearProgress = false;
    };
    // A set clear flag wins over a given value.
    UpdateState copyWith(const Changes& changes) const;

    // busy: downloading, verifying, installing or handed over.
    bool isBusy() const;
    // An offer is on screen: a latest version, and the phase available or failed.
    bool showsOffer() const;

    // The notes of the locale, else the English ones, trimmed; none when blank.
    std::optional<QString> notesFor(const QString& localeCode) const;

    bool operator==(const UpdateState&) const = default;
};

// The running release.
struct UpdateTarget {
    UpdatePlatform platform = UpdatePlatform::windows;
    QString version;
    std::optional<qint64> buildNumber;
    QString channel = QStringLiteral("stable");

    bool operator==(const UpdateTarget&) const = default;
};

}  // namespace tobrix::updater

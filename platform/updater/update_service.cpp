/*
 * Checks for a newer release and turns the answer into the state on show. A check loads the
 * installed version, fetches the manifest under a time-out, verifies its signature and lets
 * evaluate() choose between "up to date" and an offer; failCheck handles every error. Timer,
 * resume and user calls all go through check(), which lets later callers join a running check. The
 * install side works from the same offer_, offerKid_ and state_, and its installing_ flag makes
 * checks stand back. Results therefore go out through emitCheck, which drops them during an
 * install.
 */
#include "platform/updater/update_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <cstdio>
#include <exception>

#include "core/src/util/clock.h"
#include "core/src/util/encoding.h"
#include "platform/updater/format_error.h"
#include "platform/updater/update_http.h"

namespace tobrix::updater {
namespace {

// A verified manifest that names another application is rejected; one that names none is accepted.
const QString kAppName = QStringLiteral("tobrix-wallet");

// The failure of a check the service raises itself.
struct CheckError {
    QString message;
    // True when a manifest arrived but cannot be accepted, which becomes checkInvalid; false
    // becomes checkFailed.
    bool invalid = false;
};

// Not a std::exception, so runCheck needs a separate catch clause for it.
struct CheckTimeout {};

// A request raced against the check's time-out: whichever ends first decides.
struct Race {
    // Set once by the winner. The loser sees it and leaves value and error alone.
    bool done = false;
    std::optional<QString> value;
    std::exception_ptr error;
    core::Wakeup wake;
};

// Catches everything the request throws, so the spawned task itself does not fail. After a
// time-out the request still runs to its end here, and its result is dropped.
QCoro::Task<> driveRace(QCoro::Task<QString> task, std::shared_ptr<Race> race) {
    try {
        QString text = co_await std::move(task);
        if (!race->done) {
            race->value = std::move(text);
        }
    } catch (...) {
        if (!race->done) {
            race->error = std::current_exception();
        }
    }
    if (!race->done) {
        race->done = true;
        race->wake.notify();
    }
}

std::unique_ptr<core::Timer> armTimeout(core::TimerFactory& timers, qint64 ms, std::shared_ptr<Race> race) {
    return timers.start(ms, [race] {
        if (!race->done) {
            race->done = true;
            race->error = std::make_exception_ptr(CheckTimeout{});
            race->wake.notify();
        }
    });
}

// The request is not cancelled on a time-out. It lives on in driveRace, which is why the race is
// shared by pointer and not kept in this coroutine's frame.
QCoro::Task<QString> withTimeout(QCoro::Task<QString> task, core::TimerFactory& timers, qint64 ms) {
    auto race = std::make_shared<Race>();
    auto timer = armTimeout(timers, ms, race);
    core::spawn(driveRace(std::move(task), race), QStringLiteral("update check request"));
    // The request may have finished within spawn; then there is nothing left to wait for.
    if (!race->done) {
        co_await race->wake.wait();
    }
    timer.reset();
    if (race->error) {
        std::rethrow_exception(race->error);
    }
    // The race ended without an error, so driveRace has stored a value.
    co_return *race->value;
}

void writeConsole(const QString& line) {
    std::fputs((QStringLiteral("[update] ") + line + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

UpdateState::Changes phaseAndVersion(UpdatePhase phase, std::optional<QString> version, bool clearIssue) {
    UpdateState::Changes changes;
    changes.phase = phase;
    changes.currentVersion = std::move(version);
    changes.clearIssue = clearIssue;
    return changes;
}

}  // namespace

QUrl versionCheckUri(const QString& origin, const UpdateTarget& target) {
    QString base = origin;
    // One trailing slash is cut, so "host/" and "host" both give "host/v1/version.json".
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    core::QueryPairs query = {
        {QStringLiteral("platform"), platformId(target.platform)},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("current"), target.version},
    };
    if (target.buildNumber) {
        query.append({QStringLiteral("build"), QString::number(*target.buildNumber)});
    }
    return QUrl(base + QStringLiteral("/v1/version.json?") + core::encodeQuery(query), QUrl::StrictMode);
}

// Clock and timers are filled in before initInstallSide, so the whole service can use them without
// tests. http and loadTarget get no default here.
UpdateService::UpdateService(Deps deps) : deps_(std::move(deps)) {
    if (!deps_.clock) {
        deps_.clock = &core::SystemClock::instance();
    }
    if (!deps_.timers) {
        deps_.timers = &core::QtTimerFactory::instance();
    }
    initInstallSide();
}

UpdateService::~UpdateService() = default;

void UpdateService::log(const QString& line) const {
    if (deps_.log) {
        deps_.log(line);
    } else {
        writeConsole(line);
    }
}

QDateTime UpdateService::now() const {
    return QDateTime::fromMSecsSinceEpoch(deps_.clock->nowMs());  // local time
}

// A second call keeps the existing timer but still asks for a check, which joins one that is
// running.
void UpdateService::start() {
    if (!periodic_) {
        armPeriodic();
    }
    core::spawn(check(true), QStringLiteral("update check"));
}

// The timer fires once, so each firing arms the next before it starts its check. The interval thus
// does not depend on how the check ends.
void UpdateService::armPeriodic() {
    periodic_ = deps_.timers->start(kCheckIntervalMs, [this] {
        armPeriodic();
        core::spawn(check(true), QStringLiteral("update check"));
    });
}

// lastCheckAt is set only by checks that reached an answer, so after a failed first check the next
// resume tries again at once.
void UpdateService::onResumed() {
    const auto& last = state_.value().lastCheckAt;
    if (last && last->msecsTo(now()) < kCheckIntervalMs) {
        return;
    }
    core::spawn(check(true), QStringLiteral("update check"));
}

// Does nothing during an install. Otherwise it starts a check or joins the running one, and
// returns when that ends.
QCoro::Task<> UpdateService::check(bool silent) {
    if (installing_ || state_.value().isBusy()) {
        co_return;
    }
    // A check that ends without suspending clears running_ before the assignment below stores it.
    // The finished task is then still valid, so isDone must be asked as well.
    const bool running = running_.isValid() && !running_.isDone();
    if (!running) {
        // Taken before "checking" is emitted, so that a failure can restore what was on show
        // before the check.
        base_ = state_.value();
    }
    if (!silent) {
        // Also affects a silent check already under way: its failure will now be shown.
        userAsked_ = true;
        const UpdateState& current = state_.value();
        // An offer stays visible while the check runs and is not replaced by "checking".
        if (current.phase != UpdatePhase::checking && !current.showsOffer()) {
            emitState(current.copyWith(phaseAndVersion(UpdatePhase::checking, std::nullopt, true)));
        }
    }
    if (!running) {
        running_ = core::SharedTask<void>(runAndRelease());
    }
    // A copy, because runAndRelease clears running_ while callers still wait on the task.
    const core::SharedTask<void> joined = running_;
    co_await joined;
}

// userAsked_ is cleared only after runCheck, since failCheck reads it.
QCoro::Task<> UpdateService::runAndRelease() {
    auto run = runCheck(base_);
    co_await std::move(run);
    running_ = core::SharedTask<void>();
    userAsked_ = false;
}

QCoro::Task<UpdateTarget> UpdateService::loadTargetOnce() {
    auto loading = deps_.loadTarget();
    UpdateTarget target = co_await std::move(loading);
    // Shows the installed version as soon as it is known, without changing the phase, even if the
    // request fails later.
    if (!state_.value().currentVersion) {
        emitState(state_.value().copyWith(phaseAndVersion(state_.value().phase, target.version, false)));
    }
    co_return target;
}

// The first successful answer is kept for the life of the service, and callers that arrive during
// the load share it.
QCoro::Task<UpdateTarget> UpdateService::releaseTarget() {
    if (!target_.isValid()) {
        target_ = core::SharedTask<UpdateTarget>(loadTargetOnce());
    }
    const core::SharedTask<UpdateTarget> pending = target_;
    std::exception_ptr failure;
    try {
        UpdateTarget target = co_await pending;
        co_return target;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed answer is forgotten: the next check asks again.
    if (target_.isDone()) {
        // The isDone test spares a newer load that another waiter may have started since.
        target_ = core::SharedTask<UpdateTarget>();
    }
    std::rethrow_exception(failure);
}

// Each step can end the check by throwing; the handlers reduce the error to a text and the invalid
// flag for failCheck. The time-out covers the request only, not the loading of the target.
QCoro::Task<> UpdateService::runCheck(UpdateState base) {
    QString failure;
    bool invalid = false;
    try {
        const UpdateTarget target = co_await releaseTarget();
        auto request = withTimeout(deps_.http->getText(versionCheckUri(deps_.origin, target)), *deps_.timers,
                                   kCheckTimeoutMs);
        const QString text = co_await std::move(request);
        const auto manifest = ReleaseManifest::tryParseBody(text.toUtf8());
        if (!manifest) {
            throw CheckError{QStringLiteral("no manifest"), false};
        }
        // Comes before any manifest field is used to decide something. unsignedReason below only
        // adds to the message.
        auto verifying = verifyManifest(manifest->raw(), deps_.keys);
        const ManifestTrust trust = co_await std::move(verifying);
        if (trust != ManifestTrust::verified) {
            QString message =
                QStringLiteral("manifest not trusted (") + manifestTrustName(trust) + QLatin1Char(')');
            if (manifest->unsignedReason) {
                message += QStringLiteral(": ") + *manifest->unsignedReason;
            }
            throw CheckError{message, true};
        }
        if (manifest->appName && *manifest->appName != kAppName) {
            throw CheckError{QStringLiteral("manifest for ") + *manifest->appName, true};
        }
        // The user may have started an install of the earlier offer during the awaits above.
        // evaluate() would replace that offer, so the result is dropped.
        if (installing_ || state_.value().isBusy()) {
            co_return;
        }
        auto evaluating = evaluate(target, *manifest);
        co_await std::move(evaluating);
        co_return;
    } catch (const CheckError& error) {
        failure = error.message;
        invalid = error.invalid;
    } catch (const CheckTimeout&) {
        failure = QStringLiteral("timed out after 20 s");
    } catch (const FormatError& error) {
        failure = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    failCheck(base, failure, invalid);
}

// Silent failures restore the earlier state and are only logged. If the user asked, an earlier
// offer stays with the issue attached; without an offer a new failed state is shown.
void UpdateService::failCheck(const UpdateState& base, const QString& text, bool invalid) {
    log(QStringLiteral("check failed: ") + text);
    const UpdateIssue issue = invalid ? UpdateIssue::checkInvalid : UpdateIssue::checkFailed;
    UpdateState back = base;
    // The version may have been loaded after base was taken, so the current one is used.
    back.currentVersion = state_.value().currentVersion;
    if (back.showsOffer()) {
        if (userAsked_) {
            back.issue = issue;
        }
        emitCheck(back);
    } else if (userAsked_) {
        UpdateState failed;
        failed.phase = UpdatePhase::failed;
        failed.currentVersion = back.currentVersion;
        failed.issue = issue;
        // Keeps the time of the last answered check, so a failure does not delay the next one on
        // resume.
        failed.lastCheckAt = base.lastCheckAt;
        emitCheck(failed);
    } else {
        emitCheck(back);
    }
}

// Ends in "up to date" with the offer cleared, or in a complete new offer. Versions that are not
// release versions, and routes with nothing to install from, count as up to date.
QCoro::Task<> UpdateService::evaluate(UpdateTarget target, ReleaseManifest manifest) {
    const QDateTime checkedAt = now();
    UpdateState upToDate;
    upToDate.phase = UpdatePhase::upToDate;
    upToDate.currentVersion = target.version;
    upToDate.lastCheckAt = checkedAt;

    const auto& latest = manifest.latestVersion;
    if (!latest || !isReleaseVersion(*latest) || !isReleaseVersion(target.version)) {
        clearOffer();
        emitCheck(upToDate);
        co_return;
    }
    if (compareVersions(*latest, target.version) <= 0) {
        clearOffer();
        // Nothing newer exists, so downloads left from earlier updates are no longer needed.
        cleanUpdates();
        emitCheck(upToDate);
        co_return;
    }
    const auto& minimum = manifest.minRequiredVersion;
    // Example: installed 1.2.0 with minimum 1.3.0 is required; with minimum 1.2.0 it is not. A
    // missing or malformed minimum never makes an update required.
    const bool required =
        minimum && isReleaseVersion(*minimum) && compareVersions(target.version, *minimum) < 0;

    Offer offer;
    const UpdateRoute route = routeOf(target.platform);
    switch (route) {
        case UpdateRoute::store:
            offer.storeUrl = manifest.storeUrl(QStringLiteral("ios"));
            if (!offer.storeUrl) {
                clearOffer();
                emitCheck(upToDate);
                co_return;
            }
            break;
        case UpdateRoute::play: {
            bool available = false;
            if (deps_.play) {
                auto asking = deps_.play->isAvailable();
                available = co_await std::move(asking);
                if (installing_ || state_.value().isBusy()) {
                    co_return;  // an install started meanwhile keeps its offer
                }
            }
            // An optional update waits until Play has it. A required one is offered anyway, and
            // installFromPlay then falls back to the store page.
            if (!available && !required) {
                clearOffer();
                emitCheck(upToDate);
                co_return;
            }
            offer.storeUrl = manifest.storeUrl(QStringLiteral("android_play"));
            break;
        }
        case UpdateRoute::file:
            offer.file = manifest.fileFor(platformId(target.platform));
            if (!offer.file) {
                log(QStringLiteral("no file for ") + platformId(target.platform) + QStringLiteral(" in ") +
                    *latest);
                clearOffer();
                emitCheck(upToDate);
                co_return;
            }
            break;
    }
    offer.state.phase = UpdatePhase::available;
    offer.state.currentVersion = target.version;
    offer.state.latestVersion = *latest;
    offer.state.releaseNotes = manifest.releaseNotes;
    offer.state.required = required;
    offer.state.route = route;
    offer.state.lastCheckAt = checkedAt;
    // installFile passes this to the file's signature check, so it must come from the same
    // manifest as the offer. Both are stored before the state goes out, so a listener that reacts
    // at once finds them.
    offerKid_ = manifest.kid;
    offer_ = offer;
    emitCheck(offer.state);
}

void UpdateService::clearOffer() {
    offer_.reset();  // the kid stays until the next offer replaces it
}

// Sets the state unconditionally; the install side uses this path through emitOffer.
void UpdateService::emitState(UpdateState next) {
    state_.set(std::move(next));
}

void UpdateService::emitCheck(UpdateState next) {
    // A running install keeps the screen; the check's result is dropped.
    if (installing_ || state_.value().isBusy()) {
        return;
    }
    emitState(std::move(next));
}

// Removes only what the updater's names mark as its own: "macos-" folders and "TobrixWallet-"
// files. An empty keep spares none of them, and a missing folder is not an error.
void UpdateService::cleanUpdates(const QString& keep) {
    const QString path = deps_.updatesDirectory ? deps_.updatesDirectory() : QString();
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        return;
    }
    const QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!keep.isEmpty() && (name == keep || name == keep + QStringLiteral(".part"))) {
            continue;
        }
        // Links are left alone, so nothing outside the folder is removed through one.
        if (entry.isSymLink()) {
            continue;
        }
        bool removed = true;
        if (entry.isDir() && name.startsWith(QStringLiteral("macos-"))) {
            removed = QDir(entry.filePath()).removeRecursively();
        } else if (entry.isFile() && name.startsWith(QStringLiteral("TobrixWallet-"))) {
            removed = QFile::remove(entry.filePath());
        }
        if (!removed) {
            // The first failure ends the clean-up with a log line; it does not stop the check or
            // install that called it.
            log(QStringLiteral("clean up: cannot remove ") + name);
            return;
        }
    }
}

}  // namespace tobrix::updater

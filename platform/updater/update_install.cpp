// The install side of the update service: store and Play routes, the file route with download,
// checks and hand-over, and what follows a hand-over.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>

#include "core/src/util/clock.h"
#include "platform/updater/update_files.h"
#include "platform/updater/update_http.h"
#include "platform/updater/update_service.h"

namespace tobrix::updater {
namespace {

// Callers add issue, progress or restarting flags to the result and hand it to emitOffer. Without
// flags, only the phase is given.
UpdateState::Changes phaseChange(UpdatePhase phase) {
    UpdateState::Changes changes;
    changes.phase = phase;
    return changes;
}

// A file that does not exist counts as deleted, so callers need not know whether an attempt got as
// far as writing one.
void deleteQuietly(const QString& path) {
    if (QFileInfo::exists(path)) {
        QFile::remove(path);
    }
}

// The updates folder is ours alone, so nobody else can swap a file between check and install.
void makePrivateFolder(const QString& path) {
    // mkpath also succeeds when the folder already exists, so the throw means that it could not be
    // made. The exception ends in runInstall's catch and is shown as UpdateIssue::install.
    if (!QDir().mkpath(path)) {
        throw std::runtime_error(("cannot create " + path).toStdString());
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

struct Attempt {
    bool ok = false;
    QString failure;
};

// The rethrow is how the stored exception's type is recovered: a std::exception gives its what()
// text, and any other thrown type gives a fixed text.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

// With an application object the event loop is told to end and this call returns, so the stack
// unwinds normally. Without one there is no loop to end, and std::exit does not return.
void endApplication(int code) {
    if (QCoreApplication::instance()) {
        QCoreApplication::exit(code);
    } else {
        std::exit(code);
    }
}

// Called from the constructor once clock and timers are set. Fills in only what the caller left
// empty; installer and play may stay null, and the routes that use them test for that.
void UpdateService::initInstallSide() {
    if (!deps_.store) {
        deps_.store = std::make_shared<SystemStoreOpener>();
    }
    if (!deps_.sha256) {
        deps_.sha256 = &sha256OfFile;
    }
    if (!deps_.exit) {
        deps_.exit = &endApplication;
    }
    // The callback captures this, so both the context object and the subscription are held as
    // members of the service.
    if (deps_.installer) {
        context_ = std::make_unique<QObject>();
        lateSubscription_ = deps_.installer->lateOutcomes(
            context_.get(), [this](const InstallOutcome& outcome) { onLateOutcome(outcome); });
    }
}

// One install at a time, and only for an offer that is on show; any other call returns without a
// change. While installing_ is set, check() refuses to start and emitCheck drops results, so the
// offer stays put across every suspension below.
QCoro::Task<> UpdateService::install() {
    if (installing_ || !offer_ || !state_.value().showsOffer()) {
        co_return;
    }
    installing_ = true;
    auto running = runInstall();
    co_await std::move(running);
    // Reached after failures as well, because runInstall turns what its routes throw into a failed
    // state.
    installing_ = false;
}

// Takes the route that evaluate() stored in the offer. An exception from any route is kept until
// the handler has ended and then shown as one failed state with UpdateIssue::install.
QCoro::Task<> UpdateService::runInstall() {
    std::exception_ptr error;
    try {
        switch (offer_->state.route) {
            case UpdateRoute::store: {
                auto opening = openStore(offer_->storeUrl);
                co_await std::move(opening);
                break;
            }
            case UpdateRoute::play: {
                auto updating = installFromPlay();
                co_await std::move(updating);
                break;
            }
            case UpdateRoute::file: {
                auto installing = installFile();
                co_await std::move(installing);
                break;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        fail(UpdateIssue::install, describe(error));
    }
}

// For errors that end the attempt. The offer itself is kept, so install() still has its data for
// another try.
void UpdateService::fail(UpdateIssue issue, const QString& message) {
    log(QStringLiteral("update stopped (") + updateIssueName(issue) + QStringLiteral("): ") + message);
    UpdateState::Changes changes = phaseChange(UpdatePhase::failed);
    changes.issue = issue;
    changes.clearProgress = true;
    emitOffer(changes);
}

// Unlike fail(), this returns to the available phase and attaches the reason: the update is still
// good, but it cannot go on now or the user said no.
void UpdateService::refuse(UpdateIssue issue) {
    log(QStringLiteral("update waits (") + updateIssueName(issue) + QLatin1Char(')'));
    UpdateState::Changes changes = phaseChange(UpdatePhase::available);
    changes.issue = issue;
    changes.clearProgress = true;
    emitOffer(changes);
}

// Each state is built from the offer's own state, not from the one on show. Progress, issue or
// restarting from an earlier step therefore does not carry over unless the changes set it again.
// Without an offer nothing is emitted.
void UpdateService::emitOffer(const UpdateState::Changes& changes) {
    if (offer_) {
        emitState(offer_->state.copyWith(changes));
    }
}

// A missing link and an opener that answers false end alike, in fail() with UpdateIssue::store.
// Success goes back to available, since opening the page tells nothing about whether the user
// installs.
QCoro::Task<> UpdateService::openStore(std::optional<QString> url) {
    bool opened = false;
    if (url) {
        auto opening = deps_.store->open(*url);
        opened = co_await std::move(opening);
    }
    if (opened) {
        emitOffer(phaseChange(UpdatePhase::available));
        co_return;
    }
    fail(UpdateIssue::store,
         QStringLiteral("store page not opened: ") + url.value_or(QStringLiteral("null")));
}

QCoro::Task<> UpdateService::installFromPlay() {
    // Starting from unavailable makes a null play dependency take the same path as a Play service
    // that cannot update: the store page is opened instead.
    PlayUpdateResult result = PlayUpdateResult::unavailable;
    if (deps_.play) {
        auto updating = deps_.play->update();
        result = co_await std::move(updating);
    }
    switch (result) {
        case PlayUpdateResult::started: {
            UpdateState::Changes changes = phaseChange(UpdatePhase::handedOver);
            changes.clearIssue = true;
            emitOffer(changes);
            // Play was only started and may never report an end, so the timer brings the offer
            // back.
            armHandoverTimeout();
            break;
        }
        case PlayUpdateResult::declined:
            refuse(UpdateIssue::cancelled);
            break;
        case PlayUpdateResult::unavailable: {
            auto opening = openStore(offer_->storeUrl);
            co_await std::move(opening);
            break;
        }
    }
}

UpdateHttp::Progress UpdateService::progressReporter() {
    return [this](qint64 received, std::optional<qint64> total) { progress(received, total); };
}

// Order matters here: readiness before any disk or network work, the hash before the signature,
// and both before the installer sees the file. Failures with an issue of their own call fail() or
// refuse() directly; others leave as exceptions for runInstall.
QCoro::Task<> UpdateService::installFile() {
    if (!deps_.installer || !offer_->file || !offer_->state.latestVersion) {
        fail(UpdateIssue::install, QStringLiteral("no installer or file"));
        co_return;
    }
    auto asking = deps_.installer->readiness();
    const std::optional<UpdateIssue> notReady = co_await std::move(asking);
    if (notReady) {
        refuse(*notReady);
        co_return;
    }
    // Copies, so the rest of the coroutine does not depend on references into offer_ across its
    // suspensions.
    const UpdateFile file = *offer_->file;
    const QString version = *offer_->state.latestVersion;
    const QString directory = deps_.updatesDirectory();
    makePrivateFolder(directory);
    const QString name = updateFileName(file, version);
    // Removes leftovers of other versions but spares this file and its ".part", which the download
    // may resume.
    cleanUpdates(name);
    const QString path = joinPath(directory, name);
    // A complete file from an earlier attempt skips the download but not the checks.
    bool present = QFileInfo::exists(path);

    // At most two passes. Example: an old file with a wrong hash is deleted in pass one; pass two
    // downloads with fresh = true and either matches or fails as damaged.
    while (true) {
        bool fresh = false;
        if (!present) {
            UpdateState::Changes downloading = phaseChange(UpdatePhase::downloading);
            downloading.progress = 0.0;
            downloading.clearIssue = true;
            emitOffer(downloading);
            QString failure;
            try {
                auto fetching = deps_.http->download(QUrl(file.url), path, progressReporter());
                co_await std::move(fetching);
            } catch (...) {
                failure = describe(std::current_exception());
            }
            // Null means that the download threw nothing; describe() supplies the text otherwise.
            if (!failure.isNull()) {
                fail(UpdateIssue::download, failure);
                co_return;
            }
            fresh = true;
        }
        UpdateState::Changes verifying = phaseChange(UpdatePhase::verifying);
        verifying.clearProgress = true;
        verifying.clearIssue = true;
        emitOffer(verifying);
        auto hashing = deps_.sha256(path);
        const QString sum = co_await std::move(hashing);
        if (sum == file.sha256) {
            break;
        }
        deleteQuietly(path);
        if (fresh) {
            fail(UpdateIssue::damaged, QStringLiteral("SHA-256 does not match"));
            co_return;
        }
        present = false;  // an old file that went bad: one fresh download
    }

    // The signature is checked against the manifest's hash, not the file's bytes. That covers the
    // file only because the loop above has just shown that its hash equals file.sha256.
    auto checking = verifyFileSignature(deps_.keys, offerKid_, file.sha256, file.signature);
    const bool signedByUs = co_await std::move(checking);
    if (!signedByUs) {
        deleteQuietly(path);
        fail(UpdateIssue::damaged, QStringLiteral("file signature not valid"));
        co_return;
    }

    UpdateState::Changes installing = phaseChange(UpdatePhase::installing);
    installing.clearIssue = true;
    emitOffer(installing);
    auto handing = deps_.installer->install(path, version);
    const InstallOutcome outcome = co_await std::move(handing);
    if (const auto* failed = std::get_if<InstallFailed>(&outcome)) {
        fail(failed->issue, failed->message);
        co_return;
    }
    // InstallOutcome has two alternatives and InstallFailed has returned above, so this get finds
    // its type.
    const bool restarting = std::get<InstallHandedOver>(outcome).restarting;
    UpdateState::Changes handedOver = phaseChange(UpdatePhase::handedOver);
    handedOver.restarting = restarting;
    handedOver.clearIssue = true;
    handedOver.clearProgress = true;
    emitOffer(handedOver);
    // A restarting installer needs this process to end. Otherwise the application stays open and
    // the timer watches for a hand-over that leads nowhere.
    if (restarting) {
        scheduleExit();
    } else {
        armHandoverTimeout();
    }
}

// Called for each report of the download, so it limits how often the state changes. With 0.50 on
// show, 0.505 is dropped and 0.52 is emitted; 1.0 always passes, so the end is not lost.
void UpdateService::progress(qint64 received, std::optional<qint64> total) {
    const UpdateState& current = state_.value();
    if (total && *total > 0) {
        const double fraction =
            std::clamp(static_cast<double>(received) / static_cast<double>(*total), 0.0, 1.0);
        if (current.progress && fraction - *current.progress < 0.01 && fraction < 1.0) {
            return;
        }
        UpdateState::Changes changes = phaseChange(UpdatePhase::downloading);
        changes.progress = fraction;
        // When the total is unknown or zero, progress is cleared once. Later calls then find no
        // progress and emit nothing.
        emitOffer(changes);
    } else if (current.progress) {
        UpdateState::Changes changes = phaseChange(UpdatePhase::downloading);
        changes.clearProgress = true;
        emitOffer(changes);
    }
}

// Replaces an earlier timer, so one at most is held. The phase is tested again on firing because a
// late outcome may have moved the state on.
void UpdateService::armHandoverTimeout() {
    handover_.reset();
    handover_ = deps_.timers->start(kHandoverTimeoutMs, [this] {
        if (state_.value().phase == UpdatePhase::handedOver) {
            // No phase is set, so the state falls back to that of the stored offer, which
            // evaluate() made available.
            UpdateState::Changes changes;
            changes.clearIssue = true;
            changes.clearProgress = true;
            emitOffer(changes);
        }
    });
}

// Only a failure during handedOver counts; a late success or an outcome for a state already left
// is ignored. The timer is dropped first so that it cannot overwrite the reason shown here.
void UpdateService::onLateOutcome(const InstallOutcome& outcome) {
    const auto* failed = std::get_if<InstallFailed>(&outcome);
    if (!offer_ || state_.value().phase != UpdatePhase::handedOver || !failed) {
        return;
    }
    handover_.reset();
    if (failed->issue == UpdateIssue::cancelled) {
        refuse(UpdateIssue::cancelled);
    } else {
        fail(failed->issue, failed->message);
    }
}

void UpdateService::scheduleExit() {
    exit_.reset();
    // The timer callback cannot await, so exitNow runs as a spawned task.
    exit_ =
        deps_.timers->start(kExitDelayMs, [this] { core::spawn(exitNow(), QStringLiteral("update exit")); });
}

// beforeExit gets a limited time. Its exception or time-out is logged and does not keep the
// application from exiting.
QCoro::Task<> UpdateService::exitNow() {
    if (deps_.beforeExit) {
        QString failure;
        try {
            auto closing = core::withTimeout(deps_.beforeExit(), *deps_.timers, kBeforeExitLimitMs);
            const bool inTime = co_await std::move(closing);
            if (!inTime) {
                failure = QStringLiteral("timed out after 3 s");
            }
        } catch (...) {
            failure = describe(std::current_exception());
        }
        if (!failure.isEmpty()) {
            log(QStringLiteral("before exit: ") + failure);
        }
    }
    // The exit code stays 0 either way: the installer's program waits for this process to end.
    deps_.exit(0);
}

}  // namespace tobrix::updater

/*
 * Runs the setup wizard's steps and turns its choices into service calls. SetupBackend::from binds
 * the container's services into plain callbacks, SetupActions sequences those callbacks, and
 * SetupFlow holds the wizard's state and reaches its work through the Services it was given. State
 * changes other than typed text pass through update(), which emits changed(), while a step whose
 * write did not succeed emits failed() with a message key. The coroutines copy what they need
 * before their first wait, because the object that started them may be gone when they resume.
 */
#include "features/setup/src/state/setup_actions.h"

#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "features/auth/public/account_steps.h"
#include "features/auth/public/auth_error.h"
#include "features/auth/public/session_source.h"
#include "platform/desktop/system_locale.h"

namespace tobrix::setup {
namespace {

// A write that needs the service: offline without trying while offline, else by its failure.
QCoro::Task<WriteResult> written(data::OnlineMonitor* monitor, std::function<QCoro::Task<>()> call) {
    // Checked before call() is invoked, so no request is even built while offline.
    if (!monitor->isOnline()) {
        co_return WriteResult::offline;
    }
    try {
        // The task is created inside the try, so an exception thrown while building it is sorted
        // the same way as one thrown while waiting for it.
        auto calling = call();
        co_await std::move(calling);
    } catch (...) {
        co_return auth::isOfflineFailure(std::current_exception()) ? WriteResult::offline
                                                                   : WriteResult::failed;
    }
    co_return WriteResult::ok;
}

// The refresh starts only once the store has completed; if the store throws, the refresh is
// skipped and the exception goes on to written().
QCoro::Task<> currenciesThenRefresh(api::TobrixApi* api, platform::ProviderContainer* container,
                                    QStringList codes) {
    auto storing = api->updateCurrencies(codes);
    co_await std::move(storing);
    auto refreshing = auth::refreshSignedInUser(*container);
    co_await std::move(refreshing);
}

// Sets only the country in the update and, unlike the currency and name writes, does not refresh
// the signed-in user afterwards.
QCoro::Task<> countryOnly(api::TobrixApi* api, QString country) {
    auto storing = api->updatePreferences(api::PreferencesUpdate({.country = country}));
    co_await std::move(storing);
}

// Surrounding spaces are dropped here, so " Ann " is stored as "Ann". This is not wrapped in
// written(): a failure leaves as an exception, and the caller has to sort it.
QCoro::Task<> nameThenRefresh(api::TobrixApi* api, platform::ProviderContainer* container, QString name) {
    auto storing = api->updateProfileName(name.trimmed());
    co_await std::move(storing);
    auto refreshing = auth::refreshSignedInUser(*container);
    co_await std::move(refreshing);
}

}  // namespace

// The callbacks capture raw pointers into the container, so the backend must not be called after
// the container is destroyed. The session source is held by shared ownership instead.
SetupBackend SetupBackend::from(platform::ProviderContainer& container) {
    // Each lives as long as the container.
    platform::ProviderContainer* owner = &container;
    api::TobrixApi* api = container.read(data::apiProvider).get();
    data::OnlineMonitor* monitor = container.read(data::onlineMonitorProvider).get();
    const std::shared_ptr<api::SessionSource> session = auth::sessionSourceOf(container);
    const platform::DeviceRegion* region = container.read(platform::deviceRegionProvider).get();
    SetupBackend backend;
    backend.setCurrencies = [api, owner, monitor](QStringList codes) {
        // This inner lambda is not a coroutine itself: it hands its captures by value to one,
        // whose frame keeps them across the waits.
        return written(monitor, [api, owner, codes] { return currenciesThenRefresh(api, owner, codes); });
    };
    backend.setCountry = [api, monitor](QString country) {
        return written(monitor, [api, country] { return countryOnly(api, country); });
    };
    backend.updateName = [api, owner](QString name) { return nameThenRefresh(api, owner, name); };
    // Reads the session on each call rather than once, so a user who signs in or out later is
    // seen.
    backend.userId = [session]() -> std::optional<QString> {
        const api::SessionState state = session->current();
        return state.user ? std::optional<QString>(state.user->id()) : std::nullopt;
    };
    backend.region = [region] { return (*region)(); };
    backend.countryReported = [owner](QString userId) { return auth::countryReportedFor(*owner, userId); };
    backend.markCountryReported = [owner](QString userId) {
        return auth::markCountryReportedFor(*owner, userId);
    };
    // Marking starts the report to the service too.
    backend.markDone = [owner](QString userId) { return auth::markSetupDone(*owner, userId); };
    return backend;
}

// ---- actions ----

QCoro::Task<> SetupActions::saveName(QString name) {
    auto saving = backend_.updateName(name);
    co_await std::move(saving);
}

// Only the currency write decides the result. If it succeeds and the country report then fails or
// is offline, the answer is still ok, and the country stays unmarked so that a later save reports
// it.
QCoro::Task<WriteResult> SetupActions::saveCurrencies(QStringList codes) {
    // The copy lives in the coroutine's frame, so nothing after the first wait touches this
    // object.
    const SetupBackend backend = backend_;
    auto storing = backend.setCurrencies(codes);
    const WriteResult result = co_await std::move(storing);
    if (result != WriteResult::ok) {
        co_return result;
    }
    // Once per user: the device's country.
    const std::optional<QString> userId = backend.userId ? backend.userId() : std::nullopt;
    const std::optional<QString> region = backend.region ? backend.region() : std::nullopt;
    // The callbacks are tested before use because calling an empty std::function throws. A missing
    // user, or a missing or empty region, skips the report.
    if (userId && region && !region->isEmpty() && backend.countryReported &&
        !backend.countryReported(*userId) && backend.setCountry) {
        try {
            auto reporting = backend.setCountry(*region);
            // Marked only after the service took the country; marking earlier would suppress the
            // retry when the write fails.
            if (co_await std::move(reporting) == WriteResult::ok && backend.markCountryReported) {
                auto marking = backend.markCountryReported(*userId);
                co_await std::move(marking);
            }
        } catch (...) {
            // Tried again on a later save or by the session.
        }
    }
    co_return WriteResult::ok;
}

// With no signed-in user nothing is marked or sent. Otherwise a failed marking does not stop
// sendSetupDone from being called.
QCoro::Task<> SetupActions::finish() {
    const SetupBackend backend = backend_;
    const std::optional<QString> userId = backend.userId ? backend.userId() : std::nullopt;
    if (!userId) {
        co_return;
    }
    try {
        auto marking = backend.markDone(*userId);
        co_await std::move(marking);
    } catch (...) {
        // The marks keep the change in memory for this run.
    }
    if (backend.sendSetupDone) {
        backend.sendSetupDone();
    }
}

// ---- the flow ----

SetupFlow::SetupFlow(Services services, SetupStep initial, std::optional<QString> region, QObject* parent)
    : QObject(parent), services_(std::move(services)), region_(std::move(region)) {
    state_.step = initial;
    // Uses the member, not the parameter of the same meaning, which has already been moved from.
    state_.main = defaultMainCurrency(region_);
    state_.nameText = services_.userName ? services_.userName().value_or(QString()) : QString();
}

// An equal state emits nothing. The new state is stored before the signal, so listeners read the
// new values.
void SetupFlow::update(State next) {
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    Q_EMIT changed();
}

void SetupFlow::go(SetupStep step) {
    State next = state_;
    next.step = step;
    update(next);
}

void SetupFlow::setName(const QString& text) {
    // Typing changes no look: no notice.
    state_.nameText = text;
}

// Keeps the main currency out of the extras. With main EUR and extras USD and GBP, choosing USD
// leaves main USD and extras GBP; EUR is dropped, not moved to the extras.
void SetupFlow::chooseMain(const QString& code) {
    State next = state_;
    next.main = code;
    next.extras.removeAll(code);
    update(next);
}

// The main currency stays as chosen; only the extras are derived again from the saved list.
void SetupFlow::setSavedCurrencies(const QStringList& codes) {
    State next = state_;
    next.extras = extrasOf(state_.main, codes);
    update(next);
}

// Does nothing on the first step or during a write. The cast relies on the steps being numbered
// without gaps from 0.
void SetupFlow::back() {
    if (state_.busy || stepIndex() == 0) {
        return;
    }
    go(static_cast<SetupStep>(stepIndex() - 1));
}

// Leaves the profile step without saving; the typed text stays in the state.
void SetupFlow::skip() {
    if (!state_.busy && state_.step == SetupStep::profile) {
        go(SetupStep::start);
    }
}

// Advances one step, saving first where the step has something to save. Busy is set before the
// wait, so a second call, back() or skip() returns at once until the write ends.
QCoro::Task<> SetupFlow::continueStep() {
    if (state_.busy) {
        co_return;
    }
    const core::LifetimeGuard::Token token = guard_.token();
    const Services services = services_;
    switch (state_.step) {
        case SetupStep::language:
            go(SetupStep::currency);
            co_return;
        case SetupStep::currency: {
            State busy = state_;
            busy.busy = true;
            update(busy);
            auto saving = services.saveCurrencies(savedCurrencies(state_.main, state_.extras));
            WriteResult result = WriteResult::failed;
            try {
                result = co_await std::move(saving);
            } catch (...) {
                result = WriteResult::failed;
            }
            // The flow may have been destroyed during the wait; state_ must not be touched before
            // this check.
            if (!token.isAlive()) {
                co_return;
            }
            // Taken from the current state, not from the copy made before the wait, so changes
            // made meanwhile survive.
            State done = state_;
            done.busy = false;
            if (result == WriteResult::ok) {
                done.step = SetupStep::profile;
            }
            // Busy is cleared before failed() is emitted, so a listener can already retry. On
            // failure the step stays on currency.
            update(done);
            if (result != WriteResult::ok) {
                Q_EMIT failed(result == WriteResult::offline ? QStringLiteral("common.needsInternet")
                                                             : QStringLiteral("errors.generic"));
            }
            co_return;
        }
        case SetupStep::profile: {
            const std::optional<QString> current = services.userName ? services.userName() : std::nullopt;
            // A name that is not to be saved moves on without a write.
            if (!canSaveName(state_.nameText, current)) {
                go(SetupStep::start);
                co_return;
            }
            State busy = state_;
            busy.busy = true;
            update(busy);
            // Carries the exception out of the catch, so success and failure share the lifetime
            // check and the clearing of busy.
            std::exception_ptr failure;
            try {
                auto saving = services.saveName(state_.nameText);
                co_await std::move(saving);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!token.isAlive()) {
                co_return;
            }
            State done = state_;
            done.busy = false;
            if (!failure) {
                done.step = SetupStep::start;
            }
            update(done);
            if (failure) {
                Q_EMIT failed(auth::isOfflineFailure(failure) ? QStringLiteral("common.needsInternet")
                                                              : QStringLiteral("errors.generic"));
            }
            co_return;
        }
        // The last step has nowhere to continue to; start() ends the wizard with a choice.
        case SetupStep::start:
            co_return;
    }
}

QCoro::Task<> SetupFlow::start(SetupStart choice) {
    if (state_.busy) {
        co_return;
    }
    const Services services = services_;
    // Busy for good: the wizard is left.
    State busy = state_;
    busy.busy = true;
    update(busy);
    // Read before finishing, while the wizard is still in place; the value is then held in this
    // frame.
    const std::optional<QString> invite = services.peekInvite ? services.peekInvite() : std::nullopt;
    auto finishing = services.finish();
    co_await std::move(finishing);
    // No check that the wizard is still shown: finishing makes the guard replace it at once, and
    // only what is held here may be used from now on.
    const std::optional<QString> inviteLocation =
        invite && services.inviteLocation ? std::optional<QString>(services.inviteLocation(*invite))
                                          : std::nullopt;
    if (services.leave) {
        services.leave(startLocation(choice, inviteLocation));
    }
}

}  // namespace tobrix::setup

/*
 * Turns opened pushes, tapped notices and the message that launched the app into navigation, shows
 * foreground messages as local notices, and asks the user about notifications. The sources of a
 * route meet in open, which navigates when signed in and otherwise keeps the route until the
 * session listener calls flush. Coroutines take a token from guard_ before they wait and check it
 * afterwards, before they touch members again. PushPromptHost works apart from this, driven by the
 * prompt controller's counter.
 */
#include "features/push/public/push_coordinator.h"

#include "api/src/dto/account_records.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::push {

PushCoordinator::PushCoordinator(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {}

PushCoordinator::~PushCoordinator() = default;

// Keeps just the status, the user id and the impersonation flag, so start can ignore session
// updates that change none of them.
PushCoordinator::Selection PushCoordinator::selectionOf(const api::SessionState& state) {
    Selection s;
    s.signedIn = state.status == api::SessionStatus::authed;
    if (state.user) {
        s.userId = state.user->id();
    }
    s.impersonating = state.impersonating;
    return s;
}

bool PushCoordinator::signedIn() const {
    return inputs_.session && inputs_.session->current().status == api::SessionStatus::authed;
}

// Works once. dispose leaves started_ set, so a disposed coordinator cannot be started again.
void PushCoordinator::start() {
    if (started_) {
        return;
    }
    started_ = true;
    if (inputs_.session) {
        sessionListener_ = inputs_.session->sessionValue(this, [this](const api::SessionState& state) {
            const Selection now = selectionOf(state);
            // The first state counts as a change because selection_ is still empty. Signed-out
            // states are stored too, so signing in again as the same user is a change and triggers
            // flush and sync.
            const bool changed = !selection_ || !(*selection_ == now);
            selection_ = now;
            if (changed && now.signedIn) {
                flush();
                if (inputs_.client) {
                    core::spawn(inputs_.client->sync(), QStringLiteral("push tokens"));
                }
            }
        });
    }
    if (inputs_.gateway) {
        subscriptions_.push_back(inputs_.gateway->openedMessages(
            this, [this](const PushMessage& message) { open(routeForPushData(message.data)); }));
        subscriptions_.push_back(inputs_.gateway->foregroundMessages(
            this, [this](const PushMessage& message) { showForeground(message); }));
    }
    if (inputs_.notifier) {
        subscriptions_.push_back(
            inputs_.notifier->taps(this, [this](const QString& payload) { open(payload); }));
    }
    core::spawn(cold(), QStringLiteral("opened notice"));
}

// Looks for a route that launched the app, first in the gateway and then in the notifier. The
// notifier's payload is read only after init has answered true.
QCoro::Task<> PushCoordinator::cold() {
    const auto token = guard_.token();
    if (inputs_.gateway) {
        auto asking = inputs_.gateway->initialMessage();
        const std::optional<PushMessage> message = co_await std::move(asking);
        if (!token.isAlive()) {
            co_return;
        }
        if (message) {
            open(routeForPushData(message->data));
        }
    }
    // Without remote pushes or desktop notices the notifier is not even initialised here.
    const bool remote = inputs_.gateway && inputs_.gateway->remoteAvailable();
    if ((!remote && !inputs_.desktopNotices) || !inputs_.notifier) {
        co_return;
    }
    auto initialising = inputs_.notifier->init(inputs_.channelName ? inputs_.channelName() : QString());
    const bool ready = co_await std::move(initialising);
    if (!ready || !token.isAlive()) {
        co_return;
    }
    auto launch = inputs_.notifier->launchPayload();
    const std::optional<QString> payload = co_await std::move(launch);
    if (token.isAlive() && payload) {
        open(payload);
    }
}

// Only one route waits while signed out, and the latest wins: "/expense/1" followed by
// "/expense/2" leaves "/expense/2". A null or empty route changes nothing.
void PushCoordinator::open(const std::optional<QString>& route) {
    if (!route || route->isEmpty()) {
        return;
    }
    if (signedIn()) {
        go(*route);
    } else {
        pendingRoute_ = route;
    }
}

void PushCoordinator::flush() {
    if (pendingRoute_) {
        // The pending route is emptied before navigating, so a flush that happens during go finds
        // nothing, and a route that fails is not tried again.
        const QString route = *std::exchange(pendingRoute_, std::nullopt);
        go(route);
    }
}

void PushCoordinator::go(const QString& route) {
    if (!inputs_.go) {
        return;
    }
    try {
        inputs_.go(route);
    } catch (...) {
        // A route that cannot be opened is dropped.
    }
}

// Works on Android only. A title or a body alone is enough for a notice; a message with neither is
// dropped.
void PushCoordinator::showForeground(const PushMessage& message) {
    if (inputs_.platform != PushPlatform::android) {
        return;
    }
    const bool noTitle = !message.title || message.title->isEmpty();
    const bool noBody = !message.body || message.body->isEmpty();
    if (noTitle && noBody) {
        return;
    }
    core::spawn(core::ignoringFailure(foregroundNotice(message), "foreground notice"),
                QStringLiteral("foreground notice"));
}

// Takes the message by value because the coroutine can outlast the callback whose reference it
// came from.
QCoro::Task<> PushCoordinator::foregroundNotice(PushMessage message) {
    const auto token = guard_.token();
    auto initialising = inputs_.notifier->init(inputs_.channelName ? inputs_.channelName() : QString());
    const bool ready = co_await std::move(initialising);
    if (!ready || !token.isAlive()) {
        co_return;
    }
    // Taken after init succeeded, so a failed attempt uses up no id, and later notices get ids of
    // their own.
    const int id = nextId_++;
    auto showing = inputs_.notifier->show(message.body.value_or(QString()), id,
                                          routeForPushData(message.data), message.title.value_or(QString()));
    co_await std::move(showing);
}

// Runs even though the session has not changed, which gives tokens left by a failed call another
// try.
void PushCoordinator::onResumed() {
    if (signedIn() && inputs_.client) {
        core::spawn(inputs_.client->sync(), QStringLiteral("push tokens"));
    }
}

// Stops new events only. Coroutines already spawned run on to their own token checks.
void PushCoordinator::dispose() {
    sessionListener_.reset();
    subscriptions_.clear();
}

PushPromptHost::PushPromptHost(PushPromptController& controller, PushClient& client,
                               std::function<QWidget*()> context, ui::ToastController* toasts,
                               QWidget* parent)
    : QWidget(parent), client_(client), context_(std::move(context)), toasts_(toasts) {
    setObjectName(QStringLiteral("pushPromptHost"));
    // The widget has no size and lets clicks through; it serves as the receiver of the counter
    // signal.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    // Starting from the current counter keeps rises from before this host existed from opening a
    // dialog.
    int previous = controller.counter();
    connect(&controller, &PushPromptController::counterChanged, this, [this, previous](int counter) mutable {
        if (counter != previous) {
            previous = counter;
            core::spawn(explain(), QStringLiteral("notification prompt"));
        }
    });
}

namespace {

ui::ConfirmOptions explainOptions(const l10n::Strings& s) {
    ui::ConfirmOptions options;
    options.title = s.notifyExplainTitle();
    options.message = s.notifyExplainBody();
    options.confirmLabel = s.notifyExplainAllow();
    options.cancelLabel = s.premiumNotNow();
    options.destructive = false;
    return options;
}

}  // namespace

// One dialog at a time: a counter rise while busy_ is set is dropped, not queued. A missing
// context returns before busy_ is set, so the next rise can still ask.
QCoro::Task<> PushPromptHost::explain() {
    QWidget* context = context_ ? context_() : nullptr;
    if (busy_ || context == nullptr) {
        co_return;
    }
    const auto token = guard_.token();
    busy_ = true;
    std::exception_ptr failure;
    try {
        // Stored before the user answers, so a refusal counts as explained just as a consent does.
        // It is spawned, so the dialog does not wait for the write.
        core::spawn(client_.explained(), QStringLiteral("notification explanation"));
        auto asking = ui::showConfirmDialog(context, explainOptions(l10n::StringsScope::of(context)));
        const bool confirmed = co_await std::move(asking);
        if (confirmed && token.isAlive()) {
            auto turning = client_.turnOn();
            const PushOutcome outcome = co_await std::move(turning);
            if (outcome == PushOutcome::failed && token.isAlive() && toasts_) {
                toasts_->show(
                    {.text = l10n::StringsScope::of(context).errorsGeneric(), .kind = ui::ToastKind::error});
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, and before the rethrow; otherwise one failed dialog
    // would leave busy_ set and block later prompts.
    if (token.isAlive()) {
        busy_ = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace tobrix::push

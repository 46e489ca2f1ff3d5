/*
 * Installs a failure hook on the API client while the session qualifies for debugging, and turns a
 * reported failure into a dialog. Session states drive arm(), which sets or clears the hook; the
 * hook calls onFailure(), which claims the open_ flag and defers showDialog() to the event loop.
 * The dialog coroutine copies and then shares the details on request, and releases open_ at its
 * end. Both the host and the window can vanish while it is suspended, so it reaches them through
 * guarded pointers.
 */
#include "features/superadmin/src/ui/debug_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include "api/src/api_client.h"
#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/desktop/share_service.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::superadmin {

namespace {

ui::ConfirmOptions failureQuestion(const l10n::Strings& s, const QString& details) {
    return ui::ConfirmOptions{s.superadminDebugTitle(), details, s.superadminDebugCopy(),
                              s.superadminDebugClose(), false};
}

}  // namespace

DebugHostInputs debugHostInputs(platform::ProviderContainer& container) {
    // Each lives as long as the container, and so longer than the host.
    api::ApiClient* client = container.read(data::apiClientProvider).get();
    platform::ShareService* share = container.read(platform::shareServiceProvider).get();
    DebugHostInputs inputs;
    inputs.session = auth::sessionSourceOf(container).get();
    // Replaces whatever handler the client held, as it has a single slot; a null argument becomes
    // an empty function there.
    inputs.setHook = [client](DebugHostInputs::Hook hook) { client->onFailure = std::move(hook); };
    inputs.share = [share](QString text) { return share->shareText(std::move(text)); };
    inputs.copy = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    return inputs;
}

AdminDebugHost::AdminDebugHost(DebugHostInputs inputs, QWidget* window)
    : QObject(window), inputs_(std::move(inputs)), window_(window) {
    setObjectName(QStringLiteral("admin-debug-host"));
    if (inputs_.session) {
        session_ = inputs_.session->sessionValue(
            this, [this](const api::SessionState& state) { arm(adminDebugEnabled(state)); });
    }
}

AdminDebugHost::~AdminDebugHost() {
    // A host that is not armed leaves the client's hook alone, since it may have been set by
    // someone else.
    if (armed_ && inputs_.setHook) {
        inputs_.setHook(nullptr);
    }
}

void AdminDebugHost::arm(bool enabled) {
    // Session states that do not change the answer stop here. Without a setter armed_ stays false,
    // so isArmed() does not claim a hook that was not installed.
    if (enabled == armed_ || !inputs_.setHook) {
        return;
    }
    armed_ = enabled;
    if (!enabled) {
        inputs_.setHook(nullptr);
        return;
    }
    // The hook is stored outside this object, so it holds a guarded pointer and does nothing once
    // the host is gone.
    QPointer<AdminDebugHost> self(this);
    inputs_.setHook([self](const api::ApiFailure& failure) {
        if (self) {
            self->onFailure(failure);
        }
    });
}

void AdminDebugHost::onFailure(const api::ApiFailure& failure) {
    if (open_ || window_.isNull()) {
        return;
    }
    // Claimed before the timer fires, not when the dialog appears: of two failures in the same
    // event loop turn, the second already finds the flag set and is dropped.
    open_ = true;
    // After the failing call has unwound: the handler never blocks or re-enters the client.
    QTimer::singleShot(
        0, this, [this, failure] { core::spawn(showDialog(failure), QStringLiteral("failure details")); });
}

QCoro::Task<> AdminDebugHost::showDialog(api::ApiFailure failure) {
    QPointer<AdminDebugHost> self(this);
    // A local copy, because the member cannot be read once the host has been destroyed during an
    // await.
    QPointer<QWidget> window = window_;
    if (window.isNull()) {
        // The window may have closed between scheduling and this call. Without the release, later
        // failures would all be dropped.
        open_ = false;
        co_return;
    }
    std::exception_ptr error;
    try {
        const l10n::Strings strings = l10n::StringsScope::of(window.data());
        const QString details = debugDetails(failure);
        // Looked up before the dialog opens and guarded, since the controller may be gone by the
        // time the user answers.
        const QPointer<ui::ToastController> toasts(ui::Toast::of(window.data()));
        auto ask = ui::showConfirmDialog(window.data(), failureQuestion(strings, details));
        const bool copy = co_await std::move(ask);
        // The host is checked as well as the answer, because the copy and share functions live in
        // its inputs.
        if (copy && self) {
            // The plain title: the text leaves the application.
            const QString shared = strings.plain().superadminDebugTitle() + QLatin1Char('\n') + details;
            inputs_.copy(shared);
            if (toasts) {
                toasts->show(ui::ToastMessage{strings.superadminDebugCopied(), ui::ToastKind::info, QString(),
                                              nullptr});
            }
            if (inputs_.share) {
                auto share = inputs_.share(shared);
                // A failed share is swallowed here, so it does not reach the catch below. The
                // open_ flag stays set until sharing has finished.
                co_await core::ignoringFailure(std::move(share), "the text is already on the clipboard");
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Reached after success and after an error alike, so a dialog that failed to open does not
    // block the next one.
    if (self) {
        open_ = false;
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace tobrix::superadmin

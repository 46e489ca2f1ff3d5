/*
 * Archives or restores a friend or a group and reports the outcome in a toast. Both public
 * functions collect the write, the message texts and the toast controller into one shared flow,
 * then pass it to a single coroutine that awaits the write. A success toast from that first run
 * carries an undo action, which spawns the same coroutine with the opposite value and without
 * another undo. The flow is shared because the undo action may run long after the first coroutine
 * has finished.
 */
#include "features/people/public/people_archive.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/src/util/async.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/provider.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::people {

namespace {

// Everything one archive flow needs after its opener may have gone.
struct ArchiveFlow {
    std::function<QCoro::Task<>(bool)> write;
    std::function<QString(bool)> message;
    // Turns null if the controller is destroyed while the write is awaited, so it has to be tested
    // before use.
    QPointer<ui::ToastController> toasts;
    l10n::Strings strings;
};

// Declared ahead because the undo action in doneMessage starts this coroutine, which in turn calls
// doneMessage.
QCoro::Task<> applyArchive(std::shared_ptr<ArchiveFlow> flow, bool value, bool offerUndo);

// Made outside the coroutine: g++ 12 mishandles lambdas with captures made inside one.
ui::ToastMessage doneMessage(const std::shared_ptr<ArchiveFlow>& flow, bool value, bool offerUndo) {
    ui::ToastMessage message{.text = flow->message(value), .kind = ui::ToastKind::success};
    if (offerUndo) {
        message.actionLabel = flow->strings.assistantUndo();
        // The action holds its own reference to the flow. After archiving, value is true, so undo
        // runs applyArchive(flow, false, false) and the toast that follows has no action, which
        // ends the chain.
        message.onAction = [flow, value] {
            core::spawn(applyArchive(flow, !value, false), QStringLiteral("undo archiving"));
        };
    }
    return message;
}

ui::ToastMessage failedMessage(const std::shared_ptr<ArchiveFlow>& flow, const std::exception_ptr& error) {
    return ui::ToastMessage{
        .text = writeErrorText(flow->strings.translator(), error, flow->strings.commonErrorTitle()),
        .kind = ui::ToastKind::error};
}

QCoro::Task<> applyArchive(std::shared_ptr<ArchiveFlow> flow, bool value, bool offerUndo) {
    std::exception_ptr failure;
    try {
        co_await flow->write(value);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested after the await, when the window may be gone. The write has already succeeded or
    // failed by then, and just its report is dropped.
    if (!flow->toasts) {
        co_return;
    }
    if (failure) {
        flow->toasts->show(failedMessage(flow, failure));
    } else {
        flow->toasts->show(doneMessage(flow, value, offerUndo));
    }
}

std::shared_ptr<ArchiveFlow> friendFlow(QWidget* context, platform::ProviderContainer& container,
                                        const QString& id, const QString& name) {
    // Everything taken from the widget is read here, before the write starts, so the closures
    // never need context again.
    const l10n::Strings strings = l10n::StringsScope::of(context);
    std::shared_ptr<FriendWrites> writes = container.read(friendWritesProvider);
    auto flow = std::make_shared<ArchiveFlow>(ArchiveFlow{
        [writes, id](bool value) { return writes->setArchived(id, value); },
        [strings, name](bool value) {
            return value ? strings.friendsArchivedToast(name) : strings.friendsRestoredToast(name);
        },
        ui::Toast::of(context), strings});
    return flow;
}

std::shared_ptr<ArchiveFlow> groupFlow(QWidget* context, platform::ProviderContainer& container,
                                       const QString& id) {
    const l10n::Strings strings = l10n::StringsScope::of(context);
    std::shared_ptr<GroupWrites> writes = container.read(groupWritesProvider);
    return std::make_shared<ArchiveFlow>(
        ArchiveFlow{[writes, id](bool value) { return writes->setArchived(id, value); },
                    [strings](bool value) {
                        return value ? strings.groupsArchivedToast() : strings.groupsRestoredToast();
                    },
                    ui::Toast::of(context), strings});
}

}  // namespace

QCoro::Task<> setFriendArchived(QWidget* context, platform::ProviderContainer& container, bool archived,
                                QString id, QString name) {
    // Not a coroutine itself: the flow is complete before applyArchive starts, and no coroutine
    // frame keeps the context pointer or the container reference.
    return applyArchive(friendFlow(context, container, id, name), archived, true);
}

QCoro::Task<> setGroupArchived(QWidget* context, platform::ProviderContainer& container, bool archived,
                               QString id) {
    return applyArchive(groupFlow(context, container, id), archived, true);
}

}  // namespace tobrix::people

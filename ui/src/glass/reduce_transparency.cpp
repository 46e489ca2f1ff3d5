/*
 * Decides whether glass gives way to solid surfaces, from a system flag reported by the host and a
 * switch set by the user. A bridge supplies the system flag, the controller holds both flags and
 * announces changes, and a scope object placed under a host makes the controller reachable from
 * the objects below and repaints the widgets there. The constructor reads the stored switch, but
 * the system flag stays false until start() has run.
 */
#include "ui/src/glass/reduce_transparency.h"

#include <QPointer>
#include <QWidget>

#include "platform/channel/method_channel.h"
#include "ui/src/theme/preference_store.h"
#include "ui/src/theme/scope.h"

namespace tobrix::ui {

QCoro::Task<bool> NoopA11yBridge::reduceTransparency() {
    co_return false;
}

platform::Subscription NoopA11yBridge::reduceTransparencyChanges(QObject* context, Listener onChange) {
    (void)context;
    (void)onChange;
    return {};
}

QCoro::Task<bool> ChannelA11yBridge::reduceTransparency() {
    // A missing host handler or a platform failure counts as "not reduced".
    QCoro::Task<platform::ChannelValue> call = channels_.invoke(
        platform::kA11yChannel, QStringLiteral("reduceTransparency"), platform::ChannelValue());
    platform::ChannelValue answer;
    // Awaiting the task rethrows a failure of the host call, so the await has to stand inside the
    // try.
    try {
        answer = co_await std::move(call);
    } catch (...) {
        co_return false;
    }
    // get_if gives null when the answer holds another type, which leads to false instead of an
    // exception.
    const bool* flag = std::get_if<bool>(&answer);
    co_return flag != nullptr&&* flag;
}

platform::Subscription ChannelA11yBridge::reduceTransparencyChanges(QObject* context, Listener onChange) {
    if (!listeners_) {
        // Created before the handler, because the lambda copies the pointer when it is built.
        // Later subscribers join the same list and the handler is not installed again.
        listeners_ = std::make_shared<platform::Listeners<bool>>();
        channels_.setIncomingHandler(
            platform::kA11yChannel,
            [listeners = listeners_](const QString& method, const platform::ChannelValue& arg) {
                if (method == QStringLiteral("reduceTransparencyChanged")) {
                    const bool* flag = std::get_if<bool>(&arg);
                    listeners->notify(flag != nullptr && *flag);
                }
                return platform::ChannelValue{};
            });
    }
    return listeners_->subscribe(context, std::move(onChange));
}

ReduceTransparencyController::ReduceTransparencyController(std::shared_ptr<A11yBridge> bridge,
                                                           PreferenceStore* store, QObject* parent)
    : QObject(parent), bridge_(std::move(bridge)), store_(store) {
    if (store_ != nullptr) {
        userFlag_ = store_->readBool(kReduceTransparencyKey).value_or(false);
    }
}

std::unique_ptr<ReduceTransparencyController> ReduceTransparencyController::fixed(QObject* parent) {
    return std::make_unique<ReduceTransparencyController>(std::make_shared<NoopA11yBridge>(), nullptr,
                                                          parent);
}

QCoro::Task<void> ReduceTransparencyController::start() {
    // Subscribing before asking means a change that happens while the question is pending is not
    // lost.
    systemChanges_ = bridge_->reduceTransparencyChanges(this, [this](bool value) { setSystem(value); });
    QPointer<ReduceTransparencyController> self(this);
    // The controller may be destroyed during the await. The local copy keeps the bridge alive, and
    // the QPointer tells afterwards whether there is still an object to update.
    auto bridge = bridge_;
    const bool value = co_await bridge->reduceTransparency();
    if (self) {
        self->setSystem(value);
    }
}

void ReduceTransparencyController::setSystem(bool value) {
    // Compares this flag alone, not reduced(): if the user's switch is already on, a system change
    // from false to true still emits changed() although the combined result stays true.
    if (value == systemFlag_) {
        return;
    }
    systemFlag_ = value;
    Q_EMIT changed();
}

QCoro::Task<void> ReduceTransparencyController::setUser(bool value) {
    // An unchanged value returns before the store, so it causes neither a signal nor a write.
    if (value == userFlag_) {
        co_return;
    }
    userFlag_ = value;
    Q_EMIT changed();
    if (store_ != nullptr) {
        // The flag is not rolled back if the write fails, so the new choice holds for this run.
        co_await store_->writeBool(kReduceTransparencyKey, value);
    }
}

// The scope is a child of its host and is deleted with it, but it does not own the controller,
// which has to outlive it.
ReduceTransparencyScope::ReduceTransparencyScope(ReduceTransparencyController* controller, QObject* host)
    : QObject(host), controller_(controller) {
    connect(controller_, &ReduceTransparencyController::changed, this, &ReduceTransparencyScope::changed);
    // Glass and its solid fill are chosen at paint time: everything below the host paints again.
    connect(this, &ReduceTransparencyScope::changed, this, [this] {
        auto* widget = qobject_cast<QWidget*>(parent());
        if (widget == nullptr) {
            return;
        }
        widget->update();
        // findChildren() searches recursively by default, so deeply nested glass is reached too.
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            child->update();
        }
    });
}

bool ReduceTransparencyScope::of(const QObject* place) {
    const ReduceTransparencyScope* scope = find(place);
    return scope != nullptr && scope->controller_ != nullptr && scope->controller_->reduced();
}

ReduceTransparencyScope* ReduceTransparencyScope::find(const QObject* place) {
    return findScope<ReduceTransparencyScope>(place);
}

}  // namespace tobrix::ui

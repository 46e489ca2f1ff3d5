/*
 * Keeps the current navigation state and passes it to the table, which computes the next one;
 * apply() then decides whether to store and announce it.
 */
#include "platform/router/router.h"

namespace tobrix::platform {

Router::Router(std::unique_ptr<RouteTable> table, QObject* parent)
    : QObject(parent), table_(std::move(table)) {}

Router::~Router() = default;

// The state is stored before the signal, so slots read the new one. Equality includes page keys:
// going to "/dashboard" twice is silent, while "/settings" twice makes a new page and signals.
void Router::apply(std::optional<NavigationState> next) {
    if (!next || *next == state_) {
        return;
    }
    state_ = std::move(*next);
    Q_EMIT changed();
}

void Router::go(const QString& location) {
    apply(table_->go(state_, location));
}

void Router::push(const QString& location) {
    apply(table_->push(state_, location));
}

void Router::replaceCurrent(const QString& location) {
    apply(table_->replaceCurrent(state_, location));
}

void Router::pop() {
    apply(table_->pop(state_));
}

void Router::switchBranch(int branch) {
    apply(table_->switchBranch(state_, branch));
}

void Router::refresh() {
    const Location where = state_.current();
    const std::optional<Location> resolved = table_->resolve(where.toString(), state_);
    if (resolved && !(*resolved == where)) {
        apply(table_->go(state_, resolved->toString()));
    } else if (!state_.top()) {
        // With no page shown, current() reads "/", so a refresh opens the first page.
        apply(table_->go(state_, where.toString()));
    }
}

}  // namespace tobrix::platform

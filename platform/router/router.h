#pragma once

#include <QObject>
#include <memory>

#include "platform/router/navigation.h"

namespace tobrix::platform {

// The one router: the route table and the navigation state it keeps, told to views through
// changed(). Navigations that the table refuses leave the state as it was.
class Router final : public QObject {
    Q_OBJECT

  public:
    explicit Router(std::unique_ptr<RouteTable> table, QObject* parent = nullptr);
    ~Router() override;

    const NavigationState& state() const { return state_; }
    Location location() const { return state_.current(); }
    const RouteTable& table() const { return *table_; }

    void go(const QString& location);
    void push(const QString& location);
    void replaceCurrent(const QString& location);
    // Does nothing when nothing can be popped.
    void pop();
    bool canPop() const { return state_.canPop(); }
    void switchBranch(int branch);
    // Judges the current location again (after a change of the session): a redirect replaces the
    // whole stack, as go() does; otherwise nothing changes.
    void refresh();

  Q_SIGNALS:
    void changed();

  private:
    void apply(std::optional<NavigationState> next);

    std::unique_ptr<RouteTable> table_;
    NavigationState state_;
};

}  // namespace tobrix::platform

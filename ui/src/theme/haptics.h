#pragma once

#include <QObject>
#include <functional>

namespace tobrix::ui {

// Where a haptic player could be installed. The desktop installs none, so play() has no effect;
// controls still call it before their action so one can be added in one place.
class HapticsScope : public QObject {
    Q_OBJECT

  public:
    HapticsScope(std::function<void()> player, QObject* host) : QObject(host), player_(std::move(player)) {}
    // Plays the nearest scope's haptic; nothing without one.
    static void play(const QObject* place);

  private:
    std::function<void()> player_;
};

}  // namespace tobrix::ui

#pragma once

// What the shell asks of a device it may run on: the orientations the window may take, and whether
// a native tab bar stands in for the drawn one. A desktop window turns with nothing and has no
// native tab bar, so here both only keep the contract the shell and other hosts rely on.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/providers/provider.h"

namespace tobrix::app {

class PopupTracker;

enum class Orientation { portraitUp, portraitDown, landscapeLeft, landscapeRight };

// Hands the preferred orientations to the device; on this platform it sets nothing.
using OrientationRequest = std::function<void(const QList<Orientation>&)>;
extern const platform::Provider<OrientationRequest> orientationRequestProvider;

// A window is phone-sized while its shortest side is under 600.
inline constexpr int kPhoneShortestSide = 600;
bool phoneSized(QSize window);
// Portrait only on a phone-sized window, every orientation otherwise.
QList<Orientation> preferredOrientations(bool phoneSized);

// Follows the window's size and asks for the orientations of its kind: once at the start and again
// only when the window turns phone-sized or stops being so.
class OrientationPolicy : public QObject {
    Q_OBJECT

  public:
    OrientationPolicy(QWidget* window, OrientationRequest request);
    std::optional<bool> phoneSized() const { return phoneSized_; }
    int requests() const { return requests_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void check();

    QPointer<QWidget> window_;
    OrientationRequest request_;
    std::optional<bool> phoneSized_;
    int requests_ = 0;
};

// The host of a native tab bar; none on this platform.
class NativeTabBarHost;

extern const platform::Provider<bool> nativeTabBarFlagProvider;
extern const platform::Provider<NativeTabBarHost> nativeTabBarHostProvider;
extern const platform::Provider<std::optional<int>> iosMajorProvider;

// What the shell is told about a native tab bar: whether there is one, the iOS major version it
// runs on and the popup count that hides it.
struct NativeTabBarSetup {
    bool flag = false;
    std::optional<int> iosMajor;
    const PopupTracker* popups = nullptr;

    // The drawn tab bar gives way only to a native one that is switched on and has a host.
    bool native(const NativeTabBarHost* host) const { return flag && host != nullptr; }
};
extern const platform::Provider<NativeTabBarSetup> nativeTabBarSetupProvider;

}  // namespace tobrix::app

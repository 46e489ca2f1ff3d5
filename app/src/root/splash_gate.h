#pragma once

#include <QObject>
#include <memory>

namespace tobrix::core {
class Timer;
class TimerFactory;
}  // namespace tobrix::core

namespace tobrix::app {

// When the splash covers the application: at least 620 ms from the start, and until the session
// is known; then it plays its 280 ms exit and is gone for good. The application is built under the
// splash as soon as the session is known.
class SplashGate final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMinimumMs = 620;
    static constexpr int kExitMs = 280;

    SplashGate(core::TimerFactory& timers, bool loading, QObject* parent = nullptr);
    ~SplashGate() override;

    void setLoading(bool loading);

    bool showsApp() const { return !loading_; }
    bool exiting() const { return !loading_ && minElapsed_; }
    bool gone() const { return gone_; }

  Q_SIGNALS:
    void changed();

  private:
    void checkExit();

    core::TimerFactory& timers_;
    bool loading_;
    bool minElapsed_ = false;
    bool gone_ = false;
    std::unique_ptr<core::Timer> minTimer_;
    std::unique_ptr<core::Timer> exitTimer_;
};

}  // namespace tobrix::app

#pragma once

// The writes of the first-run setup, and the wizard's flow over them without any widget.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/src/util/async.h"
#include "features/setup/src/state/setup_rules.h"
#include "platform/providers/provider.h"

namespace tobrix::setup {

// The outcome of a settings write.
enum class WriteResult { ok, offline, failed };

// What the setup's writes go through. from() binds them to the container's services.
struct SetupBackend {
    // The user's currencies, the first the main one: offline without a request while offline, ok
    // once stored and the user refreshed, offline for a transport failure, failed otherwise.
    std::function<QCoro::Task<WriteResult>(QStringList codes)> setCurrencies;
    // The device's country on the account, with the same outcomes.
    std::function<QCoro::Task<WriteResult>(QString country)> setCountry;
    // Sends the trimmed name and refreshes the user; fails with the service's error.
    std::function<QCoro::Task<>(QString name)> updateName;
    // The signed-in user's id (none without one) and whether their country was reported here.
    std::function<std::optional<QString>()> userId;
    std::function<std::optional<QString>()> region;
    std::function<bool(QString userId)> countryReported;
    std::function<QCoro::Task<>(QString userId)> markCountryReported;
    // Marks the user's setup done on this device, then starts the report to the service.
    std::function<QCoro::Task<>(QString userId)> markDone;
    std::function<void()> sendSetupDone;

    static SetupBackend from(platform::ProviderContainer& container);
};

class SetupActions {
  public:
    explicit SetupActions(SetupBackend backend) : backend_(std::move(backend)) {}

    QCoro::Task<> saveName(QString name);
    // The currencies, then once per user the device's country; the country's outcome never
    // changes the result.
    QCoro::Task<WriteResult> saveCurrencies(QStringList codes);
    // Marks the setup done and starts the report; never fails. Nothing without a user.
    QCoro::Task<> finish();

  private:
    SetupBackend backend_;
};

// The wizard's steps and choices, over the actions. Screens show its state and forward intents.
class SetupFlow : public QObject {
    Q_OBJECT

  public:
    struct State {
        SetupStep step = SetupStep::language;
        QString main;
        QStringList extras;
        QString nameText;
        bool busy = false;
        bool operator==(const State&) const = default;
    };

    struct Services {
        std::function<QCoro::Task<WriteResult>(QStringList codes)> saveCurrencies;
        std::function<QCoro::Task<>(QString name)> saveName;
        std::function<QCoro::Task<>()> finish;
        // The signed-in user's name (none without one).
        std::function<std::optional<QString>()> userName;
        // The parked invitation token, read without clearing it.
        std::function<std::optional<QString>()> peekInvite;
        // The location of an invitation's screen.
        std::function<QString(QString token)> inviteLocation;
        // Leaves the wizard for this location, replacing it. Called even when the wizard has gone
        // meanwhile: finishing is what lets the guard move the window on, and the choice must still
        // lead where the user asked.
        std::function<void(QString location)> leave;
    };

    SetupFlow(Services services, SetupStep initial, std::optional<QString> region, QObject* parent = nullptr);

    const State& state() const { return state_; }
    const std::optional<QString>& region() const { return region_; }
    int stepIndex() const { return static_cast<int>(state_.step); }
    bool canGoBack() const { return stepIndex() >= 1 && !state_.busy; }
    QStringList currencyRows() const { return setup::currencyRows(state_.main, region_); }

    void setName(const QString& text);
    void chooseMain(const QString& code);
    // The list the currency sheet saved: the extras become it without the main currency.
    void setSavedCurrencies(const QStringList& codes);

    // "setup.continue" on the current step.
    QCoro::Task<> continueStep();
    // "setup.skip": from the profile step to the start step, nothing saved.
    void skip();
    void back();
    // A start choice or "setup.later": finishes and leaves.
    QCoro::Task<> start(SetupStart choice);

  Q_SIGNALS:
    void changed();
    // An error toast with this message key.
    void failed(const QString& key);

  private:
    void update(State next);
    void go(SetupStep step);

    Services services_;
    std::optional<QString> region_;
    State state_;
    core::LifetimeGuard guard_;
};

}  // namespace tobrix::setup

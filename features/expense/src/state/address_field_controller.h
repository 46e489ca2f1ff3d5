#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/src/util/async.h"
#include "platform/location/address_lookup.h"

namespace tobrix::core {
class Timer;
class TimerFactory;
}  // namespace tobrix::core

namespace tobrix::platform {
class ProviderContainer;
}  // namespace tobrix::platform

namespace tobrix::expense {

class TextController;

// What the address field asks of the application.
struct AddressFieldServices {
    platform::AddressLookup* lookup = nullptr;
    platform::DeviceLocator* locator = nullptr;
    std::function<QString()> languageCode;  // the interface language, for the answers
    core::TimerFactory* timers = nullptr;   // Qt timers when none
};

// The application's lookup and locator; the language comes from the caller.
AddressFieldServices addressFieldServices(platform::ProviderContainer& container,
                                          std::function<QString()> languageCode);

// What the field shows besides its text.
struct AddressFieldState {
    QList<platform::AddressSuggestion> suggestions;  // the hits under the field
    bool searching = false;                          // a search is running
    bool locating = false;                           // a location request is running
    bool locationError = false;                      // the last location request found no address

    bool operator==(const AddressFieldState&) const = default;
};

// The address text cut to at most maxUnits UTF-16 units without splitting a surrogate pair.
QString cutAddress(const QString& text, int maxUnits);

// The rules of the address field: a search 450 ms after the user's last edit of at least three
// characters (trimmed), only the newest request's hits shown, a pick or the device's position
// written into the form's text. The field's own writes never start a search: only edits the user
// made reach textEdited().
class AddressFieldController : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxLength = 200;
    static constexpr int kDebounceMs = 450;
    static constexpr int kMinQuery = 3;

    AddressFieldController(TextController& text, AddressFieldServices services, QObject* parent = nullptr);
    ~AddressFieldController() override;

    const AddressFieldState& state() const { return state_; }
    TextController& text() const { return text_; }

    // An edit by the user (typing, pasting, deleting).
    void textEdited(const QString& text);
    // A tap on a hit.
    void pick(const platform::AddressSuggestion& suggestion);
    // A tap on the location button.
    void locate();

  Q_SIGNALS:
    void changed();

  private:
    QCoro::Task<> search(QString query, int number);
    QCoro::Task<> findAddress();
    void startSearch(const QString& query, int number);
    void write(const QString& address);
    void update(AddressFieldState next);

    TextController& text_;
    AddressFieldServices services_;
    AddressFieldState state_;
    std::unique_ptr<core::Timer> debounce_;
    int searchSeq_ = 0;
    core::LifetimeGuard guard_;
};

}  // namespace tobrix::expense

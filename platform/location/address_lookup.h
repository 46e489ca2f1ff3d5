#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace tobrix::platform {

// One address the geocoder offers for a typed text.
struct AddressSuggestion {
    QString placeId;      // the service's place id as decimal text
    QString displayName;  // the whole address as the service writes it

    bool operator==(const AddressSuggestion&) const = default;
    QString toString() const;
};
size_t qHash(const AddressSuggestion& suggestion, size_t seed = 0) noexcept;

// A position on the Earth in degrees.
struct Position {
    double lat = 0;
    double lon = 0;

    bool operator==(const Position&) const = default;
    QString toString() const;
};

// A lookup request that did not get a usable answer: no connection, no answer in time, or a
// status outside 200 to 299. A malformed answer is not a failure.
class LookupError : public std::runtime_error {
  public:
    enum class Kind { network, timeout, status };

    LookupError(Kind kind, int status, const QString& message);
    Kind kind() const { return kind_; }
    int status() const { return status_; }  // 0 unless kind is status

  private:
    Kind kind_;
    int status_;
};

// Turns typed text into addresses and positions into an address text.
class AddressLookup {
  public:
    virtual ~AddressLookup() = default;
    // At most five suggestions for the text, in the service's order; `language` is the preferred
    // language of the answer. Fails with LookupError.
    virtual QCoro::Task<QList<AddressSuggestion>> search(QString query, QString language) = 0;
    // The address of a position, or none. Fails with LookupError.
    virtual QCoro::Task<std::optional<QString>> reverse(double lat, double lon, QString language) = 0;
};

// The machine's current position. Never fails: every problem gives none.
class DeviceLocator {
  public:
    virtual ~DeviceLocator() = default;
    virtual QCoro::Task<std::optional<Position>> current() = 0;
};

// The suggestions in a search answer: none unless it is a JSON array; elements without a text
// "display_name" are left out; a numeric "place_id" becomes its decimal text. At most five.
QList<AddressSuggestion> suggestionsFromAnswer(const QByteArray& body);
// The non-empty text "display_name" of a reverse answer that is a JSON object, else none.
std::optional<QString> displayNameFromAnswer(const QByteArray& body);

}  // namespace tobrix::platform

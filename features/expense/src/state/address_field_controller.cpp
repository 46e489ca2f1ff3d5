/*
 * Turns edits of an address text into delayed searches, and writes a picked hit or the device's
 * position back into that text. textEdited arms a timer whose callback spawns search; pick and
 * locate drop the timer and raise searchSeq_, the number a search must still match when its answer
 * arrives. Both coroutines take a lifetime token before their first co_await and check it before
 * they touch a member afterwards.
 */
#include "features/expense/src/state/address_field_controller.h"

#include "core/src/util/clock.h"
#include "features/expense/src/state/text_controller.h"
#include "platform/location/location_providers.h"

namespace tobrix::expense {

AddressFieldServices addressFieldServices(platform::ProviderContainer& container,
                                          std::function<QString()> languageCode) {
    // timers stays null here; the controller's constructor then puts the Qt timers in its place.
    AddressFieldServices services;
    services.lookup = container.read(platform::addressLookupProvider).get();
    services.locator = container.read(platform::deviceLocatorProvider).get();
    services.languageCode = std::move(languageCode);
    return services;
}

QString cutAddress(const QString& text, int maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    // With maxUnits 200 and a pair at units 199 and 200, the cut moves back to 199. Reading
    // text.at(end) is in range because the text is longer than maxUnits at this point.
    qsizetype end = maxUnits;
    // Never leave the first half of a pair without its second.
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) {
        --end;
    }
    return text.left(end);
}

AddressFieldController::AddressFieldController(TextController& text, AddressFieldServices services,
                                               QObject* parent)
    : QObject(parent), text_(text), services_(std::move(services)) {
    if (!services_.timers) {
        services_.timers = &core::QtTimerFactory::instance();
    }
    if (!services_.languageCode) {
        services_.languageCode = [] { return QStringLiteral("en"); };
    }
}

AddressFieldController::~AddressFieldController() = default;

// Callers change a copy of state_ and hand it over, so several fields change under one signal and
// an equal state sends none.
void AddressFieldController::update(AddressFieldState next) {
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    Q_EMIT changed();
}

void AddressFieldController::textEdited(const QString& text) {
    debounce_.reset();
    // The number rises for a short query too, so a search already under way cannot fill the list
    // once the text is down to two characters.
    const int number = ++searchSeq_;
    const QString query = text.trimmed();
    if (query.size() >= kMinQuery) {
        debounce_ =
            services_.timers->start(kDebounceMs, [this, query, number] { startSearch(query, number); });
        return;
    }
    // Only a query that is too short clears the hits at once; a longer one leaves the old hits up
    // until its own answer replaces them.
    AddressFieldState next = state_;
    next.suggestions.clear();
    next.searching = false;
    update(std::move(next));
}

void AddressFieldController::startSearch(const QString& query, int number) {
    core::spawn(search(query, number), QStringLiteral("address search"));
}

// The query is taken by value because the coroutine can outlive the timer callback that passed it.
QCoro::Task<> AddressFieldController::search(QString query, int number) {
    const auto alive = guard_.token();
    AddressFieldState started = state_;
    started.searching = true;
    update(std::move(started));
    QList<platform::AddressSuggestion> found;
    if (services_.lookup) {
        try {
            auto searching = services_.lookup->search(query, services_.languageCode());
            found = co_await std::move(searching);
        } catch (...) {
            // A failed search shows no message: the list just stays empty.
            found.clear();
        }
    }
    // The token comes first, as searchSeq_ is itself a member. A superseded search leaves the
    // searching flag to whoever raised the number.
    if (!alive.isAlive() || searchSeq_ != number) {
        co_return;
    }
    AddressFieldState done = state_;
    done.suggestions = found;
    done.searching = false;
    update(std::move(done));
}

void AddressFieldController::pick(const platform::AddressSuggestion& suggestion) {
    ++searchSeq_;
    debounce_.reset();
    write(suggestion.displayName);
    AddressFieldState next = state_;
    next.suggestions.clear();
    // The search this pick supersedes will never report, so nothing is searching any more.
    next.searching = false;
    update(std::move(next));
}

void AddressFieldController::write(const QString& address) {
    text_.setText(cutAddress(address, kMaxLength));
}

void AddressFieldController::locate() {
    // Location requests carry no number, so this flag is what keeps two from overlapping.
    if (state_.locating) {
        return;
    }
    debounce_.reset();
    ++searchSeq_;
    AddressFieldState next = state_;
    next.locating = true;
    next.locationError = false;
    next.suggestions.clear();
    next.searching = false;
    update(std::move(next));
    core::spawn(findAddress(), QStringLiteral("address of the device's position"));
}

QCoro::Task<> AddressFieldController::findAddress() {
    const auto alive = guard_.token();
    std::optional<QString> address;
    try {
        std::optional<platform::Position> position;
        if (services_.locator) {
            auto reading = services_.locator->current();
            position = co_await std::move(reading);
        }
        // The controller may have gone during the wait, so the token is tested before services_ is
        // read.
        if (position && alive.isAlive() && services_.lookup) {
            auto naming = services_.lookup->reverse(position->lat, position->lon, services_.languageCode());
            address = co_await std::move(naming);
        }
    } catch (...) {
        // No position and no address for it are the same to the user.
        address.reset();
    }
    if (!alive.isAlive()) {
        co_return;
    }
    if (address) {
        write(*address);
    }
    // Copied again after the waits, so changes made to the state meanwhile are kept.
    AddressFieldState done = state_;
    done.locating = false;
    done.locationError = !address.has_value();
    update(std::move(done));
}

}  // namespace tobrix::expense

#pragma once

// The add-friend and new-group sheets of the people screen.

#include <QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace tobrix::api {
class SessionSource;
class TobrixApi;
}  // namespace tobrix::api
namespace tobrix::data {
class Outbox;
}
namespace tobrix::platform {
class PreferencesStore;
class ProviderContainer;
template <typename T>
class Watched;
}  // namespace tobrix::platform

namespace tobrix::people {

// What the two sheets use, all long-lived.
struct PeopleSheetServices {
    data::Outbox* outbox = nullptr;
    api::TobrixApi* api = nullptr;
    // Hands a cache event to the query cache; completes when the watched queries were refetched.
    std::function<QCoro::Task<>(const QString& realtimeType)> announce;
    const platform::Watched<bool>* online = nullptr;
    const api::SessionSource* session = nullptr;
    platform::PreferencesStore* prefs = nullptr;

    static PeopleSheetServices from(platform::ProviderContainer& container);
};

// A friend by name alone (through the outbox, also offline) or by name and e-mail (online only).
// Completes when the sheet has closed.
QCoro::Task<> showAddFriendSheet(QWidget* context, PeopleSheetServices services);

// A group with a name, a type and a currency, through the outbox; `openGroup` is called with the
// group's id when it was created online and sent. Completes when the sheet has closed.
QCoro::Task<> showNewGroupSheet(QWidget* context, PeopleSheetServices services,
                                std::function<void(const QString& groupId)> openGroup);

}  // namespace tobrix::people

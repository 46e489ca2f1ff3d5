#pragma once

// What the first-run setup and the account deletion ask of the container's session. The session
// lives as long as the container, so the tasks may outlive the call.

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::auth {

// Fetches the signed-in user again; never fails.
QCoro::Task<> refreshSignedInUser(platform::ProviderContainer& container);
// Signs out: the session turns guest.
QCoro::Task<> signOut(platform::ProviderContainer& container);

// Marks the user's first-run setup done on this device, then starts telling the service (the
// report runs on its own and is retried after the session's next change when it fails).
QCoro::Task<> markSetupDone(platform::ProviderContainer& container, QString userId);
// Whether the service already took this user's device country, and noting that it did.
bool countryReportedFor(platform::ProviderContainer& container, const QString& userId);
QCoro::Task<> markCountryReportedFor(platform::ProviderContainer& container, QString userId);
// The invitation token parked while signing in, left in place.
std::optional<QString> parkedInvite(platform::ProviderContainer& container);

}  // namespace tobrix::auth

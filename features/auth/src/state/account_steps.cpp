/*
 * Lets callers that hold only the provider container refresh or end the session, keep the setup
 * and country marks, and look at the parked invitation. Each function reads its object from the
 * container and leaves the work to it. The coroutines take plain pointers, so the container must
 * outlive their tasks.
 */
#include "features/auth/public/account_steps.h"

#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"

namespace tobrix::auth {
namespace {

QCoro::Task<> refreshQuietly(SessionController* session) {
    auto refreshing = session->refreshUser();
    co_await std::move(refreshing);
}

QCoro::Task<> markThenReport(SetupMarksController* marks, SessionController* session, QString userId) {
    auto marking = marks->markDone(userId);
    co_await std::move(marking);
    // Comes after the awaited mark because the report reads the unsent marks. The report runs in
    // the background, so this task ends without waiting for it.
    session->sendSetupDone();
}

}  // namespace

QCoro::Task<> refreshSignedInUser(platform::ProviderContainer& container) {
    return refreshQuietly(container.read(sessionProvider).get());
}

QCoro::Task<> signOut(platform::ProviderContainer& container) {
    return container.read(sessionProvider)->logout();
}

QCoro::Task<> markSetupDone(platform::ProviderContainer& container, QString userId) {
    return markThenReport(container.read(setupMarksProvider).get(), container.read(sessionProvider).get(),
                          std::move(userId));
}

bool countryReportedFor(platform::ProviderContainer& container, const QString& userId) {
    return container.read(sessionPrefsProvider)->countryReported(userId);
}

QCoro::Task<> markCountryReportedFor(platform::ProviderContainer& container, QString userId) {
    return container.read(sessionPrefsProvider)->markCountryReported(std::move(userId));
}

std::optional<QString> parkedInvite(platform::ProviderContainer& container) {
    return container.read(pendingInviteProvider)->peek();
}

}  // namespace tobrix::auth

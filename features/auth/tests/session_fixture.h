/*
 * Sets up the session tests: JSON bodies in the service's form, a hook double that logs its steps,
 * and a fixture that wires a SessionController to memory stores, a loopback server and virtual
 * time. Session states and hook steps go into one list, events_, so a test can check their order
 * against each other. A test fills the stores and scripts server_, acts on controller_, then reads
 * takeEvents(). Calling recreate() in between stands for a restart, because the stores are kept
 * while the vault, client and controller are built anew.
 */
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "data/src/sync/session_hooks.h"
#include "features/auth/src/state/pending_invite.h"
#include "features/auth/src/state/session_controller.h"
#include "features/auth/src/state/session_prefs.h"
#include "features/auth/src/state/setup_marks.h"
#include "features/auth/src/state/token_vault.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

// Readable failures: texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tobrix::auth::testsupport {

// Notes every hook step into a shared event log; can make every step fail.
class RecordingHooks final : public data::SessionHooks {
  public:
    // The log is held by reference, so it must outlive this object.
    explicit RecordingHooks(QStringList& events) : events_(events) {}
    QCoro::Task<> pauseSync() override { return step("pauseSync"); }
    QCoro::Task<> resumeSync() override { return step("resumeSync"); }
    QCoro::Task<> clearQueryCache() override { return step("clearQueryCache"); }
    QCoro::Task<> clearOutbox() override { return step("clearOutbox"); }
    QCoro::Task<> clearPdfCache() override { return step("clearPdfCache"); }
    QCoro::Task<> unregisterPush() override { return step("unregisterPush"); }
    // The user's id becomes part of the entry, so for u1 the log reads "hook syncPdfSettings u1".
    QCoro::Task<> syncPdfSettings(api::AuthUser user) override {
        return step("syncPdfSettings " + user.id());
    }
    bool failing = false;

  private:
    // Logs the step before looking at failing, so a failed step shows in the log as well. As this
    // is a coroutine, the exception is kept in the task and reaches whoever awaits it.
    QCoro::Task<> step(QString name) {
        events_.append("hook " + name);
        if (failing) {
            throw std::runtime_error("hook failed");
        }
        co_return;
    }
    QStringList& events_;
};

// A user as the service sends it; onboardedAt present (null) unless told otherwise.
inline QByteArray userJson(const QString& id, const QString& extra = QString()) {
    // arg() fills each %1 with the id, so u1 gives the name "User u1".
    QString json =
        QStringLiteral(R"({"id":"%1","name":"User %1","email":"%1@example.com","role":"user","locale":"en",)"
                       R"("currencies":"EUR","theme":"system","hiddenNavItems":"","pdfBgKey":null,)"
                       R"("pdfPadTop":22,"pdfPadBottom":22,"hasPassword":true,"googleLinked":false)")
            .arg(id);
    // extra holds whole members without a leading comma and takes the place of the default
    // onboardedAt; passing just aiConsentAt gives a user with no onboardedAt at all. It is joined
    // after arg(), so percent signs in it stay as they are.
    json += extra.isEmpty() ? QStringLiteral(R"(,"onboardedAt":null)") : QStringLiteral(",") + extra;
    return (json + QStringLiteral("}")).toUtf8();
}

// The text ends open after "user":, the user object is joined on, and the last brace closes the
// whole.
inline QByteArray sessionJson(const QString& access, const QString& refresh, const QString& userId) {
    return QStringLiteral(R"({"accessToken":"%1","refreshToken":"%2","expiresIn":900,"role":"user","user":)")
               .arg(access, refresh)
               .toUtf8() +
           userJson(userId) + "}";
}

inline api::AuthUser user(const QString& id) {
    return api::AuthUser::fromJson(*core::parseJson(userJson(id)));
}

// The session's collaborators over memory stores, a virtual clock and a scripted service. A
// controller made again over the same stores is the next run of the program.
class SessionFixture : public ::testing::Test {
  protected:
    SessionFixture() { recreate(); }

    // A new run: new vault, client, controller; the stores stay.
    void recreate() {
        // Users go before what they were given by reference: the controller, then the API, then
        // the client, and after them the vault is replaced.
        controller_.reset();
        api_.reset();
        client_.reset();
        vault_ = std::make_unique<TokenVault>(*secure_);
        client_ = std::make_unique<api::ApiClient>(api::ApiConfig{server_.origin()}, *vault_, time_);
        api_ = std::make_unique<api::TobrixApi>(*client_);
        sessionPrefs_ = std::make_unique<SessionPrefs>(*prefs_);
        marks_ = std::make_unique<SetupMarksController>(*prefs_);
        invite_ = std::make_unique<PendingInvite>(*prefs_);
        // The lambdas read region_ and language_ when called, so a test can change either without
        // another recreate().
        controller_ = std::make_unique<SessionController>(SessionController::Dependencies{
            *api_, *vault_, *sessionPrefs_, hooks_, time_, [this] { return region_; }, *marks_, *invite_,
            [this] { return language_; }});
        sessionEvents_ = controller_->sessionChanges(
            controller_.get(), [this](const api::SessionState& s) { events_.append(describeSession(s)); });
        // Drops the log of the run before, so the new run starts with an empty one.
        events_.clear();
    }

    // Empty stores, as on a new device; recreate() afterwards.
    void resetStores() {
        // The controller goes before the stores beneath it. The vault and the preference objects
        // stay tied to the old stores until recreate(), so storeCachedUser() has to wait for that
        // call.
        controller_.reset();
        secure_ = std::make_unique<platform::MemorySecureStorage>();
        prefs_ = std::make_unique<platform::MemoryPreferencesStore>();
    }
    void storeTokens(const QString& access, const QString& refresh) {
        // Written straight to the store, past the vault, as if an earlier run had left the pair
        // there.
        secure_->setItem(kAccessTokenKey, access);
        secure_->setItem(kRefreshTokenKey, refresh);
    }
    void storeCachedUser(const QString& id) { test::runTask(sessionPrefs_->saveUser(user(id))); }

    // The session states and hook steps since the last call.
    QStringList takeEvents() {
        QStringList taken = events_;
        events_.clear();
        return taken;
    }
    QStringList statesIn(const QStringList& events) const {
        QStringList states;
        for (const QString& e : events) {
            // Relies on describeSession() texts starting this way, while hook entries start with
            // "hook ".
            if (e.startsWith("SessionState")) {
                states.append(e);
            }
        }
        return states;
    }
    // Lets the background steps after a change (country, setup, PDF) run.
    void settle() {
        // The condition never holds, so the wait lasts its full 50 ms.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    test::LoopbackHttpServer server_;
    test::VirtualTime time_;
    // Both stores are filled at declaration because the constructor body calls recreate(), which
    // dereferences them.
    std::unique_ptr<platform::MemorySecureStorage> secure_ =
        std::make_unique<platform::MemorySecureStorage>();
    std::unique_ptr<platform::MemoryPreferencesStore> prefs_ =
        std::make_unique<platform::MemoryPreferencesStore>();
    QStringList events_;
    // Has to be declared after events_, which it refers to.
    RecordingHooks hooks_{events_};
    std::optional<QString> region_;
    QString language_ = QStringLiteral("en");
    std::unique_ptr<TokenVault> vault_;
    std::unique_ptr<api::ApiClient> client_;
    std::unique_ptr<api::TobrixApi> api_;
    std::unique_ptr<SessionPrefs> sessionPrefs_;
    std::unique_ptr<SetupMarksController> marks_;
    std::unique_ptr<PendingInvite> invite_;
    std::unique_ptr<SessionController> controller_;
    // Declared last, so the subscription is dropped before the controller it listens to.
    platform::Subscription sessionEvents_;
};

}  // namespace tobrix::auth::testsupport

#pragma once

#include <QString>
#include <memory>

#include "api/src/api_client.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "testing/run_task.h"

namespace tobrix::data::testsupport {

// A person registered on the stand-in server, with a client of their own.
struct ServerAccount {
    api::MemoryTokenStore tokens;
    std::unique_ptr<api::ApiClient> client;
    std::shared_ptr<api::TobrixApi> api;
    std::shared_ptr<const api::AuthUser> user;
    QString id;
};

// Registers `name` as "<name in lower case>@example.org" and keeps the session's tokens.
inline std::unique_ptr<ServerAccount> signUp(const QString& origin, const QString& name) {
    auto account = std::make_unique<ServerAccount>();
    account->client = std::make_unique<api::ApiClient>(api::ApiConfig{origin}, account->tokens);
    account->api = std::make_shared<api::TobrixApi>(*account->client);
    const auto session = test::runTask(account->api->registerAccount(
        api::RegisterInput({.name = name,
                            .email = name.toLower() + QStringLiteral("@example.org"),
                            .password = QStringLiteral("correct horse"),
                            .locale = QStringLiteral("en")})));
    test::runTask(account->tokens.setTokens(session.accessToken(), session.refreshToken()));
    account->user = std::make_shared<const api::AuthUser>(session.user());
    account->id = session.user().id();
    return account;
}

// A session that is signed in as one user for as long as it lives.
class SignedInSession final : public api::SessionSource {
  public:
    explicit SignedInSession(std::shared_ptr<const api::AuthUser> user) {
        state_.status = api::SessionStatus::authed;
        state_.user = std::move(user);
    }
    api::SessionState current() const override { return state_; }

  private:
    api::SessionState state_;
};

// Registers a new account on the stand-in server, stores its tokens and gives its user id.
inline QString registerAccount(api::ApiClient& client, api::TokenStore& tokens, const QString& email) {
    api::RequestOptions registration;
    registration.anonymous = true;
    core::Json body = core::Json::object();
    body["name"] = "Outbox Tester";
    body["email"] = email.toStdString();
    body["password"] = "long enough";
    body["locale"] = "en";
    registration.body = body;
    const core::Json session =
        test::runTask(client.request(QStringLiteral("POST"), QStringLiteral("/auth/register"), registration));
    test::runTask(tokens.setTokens(core::toQString(session.at("accessToken").get<std::string>()),
                                   core::toQString(session.at("refreshToken").get<std::string>())));
    return core::toQString(session.at("user").at("id").get<std::string>());
}

// The names of the groups the service holds, one entry per group (so a name created twice shows twice).
inline QStringList serverGroupNames(api::ApiClient& client) {
    const core::Json groups = test::runTask(client.request(QStringLiteral("GET"), QStringLiteral("/groups")));
    QStringList names;
    for (const auto& group : groups) {
        names << core::toQString(group.at("name").get<std::string>());
    }
    return names;
}

// The ids of the caller's groups, as the server lists them.
inline QStringList serverGroupIds(api::ApiClient& client) {
    const core::Json groups = test::runTask(client.request(QStringLiteral("GET"), QStringLiteral("/groups")));
    QStringList ids;
    for (const auto& group : groups) {
        ids << core::toQString(group.at("id").get<std::string>());
    }
    return ids;
}

}  // namespace tobrix::data::testsupport

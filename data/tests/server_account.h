#pragma once

#include <QString>

#include "api/src/api_client.h"
#include "api/src/token_store.h"
#include "testing/run_task.h"

namespace tobrix::data::testsupport {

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

#pragma once

// A person signed in to the stand-in server through the app's own TobrixApi, with the few ledger
// steps the assistant's tests set up, and a tap on their event stream.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <optional>
#include <vector>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/uuid.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

namespace tobrix::server::testsupport {

// How a call failed: its code and HTTP status.
struct CallFailure {
    QString code;
    qint64 status = 0;
};

template <typename T>
std::optional<CallFailure> failureOf(QCoro::Task<T> task) {
    try {
        test::runTask(std::move(task));
    } catch (const api::ApiError& e) {
        return CallFailure{e.code(), e.status()};
    }
    return std::nullopt;
}

struct ApiPerson {
    ApiPerson(const test::ServerProcess& process, const QString& name, const QString& email)
        : client(std::make_unique<api::ApiClient>(api::ApiConfig{process.origin()}, store)),
          api(std::make_unique<api::TobrixApi>(*client)),
          name(name),
          email(email) {
        const auto session = test::runTask(api->registerAccount(
            api::RegisterInput({.name = name, .email = email, .password = "correct horse", .locale = "en"})));
        test::runTask(store.setTokens(session.accessToken(), session.refreshToken()));
        id = session.user().id();
    }

    // A creation as the outbox sends it; gives the id.
    QString create(const QString& path, const core::Json& body) {
        api::RequestOptions options;
        options.body = body;
        test::runTask(client->request(QStringLiteral("POST"), path, std::move(options)));
        return QString::fromStdString(body.at("id").get<std::string>());
    }

    void befriend(const ApiPerson& other) {
        test::runTask(api->addFriend(api::AddFriendInput({.name = other.name, .email = other.email})));
    }
    // A person known by name only; gives their id.
    QString placeholder(const QString& personName) {
        const QString placeholderId = core::uuidV4();
        test::runTask(
            api->addFriend(api::AddFriendInput({.name = personName, .placeholderUserId = placeholderId})));
        return placeholderId;
    }
    QString group(const QString& groupName, const QString& currency, const std::vector<ApiPerson*>& members) {
        const QString groupId = create(
            QStringLiteral("/groups"),
            api::GroupCreate({.id = core::uuidV4(), .name = groupName, .currency = currency}).toJson());
        for (ApiPerson* other : members) {
            test::runTask(
                api->addGroupMember(groupId, api::AddGroupMemberInput({.memberUserId = other->id})));
        }
        return groupId;
    }
    QString wallet(const QString& walletName, const QString& currency) {
        return create(
            QStringLiteral("/wallets"),
            api::WalletCreate(
                {.id = core::uuidV4(), .name = walletName, .kind = "personal", .currency = currency})
                .toJson());
    }
    // An expense entered directly (not through the assistant), paid by this person, split evenly.
    QString expenseWith(const ApiPerson& other, qint64 amount) {
        const api::ExpenseCreate body(
            {.id = core::uuidV4(),
             .friendId = other.id,
             .description = "Direct",
             .amountCents = amount,
             .currency = "EUR",
             .paidById = id,
             .occurredAt = "2026-03-01T12:00:00.000Z",
             .splits = QList<api::SplitInput>{
                 api::SplitInput({.userId = id, .amountCents = amount / 2}),
                 api::SplitInput({.userId = other.id, .amountCents = amount - amount / 2})}});
        return create(QStringLiteral("/expenses"), body.toJson());
    }
    // What `other` owes this person in the currency, as the friend screen shows it.
    qint64 netWith(const ApiPerson& other, const QString& currency) {
        const auto detail = test::runTask(api->friendDetail(other.id));
        for (const auto& b : detail.net().balances()) {
            if (b.currency() == currency) {
                return b.net();
            }
        }
        return detail.net().singleNet().value_or(0);
    }

    api::MemoryTokenStore store;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    QString name;
    QString email;
    QString id;
};

// The raw event stream of one person.
class EventTap {
  public:
    explicit EventTap(api::ApiClient& client) {
        QNetworkRequest request(client.config.stream());
        for (const auto& [key, value] : client.authHeaders()) {
            request.setRawHeader(key.toUtf8(), value.toUtf8());
        }
        request.setRawHeader("Accept", "text/event-stream");
        reply_ = client.network().get(request);
        QObject::connect(reply_, &QNetworkReply::readyRead, reply_, [this] { buffer_ += reply_->readAll(); });
        wait([this] { return buffer_.contains(": connected"); });
    }
    ~EventTap() {
        reply_->abort();
        delete reply_;
    }
    EventTap(const EventTap&) = delete;
    EventTap& operator=(const EventTap&) = delete;

    // Whether an event of this type arrives within half a minute.
    bool waitFor(const QString& type) {
        const QByteArray needle = "\"type\":\"" + type.toUtf8() + "\"";
        return wait([&] { return buffer_.contains(needle); });
    }

  private:
    template <class Done>
    bool wait(Done done) {
        QDeadlineTimer deadline(30000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return done();
    }

    QNetworkReply* reply_ = nullptr;
    QByteArray buffer_;
};

}  // namespace tobrix::server::testsupport

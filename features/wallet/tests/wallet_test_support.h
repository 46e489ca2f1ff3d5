/*
 * Builds wallet records for tests, with defaults so that a test names only the fields it is about.
 * A TxSpec goes through tx() to become an API transaction, and walletDetail() places such
 * transactions and the results of member() into one wallet. The time helpers depend on each other
 * through the process-wide TZ setting: local() builds a moment in whatever zone is in force. A
 * ScopedZone must therefore be created before such a moment is used and stay alive until the
 * checks are done.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "api/src/dto/wallets_records.h"

namespace tobrix::wallet::testing_support {

// Sets TZ for one scope and restores the previous zone.
class ScopedZone {
  public:
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once setenv runs. tzset makes the C library take up the new zone.
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        // A zone that was not set before is removed again, so later tests find the environment as
        // it was.
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // A copy would restore the zone a second time, possibly in the middle of another scope.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

  private:
    std::optional<std::string> old_;
};

// Designated initialisers must follow the order of these fields, so moving a field breaks callers
// that name several.
struct TxSpec {
    QString id;
    QString direction = QStringLiteral("expense");
    qint64 cents = 0;
    QString currency = QStringLiteral("EUR");
    QString occurredAt = QStringLiteral("2025-03-03T12:00:00.000Z");
    std::optional<QString> userId = QStringLiteral("me");
    bool archived = false;
    std::optional<QString> note = std::nullopt;
    QString category = QStringLiteral("general");
};

inline api::WalletTx tx(const TxSpec& s) {
    return api::WalletTx({.id = s.id,
                          .userId = s.userId,
                          .direction = s.direction,
                          .amountCents = s.cents,
                          .currency = s.currency,
                          .category = s.category,
                          .note = s.note,
                          .occurredAt = s.occurredAt,
                          .archived = s.archived});
}

// The id also serves as name and real name, so a check on a shown name can look for the id.
inline api::WalletMember member(const QString& id, bool owner, bool you, bool archived = false) {
    return api::WalletMember({.userId = id,
                              .name = id,
                              .realName = id,
                              .customName = std::nullopt,
                              .email = QString(),
                              .image = std::nullopt,
                              .isOwner = owner,
                              .isYou = you,
                              .archived = archived});
}

// The balance, income and expense sums stay 0 whatever transactions are passed in; they are not
// added up here.
inline api::WalletDetail walletDetail(QList<api::WalletTx> txs,
                                      const QString& kind = QStringLiteral("personal"),
                                      const QString& currency = QStringLiteral("EUR"),
                                      const QString& viewScope = QStringLiteral("all"),
                                      QList<api::WalletMember> members = {},
                                      std::optional<qint64> target = std::nullopt) {
    return api::WalletDetail({.wallet = api::WalletInfo({.id = QStringLiteral("w1"),
                                                         .name = QStringLiteral("Home"),
                                                         .kind = kind,
                                                         .currency = currency,
                                                         .targetAmountCents = target,
                                                         .archived = false}),
                              .balanceCents = 0,
                              .incomeCents = 0,
                              .expenseCents = 0,
                              .members = std::move(members),
                              .pendingInvites = QList<api::PendingWalletInvite>(),
                              .viewScope = viewScope,
                              .transactions = std::move(txs)});
}

// A local wall-clock moment.
inline QDateTime local(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

}  // namespace tobrix::wallet::testing_support

#pragma once

// The one-time import of what the application's earlier generation kept on this device: device
// settings, letterhead settings, and the signed-in session with its paused creations.

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/src/util/json.h"
#include "data/src/outbox/outbox_request.h"

namespace tobrix::core {
class Clock;
class TimerFactory;
}  // namespace tobrix::core
namespace tobrix::platform {
class PreferencesStore;
class SecureStorage;
}  // namespace tobrix::platform
namespace tobrix::statement {
class LetterheadFileStore;
}

namespace tobrix::migration {

class LegacyRnStorage;
struct LegacySnapshot;

inline const QString kMigratedKey = QStringLiteral("migratedFromRn");
inline const QString kMigrationAttemptsKey = QStringLiteral("migratedFromRn.attempts");

enum class RnMigrationOutcome { alreadyDone, retryLater, nothingFound, migrated };

QString toString(RnMigrationOutcome outcome);

struct RnMigrationReport {
    RnMigrationOutcome outcome = RnMigrationOutcome::alreadyDone;
    bool session = false;
    int queued = 0;

    // "RnMigrationReport(migrated, session: true, queued: 2)"
    QString toString() const;
    bool operator==(const RnMigrationReport&) const = default;
};

using ImportedCreates = std::vector<std::pair<data::OutboxRequest, QDateTime>>;

class RnMigration {
  public:
    // Appends the creations for one owner; bootstrap hands it to the outbox's import.
    using ImportQueue = std::function<QCoro::Task<>(QString owner, ImportedCreates creates)>;
    static constexpr qint64 kReadLimitMs = 3000;
    static constexpr int kMaxAttempts = 3;

    struct Dependencies {
        std::shared_ptr<LegacyRnStorage> storage;
        platform::PreferencesStore& prefs;
        platform::SecureStorage& secureStore;
        statement::LetterheadFileStore& letterheads;
        ImportQueue importQueue;
        const core::Clock& clock;
        core::TimerFactory& timers;
        qint64 readLimitMs = kReadLimitMs;
    };

    explicit RnMigration(Dependencies deps) : deps_(std::move(deps)) {}

    // Never fails: a failed try counts as one attempt and reports retryLater.
    QCoro::Task<RnMigrationReport> run();

  private:
    QCoro::Task<RnMigrationReport> tryOnce();
    QCoro::Task<RnMigrationReport> tryAgainLater();
    QCoro::Task<> finish();
    QCoro::Task<std::optional<LegacySnapshot>> readSnapshot();
    QCoro::Task<> importDeviceSettings(QMap<QString, QString> values);
    QCoro::Task<> importLetterhead(QMap<QString, QString> values, std::optional<QString> letterhead);
    // (session, queued); session none when the tokens could not be written and were removed.
    QCoro::Task<std::pair<std::optional<bool>, int>> importSession(LegacySnapshot snapshot);
    QCoro::Task<bool> hasOwnSession();
    QCoro::Task<> forgetPartialSession();
    // Stores the value under the key when it passes and the key is free; true when it did.
    QCoro::Task<bool> copy(QString key, std::optional<QString> value, bool passes);
    int attempts() const;

    Dependencies deps_;
};

// The secure-store and key-value keys the import reads.
QStringList rnSecureKeys();
QStringList rnStorageKeys();

// The paused creations in the earlier query client's persisted state, with their creation time
// (now when the state does not say).
ImportedCreates rnPausedCreates(const QString& text, const QDateTime& now);

// The request of one paused creation; none when its variables lack what the request needs. A
// friend without "placeholderUserId" gets an id derived from `mutation` (or from the variables
// when none is given), the same at every import.
std::optional<data::OutboxRequest> rnOutboxRequest(data::OutboxOp op, const core::Json& variables,
                                                   const core::Json& mutation = core::Json());

}  // namespace tobrix::migration

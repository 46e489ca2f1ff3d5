#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "platform/channel/method_channel.h"

namespace tobrix::data {

inline const QString kExcludeFromBackupMethod = QStringLiteral("excludeFromBackup");

// The database file and the files SQLite keeps beside it: path, "-wal", "-shm", "-journal".
QStringList backupExcludedPaths(const QString& path);

// Asks the host to keep those files out of the system's backups. Never fails: a host without a
// handler, a refusal or an answer of another type changes nothing for the caller.
QCoro::Task<> excludeDatabaseFromBackup(platform::HostChannels& channels, QString path);

}  // namespace tobrix::data

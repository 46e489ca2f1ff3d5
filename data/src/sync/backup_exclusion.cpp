/*
 * Lists the files of a database and asks the host over a method channel to leave them out of
 * backups.
 */
#include "data/src/sync/backup_exclusion.h"

namespace tobrix::data {

QStringList backupExcludedPaths(const QString& path) {
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
            path + QStringLiteral("-journal")};
}

QCoro::Task<> excludeDatabaseFromBackup(platform::HostChannels& channels, QString path) {
    const platform::ChannelValue argument(backupExcludedPaths(path));
    // Covers both the call and the wait for it, so a failure of either ends here.
    try {
        // The answer, the number of files marked, is not needed.
        auto call = channels.invoke(platform::kBackupChannel, kExcludeFromBackupMethod, argument);
        co_await std::move(call);
    } catch (...) {
    }
}

}  // namespace tobrix::data

/*
 * Turns qtkeychain's signal-driven jobs into coroutines. Each operation creates a job in its own
 * coroutine frame, sets it up with configure(), waits in run() until finished has fired, and only
 * then reads the job's error code. The outcome goes to reportAnswered() or reportUnavailable()
 * before the coroutine returns or throws, so unavailable() is current by the time the caller goes
 * on.
 */
#include "platform/securestore/secure_storage_adapter.h"

#include <qt6keychain/keychain.h>

#include "core/src/util/async.h"

namespace tobrix::platform {
namespace {

void configure(QKeychain::Job& job, const QString& key) {
    // The job is a local of the calling coroutine, and its error and text are read after finished,
    // so it must not delete itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
}

// Connects and starts; a plain function, since g++ 12 miscompiles lambdas made in coroutines.
void startJob(QKeychain::Job& job, core::Wakeup& done) {
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&done] { done.notify(); });
    job.start();
}

// Starts the job and resumes once it has finished. The job reports asynchronously, so the
// connection is in place before anything can arrive.
QCoro::Task<> run(QKeychain::Job& job) {
    core::Wakeup done;
    startJob(job, done);
    co_await done.wait();
}

QString describe(const QKeychain::Job& job) {
    const QString detail = job.errorString();
    return detail.isEmpty() ? QStringLiteral("the credential store failed (code %1)").arg(int(job.error()))
                            : detail;
}

}  // namespace

QCoro::Task<std::optional<QString>> SecureStorageAdapter::read(QString key) {
    QKeychain::ReadPasswordJob job(service_);
    configure(job, key);
    co_await run(job);
    // A missing entry still proves that the store answered, so it clears unavailable() and is not
    // an error.
    if (job.error() == QKeychain::EntryNotFound) {
        reportAnswered();
        co_return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        const QString reason = describe(job);
        reportUnavailable(reason);
        throw SecureStorageError(reason);
    }
    reportAnswered();
    co_return job.textData();
}

QCoro::Task<> SecureStorageAdapter::write(QString key, QString value) {
    QKeychain::WritePasswordJob job(service_);
    configure(job, key);
    job.setTextData(value);
    co_await run(job);
    if (job.error() != QKeychain::NoError) {
        const QString reason = describe(job);
        reportUnavailable(reason);
        throw SecureStorageError(reason);
    }
    reportAnswered();
}

QCoro::Task<> SecureStorageAdapter::remove(QString key) {
    QKeychain::DeletePasswordJob job(service_);
    configure(job, key);
    co_await run(job);
    // EntryNotFound passes as success here, whereas write() takes any code but NoError as a
    // failure.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        const QString reason = describe(job);
        reportUnavailable(reason);
        throw SecureStorageError(reason);
    }
    reportAnswered();
}

}  // namespace tobrix::platform

/*
 * Computes a file's SHA-256 away from the calling thread and builds the local name for a
 * downloaded update. hashFile runs in the thread pool and reports trouble as text in its result;
 * sha256OfFile awaits it and turns that text into an exception. updateFileName does no I/O and
 * works only from the version and the file entry.
 */
#include "platform/updater/update_files.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace tobrix::updater {
namespace {

struct HashResult {
    QString hex;
    QString error;
};

HashResult hashFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QString(), QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString()};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // One 64 KiB buffer keeps memory use flat for large files. A 100,000-byte file arrives as
    // 65,536 and then 34,464 bytes, and only the part just read is hashed.
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    while (true) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0) {
            return {QString(),
                    QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString()};
        }
        if (read == 0) {
            break;
        }
        hash.addData(QByteArrayView(chunk.constData(), read));
    }
    return {QString::fromLatin1(hash.result().toHex()), QString()};
}

// The lambda owns a copy of the path, because the job can outlive this call.
QFuture<HashResult> hashInWorker(const QString& path) {
    return QtConcurrent::run([path] { return hashFile(path); });
}

}  // namespace

QCoro::Task<QString> sha256OfFile(QString path) {
    const HashResult result = co_await hashInWorker(path);
    if (!result.error.isEmpty()) {
        throw std::runtime_error(result.error.toStdString());
    }
    co_return result.hex;
}

QString updateFileName(const UpdateFile& file, const QString& version) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    static const QRegularExpression extensionRule(QStringLiteral("^[a-z0-9]{1,5}$"));
    QString safeVersion = version;
    safeVersion.replace(unsafe, QStringLiteral("_"));

    const QStringList segments = QUrl(file.url).path().split(QLatin1Char('/'));
    const QString last = segments.isEmpty() ? QString() : segments.last();
    QString extension;
    // The query is already gone, so app.tar.gz?x=1 gives gz. AppImage is lowered to appimage,
    // whose eight letters break the rule, and falls through to the platform's default.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString candidate = last.mid(dot + 1).toLower();
        if (extensionRule.match(candidate).hasMatch()) {
            extension = candidate;
        }
    }
    if (extension.isEmpty()) {
        extension = file.platform == QStringLiteral("windows")   ? QStringLiteral("exe")
                    : file.platform == QStringLiteral("android") ? QStringLiteral("apk")
                                                                 : QStringLiteral("zip");
    }
    return QStringLiteral("TobrixWallet-") + safeVersion + QLatin1Char('-') + file.platform +
           QLatin1Char('.') + extension;
}

}  // namespace tobrix::updater

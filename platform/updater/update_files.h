#pragma once

#include <QCoroTask>
#include <QString>

#include "platform/updater/release_manifest.h"

namespace tobrix::updater {

// The SHA-256 of the file as 64 lower-case hexadecimal digits, read in chunks on a worker thread.
// Fails when the file cannot be read.
QCoro::Task<QString> sha256OfFile(QString path);

// "TobrixWallet-<version>-<platform>.<extension>": the version with characters other than
// letters, digits, ".", "_" and "-" replaced by "_"; the extension from the URL's last segment
// when it is 1-5 lower-case letters or digits, else by platform (exe, apk, zip).
QString updateFileName(const UpdateFile& file, const QString& version);

}  // namespace tobrix::updater

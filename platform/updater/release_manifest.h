#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include "core/src/util/json.h"

namespace tobrix::updater {

// One downloadable release file of a platform.
struct UpdateFile {
    QString platform;  // "android", "windows" or "macos"
    QString url;       // https with a host
    QString sha256;    // 64 lower-case hexadecimal digits
    std::optional<QString> signature;

    bool operator==(const UpdateFile&) const = default;
};

using StringMap = QMap<QString, QString>;

// The release manifest as received. Wrongly typed or missing keys never fail the reader: they
// only leave a field absent or a map entry out.
class ReleaseManifest {
  public:
    // Null for text that is not JSON, or JSON that is not an object.
    static std::optional<ReleaseManifest> tryParseBody(const QByteArray& text);
    static std::optional<ReleaseManifest> tryParse(const core::Json& value);

    // The whole decoded object, every key included: the trust check reads it as it came.
    const core::Json& raw() const { return *raw_; }

    std::optional<QString> appName;
    std::optional<QString> latestVersion;
    std::optional<QString> minRequiredVersion;
    StringMap releaseNotes;
    StringMap downloadUrls;
    StringMap sha256Checksums;
    StringMap signatures;
    StringMap sizeBytes;
    StringMap storeUrls;
    std::optional<QString> kid;
    std::optional<QString> unsignedReason;

    // The file of a platform id, when its URL is https with a host and its checksum 64 hex digits.
    std::optional<UpdateFile> fileFor(const QString& platformId) const;
    // The store page of a store key ("ios", "android_play"): an "itms-apps" link or an https one.
    std::optional<QString> storeUrl(const QString& storeKey) const;

  private:
    std::shared_ptr<const core::Json> raw_;
};

// Three numeric parts of one to six digits and an optional "-" pre-release part.
bool isReleaseVersion(const QString& text);

// Negative when a is older than b, zero when equal, positive when newer. Throws FormatError
// "not a version" (source: the first argument that breaks the rule).
int compareVersions(const QString& a, const QString& b);

}  // namespace tobrix::updater

/*
 * Turns release JSON into typed fields, picks the file or store link for a platform, and orders
 * version texts. Reading checks only the JSON types; URLs and checksums are judged later, when a
 * file or link is asked for, so one bad entry does not spoil the others. The decoded object is
 * kept beside the fields, since a signature covers members that have no field here. No signature
 * is checked in this code.
 */
#include "platform/updater/release_manifest.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "platform/updater/format_error.h"

namespace tobrix::updater {
namespace {

// A value of another type reads like a missing key, while an empty string still counts as present.
std::optional<QString> stringField(const core::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return core::toQString(it->get_ref<const std::string&>());
}

// Entries are judged one by one: {"windows":"10","macos":10} keeps only "windows", because the
// number is not converted.
StringMap stringMapField(const core::Json& object, const char* key) {
    StringMap out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) {
        return out;
    }
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        if (entry->is_string()) {
            out.insert(core::toQString(entry.key()), core::toQString(entry->get_ref<const std::string&>()));
        }
    }
    return out;
}

// Strict mode rejects malformed text instead of repairing it. A missing map entry arrives as an
// empty string and fails here too, as it has no scheme.
bool isHttpsWithHost(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Groups 1 to 3 are the numbers, group 4 the pre-release part without its "-", empty when absent.
// "1.2" and "v1.2.3" do not match.
const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,6})\\.(\\d{1,6})\\.(\\d{1,6})(?:-([0-9A-Za-z.-]+))?$"));
    return pattern;
}

bool allDigits(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Digit strings of any length, compared as integers without overflow.
int compareDigits(const QString& a, QString b) {
    // Leading zeros go but the last digit stays, so "007" becomes "7" and "000" becomes "0".
    auto strip = [](const QString& s) {
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == QLatin1Char('0')) {
            ++i;
        }
        return s.mid(i);
    };
    const QString x = strip(a);
    const QString y = strip(b);
    // Without leading zeros the longer number is the larger one; at equal length, text order is
    // numeric order.
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    return x.compare(y);
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

}  // namespace

std::optional<ReleaseManifest> ReleaseManifest::tryParseBody(const QByteArray& text) {
    const auto json = core::parseJson(text);
    if (!json) {
        return std::nullopt;
    }
    return tryParse(*json);
}

std::optional<ReleaseManifest> ReleaseManifest::tryParse(const core::Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    ReleaseManifest m;
    // Copies of a manifest share this one constant object. raw() dereferences the pointer, so it
    // needs a manifest that came from here.
    m.raw_ = std::make_shared<const core::Json>(value);
    m.appName = stringField(value, "app_name");
    m.latestVersion = stringField(value, "latest_version");
    m.minRequiredVersion = stringField(value, "min_required_version");
    m.releaseNotes = stringMapField(value, "release_notes");
    m.downloadUrls = stringMapField(value, "download_urls");
    m.sha256Checksums = stringMapField(value, "sha256_checksum");
    m.signatures = stringMapField(value, "signatures");
    m.sizeBytes = stringMapField(value, "size_bytes");
    m.storeUrls = stringMapField(value, "store_urls");
    m.kid = stringField(value, "kid");
    m.unsignedReason = stringField(value, "unsigned_reason");
    return m;
}

// Two kinds of key are in play: the URL is stored under a file key such as "windows_exe", the
// checksum and signature under the platform id "windows".
std::optional<UpdateFile> ReleaseManifest::fileFor(const QString& platformId) const {
    QString fileKey;
    if (platformId == QLatin1String("android")) {
        fileKey = QStringLiteral("android_apk");
    } else if (platformId == QLatin1String("windows")) {
        fileKey = QStringLiteral("windows_exe");
    } else if (platformId == QLatin1String("macos")) {
        fileKey = QStringLiteral("macos_zip");
    } else {
        return std::nullopt;
    }
    const QString url = downloadUrls.value(fileKey);
    if (!isHttpsWithHost(url)) {
        return std::nullopt;
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString checksum = sha256Checksums.value(platformId);
    if (!hex.match(checksum).hasMatch()) {
        return std::nullopt;
    }
    UpdateFile file{platformId, url, checksum.toLower(), std::nullopt};
    // A missing signature does not withhold the file; verifyFileSignatureNow answers false for it.
    if (const auto it = signatures.constFind(platformId); it != signatures.constEnd()) {
        file.signature = *it;
    }
    return file;
}

std::optional<QString> ReleaseManifest::storeUrl(const QString& storeKey) const {
    const QString text = storeUrls.value(storeKey);
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("itms-apps")) {
        return text;
    }
    if (isHttpsWithHost(text)) {
        return text;
    }
    return std::nullopt;
}

bool isReleaseVersion(const QString& text) {
    return versionPattern().match(text).hasMatch();
}

int compareVersions(const QString& a, const QString& b) {
    const auto ma = versionPattern().match(a);
    if (!ma.hasMatch()) {
        throw FormatError(QStringLiteral("not a version"), a);
    }
    const auto mb = versionPattern().match(b);
    if (!mb.hasMatch()) {
        throw FormatError(QStringLiteral("not a version"), b);
    }
    for (int part = 1; part <= 3; ++part) {
        if (const int c = compareDigits(ma.captured(part), mb.captured(part)); c != 0) {
            return sign(c);
        }
    }
    const QString preA = ma.captured(4);
    const QString preB = mb.captured(4);
    // At equal numbers a release is newer than its pre-releases: "1.5.0" against "1.5.0-rc.1"
    // gives 1. Two releases give 0.
    if (preA.isEmpty() || preB.isEmpty()) {
        return preA.isEmpty() == preB.isEmpty() ? 0 : (preA.isEmpty() ? 1 : -1);
    }
    const QStringList idsA = preA.split(QLatin1Char('.'));
    const QStringList idsB = preB.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < idsA.size() && i < idsB.size(); ++i) {
        const QString& x = idsA[i];
        const QString& y = idsB[i];
        // Numeric parts compare by value, so "rc.2" is older than "rc.10", though as text "10"
        // sorts before "2". If either part has a non-digit, both compare as text.
        if (allDigits(x) && allDigits(y)) {
            if (const int c = compareDigits(x, y); c != 0) {
                return sign(c);
            }
        } else if (x != y) {
            // QString compares UTF-16 code units.
            return sign(QString::compare(x, y, Qt::CaseSensitive));
        }
    }
    // All shared parts are equal here, so the longer list is newer: "rc" comes before "rc.1".
    if (idsA.size() != idsB.size()) {
        return idsA.size() < idsB.size() ? -1 : 1;
    }
    return 0;
}

}  // namespace tobrix::updater

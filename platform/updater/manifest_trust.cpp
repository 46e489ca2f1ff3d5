/*
 * Checks Ed25519 signatures on release manifests and on the checksums of release files. Key texts
 * become 32-byte keys filed under an id computed from the key itself, and a kid can narrow the
 * search to one of them. A manifest is rewritten as canonical JSON without its signature member,
 * and those bytes go to the same verifier that checks a file's checksum text. Malformed signature
 * texts, wrong key lengths and a libsodium that does not start end as a failed check, not as an
 * exception.
 */
#include "platform/updater/manifest_trust.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

#include "platform/updater/canonical_json.h"
#include "platform/updater/format_error.h"
#include "tobrix/build_config.h"

namespace tobrix::updater {
namespace {

// DER SubjectPublicKeyInfo of an Ed25519 key, up to the key bytes.
const QByteArray& spkiPrefix() {
    static const QByteArray prefix = QByteArray::fromHex("302a300506032b6570032100");
    return prefix;
}

// sodium_init gives 0 on the first start, 1 when already started and -1 on failure, hence the test
// for >= 0. The static keeps the first result, so a failed start is not retried and later calls
// throw again.
void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("libsodium could not start");
    }
}

bool verifiesWith(const QByteArray& key, const QByteArray& signature, const QByteArray& message) {
    try {
        ensureSodium();
        // libsodium reads fixed lengths, 32 and 64 bytes, from the bare pointers; a shorter array
        // would be read past its end.
        if (key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) {
            return false;
        }
        return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                           reinterpret_cast<const unsigned char*>(message.constData()),
                                           static_cast<unsigned long long>(message.size()),
                                           reinterpret_cast<const unsigned char*>(key.constData())) == 0;
    } catch (...) {
        return false;
    }
}

// An empty key list gives false, so without keys nothing verifies.
bool anyVerifies(const std::vector<QByteArray>& keys, const QByteArray& signature,
                 const QByteArray& message) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const QByteArray& key) { return verifiesWith(key, signature, message); });
}

}  // namespace

TrustedKeys TrustedKeys::bundled() {
    return fromSpki(QString::fromUtf8(build::kUpdateKeys).split(QLatin1Char(';'), Qt::SkipEmptyParts));
}

TrustedKeys TrustedKeys::fromSpki(const QStringList& texts) {
    TrustedKeys keys;
    for (const QString& text : texts) {
        const auto raw = ed25519RawKey(text);
        if (!raw) {
            continue;
        }
        // The id comes from the key bytes, so the raw and the SubjectPublicKeyInfo text of one key
        // share an entry, which keeps its first place.
        const QString id = keyIdOf(*raw);
        auto it = std::find_if(keys.byId_.begin(), keys.byId_.end(),
                               [&](const Entry& entry) { return entry.first == id; });
        if (it != keys.byId_.end()) {
            it->second = *raw;
        } else {
            keys.byId_.emplace_back(id, *raw);
        }
    }
    return keys;
}

// A kid that matches no entry is no refusal: the search falls through to the full list. A kid that
// does match shuts the other keys out, even if one of them made the signature.
std::vector<QByteArray> TrustedKeys::candidates(const std::optional<QString>& kid) const {
    if (kid) {
        for (const auto& [id, key] : byId_) {
            if (id == *kid) {
                return {key};
            }
        }
    }
    std::vector<QByteArray> all;
    all.reserve(byId_.size());
    for (const auto& entry : byId_) {
        all.push_back(entry.second);
    }
    return all;
}

QString manifestTrustName(ManifestTrust trust) {
    switch (trust) {
        case ManifestTrust::verified:
            return QStringLiteral("verified");
        case ManifestTrust::unsignedManifest:
            return QStringLiteral("unsigned");
        case ManifestTrust::invalid:
            break;
    }
    return QStringLiteral("invalid");
}

std::optional<QByteArray> ed25519RawKey(const QString& text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const QByteArray& bytes = *decoded;
    if (bytes.size() == 32) {
        return bytes;
    }
    // 12 prefix bytes and 32 key bytes make 44; mid(12) leaves the key.
    if (bytes.size() == 44 && bytes.startsWith(spkiPrefix())) {
        return bytes.mid(12);
    }
    return std::nullopt;
}

std::optional<QByteArray> decodeSignature(const QString& text) {
    QString s = text.trimmed();
    // Both Base64 alphabets are folded into the URL one, then "=" is dropped and rebuilt up to a
    // multiple of four: 64 bytes take 86 characters, so two "=" bring them to 88.
    s.replace(QLatin1Char('+'), QLatin1Char('-'));
    s.replace(QLatin1Char('/'), QLatin1Char('_'));
    s.remove(QLatin1Char('='));
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (s.isEmpty() || !alphabet.match(s).hasMatch()) {
        return std::nullopt;
    }
    while (s.size() % 4 != 0) {
        s += QLatin1Char('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        s.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).size() != 64) {
        return std::nullopt;
    }
    return *decoded;
}

QString spkiKeyText(const QByteArray& rawKey) {
    return QString::fromLatin1((spkiPrefix() + rawKey).toBase64());
}

QString keyIdOf(const QByteArray& rawKey) {
    const QByteArray digest = QCryptographicHash::hash(spkiPrefix() + rawKey, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

QString signatureText(const QByteArray& signature) {
    return QString::fromLatin1(
        signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::string manifestMessage(const core::Json& raw) {
    // The erase works on a copy, so the caller's object keeps its signature. The other members
    // stay in, kid and unknown ones too, so changing one changes the signed bytes.
    core::Json copy = raw;
    if (copy.is_object()) {
        copy.erase("manifest_sig");
    }
    return canonicalJson(copy);
}

ManifestTrust verifyManifestNow(const core::Json& raw, const TrustedKeys& keys) {
    const auto it = raw.find("manifest_sig");
    // Missing, null and blank mean unsigned. Other unusable values are invalid, so a damaged
    // signature is not mistaken for none.
    if (it == raw.end() || it->is_null() ||
        (it->is_string() && core::toQString(it->get_ref<const std::string&>()).trimmed().isEmpty())) {
        return ManifestTrust::unsignedManifest;
    }
    if (!it->is_string()) {
        return ManifestTrust::invalid;
    }
    const QString sig = core::toQString(it->get_ref<const std::string&>());
    const QString prefix = QString::fromLatin1(kManifestSigPrefix);
    if (!sig.startsWith(prefix)) {
        return ManifestTrust::invalid;
    }
    const auto signature = decodeSignature(sig.mid(prefix.size()));
    if (!signature) {
        return ManifestTrust::invalid;
    }
    std::string message;
    try {
        message = manifestMessage(raw);
    } catch (const FormatError&) {
        return ManifestTrust::invalid;
    }
    std::optional<QString> kid;
    // A kid that is not a string is ignored for the key choice but remains part of the message.
    if (const auto k = raw.find("kid"); k != raw.end() && k->is_string()) {
        kid = core::toQString(k->get_ref<const std::string&>());
    }
    const QByteArray bytes(message.data(), static_cast<qsizetype>(message.size()));
    return anyVerifies(keys.candidates(kid), *signature, bytes) ? ManifestTrust::verified
                                                                : ManifestTrust::invalid;
}

bool verifyFileSignatureNow(const TrustedKeys& keys, const std::optional<QString>& kid, const QString& sha256,
                            const std::optional<QString>& signature) {
    if (!signature) {
        return false;
    }
    const auto bytes = decodeSignature(*signature);
    if (!bytes) {
        return false;
    }
    // The signed message is the checksum as lower-case hex text, not the raw digest or the file.
    // Matching the file against that checksum is left to the caller.
    return anyVerifies(keys.candidates(kid), *bytes, sha256.trimmed().toLower().toUtf8());
}

// Taken by value, the arguments live in the coroutine frame and do not depend on the caller's
// objects.
QCoro::Task<ManifestTrust> verifyManifest(core::Json raw, TrustedKeys keys) {
    co_return verifyManifestNow(raw, keys);
}

QCoro::Task<bool> verifyFileSignature(TrustedKeys keys, std::optional<QString> kid, QString sha256,
                                      std::optional<QString> signature) {
    co_return verifyFileSignatureNow(keys, kid, sha256, signature);
}

}  // namespace tobrix::updater

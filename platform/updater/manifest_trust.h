#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/src/util/json.h"

namespace tobrix::updater {

// The release keys a build trusts: key id to the 32 raw Ed25519 key bytes, in the order given.
class TrustedKeys {
  public:
    using Entry = std::pair<QString, QByteArray>;

    // The keys of the build setting.
    static TrustedKeys bundled();
    // Each text through ed25519RawKey; texts that give no key are skipped, a later text with
    // the same id replaces the earlier one.
    static TrustedKeys fromSpki(const QStringList& texts);

    const std::vector<Entry>& byId() const { return byId_; }
    bool isEmpty() const { return byId_.empty(); }

    // The key the kid names alone; otherwise every key, in order.
    std::vector<QByteArray> candidates(const std::optional<QString>& kid) const;

  private:
    std::vector<Entry> byId_;
};

enum class ManifestTrust { verified, unsignedManifest, invalid };
// "verified", "unsigned" or "invalid".
QString manifestTrustName(ManifestTrust trust);

inline constexpr const char* kManifestSigPrefix = "MFST1.";

// The 32 raw key bytes of a Base64 key text (raw or SubjectPublicKeyInfo form), or none.
std::optional<QByteArray> ed25519RawKey(const QString& text);
// The 64 bytes of a Base64url signature text ("+", "/" and "=" tolerated), or none.
std::optional<QByteArray> decodeSignature(const QString& text);

// Text forms the release tool writes with: the Base64 SubjectPublicKeyInfo of a raw key, its key
// id (first 16 hex digits of the SHA-256 of that form), and a signature as Base64url without "=".
QString spkiKeyText(const QByteArray& rawKey);
QString keyIdOf(const QByteArray& rawKey);
QString signatureText(const QByteArray& signature);

// The bytes a manifest signature covers: the canonical JSON of the object without
// "manifest_sig". Throws FormatError when the object has no canonical form.
std::string manifestMessage(const core::Json& raw);

ManifestTrust verifyManifestNow(const core::Json& raw, const TrustedKeys& keys);
bool verifyFileSignatureNow(const TrustedKeys& keys, const std::optional<QString>& kid, const QString& sha256,
                            const std::optional<QString>& signature);

// The checks as the service awaits them; neither fails.
QCoro::Task<ManifestTrust> verifyManifest(core::Json raw, TrustedKeys keys);
QCoro::Task<bool> verifyFileSignature(TrustedKeys keys, std::optional<QString> kid, QString sha256,
                                      std::optional<QString> signature);

}  // namespace tobrix::updater

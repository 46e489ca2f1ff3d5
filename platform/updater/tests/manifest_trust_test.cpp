/*
 * Checks which release manifests and file signatures the updater accepts. Each test makes new
 * Ed25519 keys, builds a TrustedKeys list from their text form where it needs one, and signs with
 * the secret half. The central table takes a correctly signed manifest, lets each case change it,
 * and compares the verdict: verified, unsigned or invalid. Other tests cover the pieces under it,
 * namely how keys and signatures are read from text, and the signature over a file's checksum.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <functional>

#include "platform/updater/manifest_trust.h"
#include "platform/updater/tests/release_keys.h"
#include "testing/run_task.h"

namespace tobrix::updater {
namespace {

using test::KeyPair;

core::Json baseManifest(const QString& kid) {
    return *core::parseJson(QByteArray(R"({"app_name":"tobrix-wallet","latest_version":"1.5.0",
        "release_notes":{"en":"Faster sync","ar":"\u0645\u0632\u0627\u0645\u0646\u0629"},"build_number":60,
        "download_urls":{"windows_exe":"https://dl.example.com/TobrixWallet-1.5.0.exe"},"kid":")") +
                            kid.toUtf8() + "\"}");
}

QByteArray messageOf(const core::Json& raw) {
    const std::string m = manifestMessage(raw);
    return QByteArray(m.data(), static_cast<qsizetype>(m.size()));
}

// The kid is already in the object when it is signed, so changing it later breaks the signature.
core::Json signedManifest(const KeyPair& key, const QString& kid) {
    core::Json raw = baseManifest(kid);
    raw["manifest_sig"] =
        (QLatin1String(kManifestSigPrefix) + signatureText(key.sign(messageOf(raw)))).toStdString();
    return raw;
}

TEST(TrustedKeys, ReadRawAndSpkiFormsAndSkipMalformedOnes) {
    KeyPair a;
    KeyPair b;
    const QByteArray foreignPrefix = QByteArray::fromHex("302a300506032b6571032100") + a.pk;  // Ed448 OID
    const TrustedKeys keys = TrustedKeys::fromSpki({
        QStringLiteral("  ") + QString::fromLatin1(a.pk.toBase64()) +
            QStringLiteral("\n"),  // raw, padded blanks
        spkiKeyText(b.pk),
        spkiKeyText(a.pk),  // same key again: one entry
        QString::fromLatin1(foreignPrefix.toBase64()),
        QString::fromLatin1(a.pk.left(31).toBase64()),
        QStringLiteral("not base64!"),
        QString(),
    });
    // Seven texts leave two keys, in order of first appearance. The repeated key, the foreign
    // prefix, the key cut to 31 bytes, the bad base64 and the empty text are dropped without
    // failing the whole list.
    ASSERT_EQ(keys.byId().size(), 2u);
    EXPECT_EQ(keys.byId()[0].first, a.id());
    EXPECT_EQ(keys.byId()[0].second, a.pk);
    EXPECT_EQ(keys.byId()[1].first, b.id());
    EXPECT_EQ(a.id().size(), 16);
    const QByteArray spki = QByteArray::fromHex("302a300506032b6570032100") + a.pk;
    // The id is the first 16 hex digits, or 8 bytes, of the SHA-256 over the 12-byte prefix plus
    // the raw key. A key given in raw form therefore gets the same id as in SPKI form.
    EXPECT_EQ(a.id(), QString::fromLatin1(
                          QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toHex().left(16)));

    EXPECT_EQ(keys.candidates(b.id()), std::vector<QByteArray>{b.pk});
    // An unknown or absent id does not reject anything by itself: all keys are offered, in list
    // order.
    EXPECT_EQ(keys.candidates(QStringLiteral("ffffffffffffffff")), (std::vector<QByteArray>{a.pk, b.pk}));
    EXPECT_EQ(keys.candidates(std::nullopt), (std::vector<QByteArray>{a.pk, b.pk}));
}

// Adding a key to the bundled list makes this test fail, so the two have to change together.
TEST(TrustedKeys, BundledListOfThisBuildIsEmpty) {
    EXPECT_TRUE(TrustedKeys::bundled().isEmpty());
}

TEST(DecodeSignature, TakesBase64urlAndTheStandardAlphabet) {
    QByteArray sig(64, '\0');
    for (int i = 0; i < 64; ++i) {
        // The values run from F8 to FF and wrap to 00 at i = 8. The first three bytes, F8 F9 FA,
        // begin with the bits 111110, which is 62: "+" in the standard alphabet and "-" in
        // base64url.
        sig[i] = static_cast<char>(0xF8 + i);  // makes "+", "/", "-" and "_" appear
    }
    const QString url = signatureText(sig);
    const QString standard = QString::fromLatin1(sig.toBase64());
    ASSERT_TRUE(standard.contains(QLatin1Char('+')) || standard.contains(QLatin1Char('/')));
    ASSERT_TRUE(standard.endsWith(QLatin1Char('=')));
    EXPECT_EQ(decodeSignature(url), sig);
    EXPECT_EQ(decodeSignature(standard), sig);
    EXPECT_EQ(decodeSignature(QStringLiteral("  ") + url + QStringLiteral("\t")), sig);
    EXPECT_FALSE(decodeSignature(signatureText(sig.left(63))).has_value());
    EXPECT_FALSE(decodeSignature(signatureText(sig + 'x')).has_value());
    EXPECT_FALSE(decodeSignature(QStringLiteral("===")).has_value());
    // Replaces one character and keeps the length, so only the alphabet can be the reason for the
    // refusal.
    EXPECT_FALSE(decodeSignature(url.left(40) + QStringLiteral("*") + url.mid(41)).has_value());
}

// The change runs after signing and gets the key so that a case can sign again. The name becomes
// part of the test name, so it may hold only letters, digits and underscores.
struct TrustCase {
    const char* name;
    std::function<void(core::Json&, const KeyPair&)> change;
    ManifestTrust expected;
};

class VerifyManifest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(VerifyManifest, JudgesTheSignedObject) {
    KeyPair key;
    KeyPair other;
    // The signing key stands second, so a check that looked only at the first key would fail.
    const TrustedKeys keys = TrustedKeys::fromSpki({spkiKeyText(other.pk), spkiKeyText(key.pk)});
    core::Json raw = signedManifest(key, key.id());
    GetParam().change(raw, key);
    EXPECT_EQ(tobrix::test::runTask(verifyManifest(raw, keys)), GetParam().expected);
}

QString sigOf(const core::Json& raw) {
    return QString::fromStdString(raw.at("manifest_sig").get<std::string>());
}

// A signature that is absent, null or only blanks counts as unsigned. One that is present but
// unusable, such as a number or a text with a leading blank, is invalid. After kid_changed the id
// is unknown and all keys are tried, but the signed message no longer matches.
INSTANTIATE_TEST_SUITE_P(
    Table, VerifyManifest,
    ::testing::Values(
        TrustCase{"as_signed", [](core::Json&, const KeyPair&) {}, ManifestTrust::verified},
        TrustCase{"members_reordered_and_reformatted",
                  [](core::Json& raw, const KeyPair&) {
                      core::Json reversed = core::Json::object();
                      for (auto it = raw.rbegin(); it != raw.rend(); ++it) {
                          reversed[it.key()] = it.value();
                      }
                      raw = *core::parseJson(QByteArray::fromStdString(reversed.dump(4)));
                  },
                  ManifestTrust::verified},
        TrustCase{"standard_base64_signature",
                  [](core::Json& raw, const KeyPair& key) {
                      const auto sig = decodeSignature(sigOf(raw).mid(6));
                      raw["manifest_sig"] = "MFST1." + sig->toBase64().toStdString();
                      (void)key;
                  },
                  ManifestTrust::verified},
        TrustCase{"kid_names_no_trusted_key",
                  [](core::Json& raw, const KeyPair& key) {
                      // The kid is part of the message, so the manifest has to be signed again;
                      // the key is then found by trying all of them. The old signature is still in
                      // the object at that moment, and the result is still verified, so the
                      // message does not depend on manifest_sig.
                      raw["kid"] = "ffffffffffffffff";
                      raw["manifest_sig"] =
                          (QStringLiteral("MFST1.") + signatureText(key.sign(messageOf(raw)))).toStdString();
                  },
                  ManifestTrust::verified},
        TrustCase{"no_signature", [](core::Json& raw, const KeyPair&) { raw.erase("manifest_sig"); },
                  ManifestTrust::unsignedManifest},
        TrustCase{"null_signature", [](core::Json& raw, const KeyPair&) { raw["manifest_sig"] = nullptr; },
                  ManifestTrust::unsignedManifest},
        TrustCase{"blank_signature", [](core::Json& raw, const KeyPair&) { raw["manifest_sig"] = "   "; },
                  ManifestTrust::unsignedManifest},
        TrustCase{"number_signature", [](core::Json& raw, const KeyPair&) { raw["manifest_sig"] = 5; },
                  ManifestTrust::invalid},
        TrustCase{
            "leading_blank",
            [](core::Json& raw, const KeyPair&) { raw["manifest_sig"] = " " + sigOf(raw).toStdString(); },
            ManifestTrust::invalid},
        TrustCase{"other_prefix",
                  [](core::Json& raw, const KeyPair&) {
                      raw["manifest_sig"] = "MFST2." + sigOf(raw).mid(6).toStdString();
                  },
                  ManifestTrust::invalid},
        TrustCase{"signature_63_bytes",
                  [](core::Json& raw, const KeyPair&) {
                      raw["manifest_sig"] = "MFST1." + signatureText(QByteArray(63, 'a')).toStdString();
                  },
                  ManifestTrust::invalid},
        TrustCase{"signature_65_bytes",
                  [](core::Json& raw, const KeyPair&) {
                      raw["manifest_sig"] = "MFST1." + signatureText(QByteArray(65, 'a')).toStdString();
                  },
                  ManifestTrust::invalid},
        TrustCase{"one_character_of_the_notes_changed",
                  [](core::Json& raw, const KeyPair&) { raw["release_notes"]["en"] = "Faster synd"; },
                  ManifestTrust::invalid},
        TrustCase{"member_added", [](core::Json& raw, const KeyPair&) { raw["channel"] = "beta"; },
                  ManifestTrust::invalid},
        TrustCase{"kid_changed", [](core::Json& raw, const KeyPair&) { raw["kid"] = "0000000000000000"; },
                  ManifestTrust::invalid},
        TrustCase{"fractional_member_signed_as_integer",
                  [](core::Json& raw, const KeyPair& key) {
                      // The signer saw 60; the received object says 60.0 and has no canonical form.
                      raw["manifest_sig"] =
                          (QStringLiteral("MFST1.") + signatureText(key.sign(messageOf(raw)))).toStdString();
                      raw["build_number"] = 60.0;
                  },
                  ManifestTrust::invalid},
        TrustCase{
            "signed_by_an_untrusted_key",
            [](core::Json& raw, const KeyPair&) {
                // The kid still names the trusted key, so naming it is not enough: the signature
                // has to come from it.
                KeyPair stranger;
                raw["manifest_sig"] =
                    (QStringLiteral("MFST1.") + signatureText(stranger.sign(messageOf(raw)))).toStdString();
            },
            ManifestTrust::invalid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerifyManifest, NothingIsTrustedWithoutKeys) {
    KeyPair key;
    core::Json raw = signedManifest(key, key.id());
    // With an empty key list even a correct signature is invalid, while a manifest without one is
    // still reported as unsigned.
    EXPECT_EQ(verifyManifestNow(raw, TrustedKeys()), ManifestTrust::invalid);
    raw.erase("manifest_sig");
    EXPECT_EQ(verifyManifestNow(raw, TrustedKeys()), ManifestTrust::unsignedManifest);
}

TEST(VerifyFileSignature, CoversTheLowerCaseChecksumText) {
    KeyPair key;
    const TrustedKeys keys = TrustedKeys::fromSpki({spkiKeyText(key.pk)});
    const QString sum = QStringLiteral("ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12");
    const QString sig = signatureText(key.sign(sum.toUtf8()));
    EXPECT_TRUE(tobrix::test::runTask(verifyFileSignature(keys, key.id(), sum, sig)));
    // The signature covers the 64 hex digits as text, not the 32 bytes they stand for. Blanks and
    // upper case are normalised before the check, so this spelling passes with the same signature.
    EXPECT_TRUE(verifyFileSignatureNow(keys, key.id(), QStringLiteral(" ") + sum.toUpper(), sig));
    EXPECT_TRUE(verifyFileSignatureNow(keys, std::nullopt, sum, sig));
    EXPECT_FALSE(verifyFileSignatureNow(keys, key.id(), sum, std::nullopt));
    EXPECT_FALSE(verifyFileSignatureNow(keys, key.id(), sum, QStringLiteral("short")));
    QString other = sum;
    other[0] = QLatin1Char('c');
    EXPECT_FALSE(verifyFileSignatureNow(keys, key.id(), other, sig));
    EXPECT_FALSE(verifyFileSignatureNow(TrustedKeys(), key.id(), sum, sig));
}

}  // namespace
}  // namespace tobrix::updater

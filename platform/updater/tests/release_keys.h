/*
 * Makes throwaway Ed25519 keys with libsodium and signs messages and whole manifests with them for
 * the updater tests. The key's id and a trust list holding only that key come from the same public
 * half, so what it signs can be checked against it.
 */
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <QByteArray>
#include <QString>

#include "core/src/util/json.h"
#include "platform/updater/manifest_trust.h"

namespace tobrix::updater::test {

// An Ed25519 key pair made by libsodium for one test.
struct KeyPair {
    QByteArray pk = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sk = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    KeyPair() {
        // sodium_init gives 1 when the library was already set up, so only a negative result is a
        // failure.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                            reinterpret_cast<unsigned char*>(sk.data()));
    }
    QByteArray sign(const QByteArray& message) const {
        QByteArray sig(crypto_sign_BYTES, '\0');
        // The length output is not needed: a detached signature fills crypto_sign_BYTES.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(sk.constData()));
        return sig;
    }
    QString id() const { return keyIdOf(pk); }
    TrustedKeys trusted() const { return TrustedKeys::fromSpki({spkiKeyText(pk)}); }

    // The object with "kid" and a fresh "manifest_sig".
    core::Json signManifest(core::Json raw) const {
        // The kid goes in before the message is built, because the signature covers it.
        raw["kid"] = id().toStdString();
        raw.erase("manifest_sig");
        const std::string message = manifestMessage(raw);
        raw["manifest_sig"] =
            (QLatin1String(kManifestSigPrefix) +
             signatureText(sign(QByteArray(message.data(), static_cast<qsizetype>(message.size())))))
                .toStdString();
        return raw;
    }
};

}  // namespace tobrix::updater::test

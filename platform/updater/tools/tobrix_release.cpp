// tobrix-release: makes the release key, signs a release manifest and its files, and checks them.
//
//   tobrix-release keygen --secret <file>
//   tobrix-release sign --secret <file> --manifest <in.json> [--file <platform>=<path>]... --out <out.json>
//   tobrix-release verify --key <public key> --manifest <file> [--file <platform>=<path>]...
//
// The secret key stays where the release owner keeps it: keygen refuses to write it inside a Git
// working tree and creates it readable by the owner only.

#include <sodium.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <map>
#include <optional>

#include "core/src/util/json.h"
#include "platform/updater/format_error.h"
#include "platform/updater/manifest_trust.h"
#include "platform/updater/release_manifest.h"

using namespace tobrix;
using namespace tobrix::updater;

namespace {

// Thrown by the parser, the helpers and the commands to end the run; main prints the message to
// stderr and returns 1.
struct Failure {
    QString message;
};

void say(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

struct Options {
    QString command;
    std::optional<QString> secret;
    std::optional<QString> key;
    std::optional<QString> manifest;
    std::optional<QString> out;
    std::map<QString, QString> files;  // platform id -> path
};

// Walks the arguments as pairs of name and value after the command. A last name without a value is
// rejected before it is looked up, and a repeated option keeps its last value.
Options parseOptions(const QStringList& args) {
    Options o;
    if (args.size() < 2) {
        throw Failure{QStringLiteral("usage: tobrix-release keygen|sign|verify [options]")};
    }
    o.command = args[1];
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& name = args[i];
        if (i + 1 >= args.size()) {
            throw Failure{name + QStringLiteral(" needs a value")};
        }
        const QString value = args[++i];
        if (name == QLatin1String("--secret")) {
            o.secret = value;
        } else if (name == QLatin1String("--key")) {
            o.key = value;
        } else if (name == QLatin1String("--manifest")) {
            o.manifest = value;
        } else if (name == QLatin1String("--out")) {
            o.out = value;
        } else if (name == QLatin1String("--file")) {
            const qsizetype eq = value.indexOf(QLatin1Char('='));
            // -1 means there is no "=" and 0 means the platform is empty; both are refused. The
            // first "=" splits the value, so windows=a=b.exe gives the platform windows and the
            // path a=b.exe.
            if (eq <= 0) {
                throw Failure{QStringLiteral("--file takes <platform>=<path>")};
            }
            o.files[value.left(eq)] = value.mid(eq + 1);
        } else {
            throw Failure{QStringLiteral("unknown option ") + name};
        }
    }
    return o;
}

QString need(const std::optional<QString>& value, const char* option) {
    if (!value) {
        throw Failure{QStringLiteral("missing ") + QLatin1String(option)};
    }
    return *value;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure{QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString()};
    }
    return file.readAll();
}

// Streams the file through the hash instead of loading it whole. The result is 64 lower-case
// digits; signManifest signs exactly this text, so another format here would no longer match
// signed manifests.
QString sha256Hex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure{QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString()};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Looks for .git beside the file and then in each parent, until cdUp fails at the top. Only
// existence is tested, so linked worktrees and submodules, where .git is a file, match too.
bool insideGitTree(const QString& path) {
    QDir dir = QFileInfo(path).absoluteDir();
    while (true) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral(".git")))) {
            return true;
        }
        if (!dir.cdUp()) {
            return false;
        }
    }
}

// Reads back what keygen wrote: 64 bytes as 88 base64 characters plus a newline. The newline must
// be trimmed because strict decoding rejects it. The size check matters because libsodium takes a
// bare pointer and would read past a shorter key.
QByteArray loadSecret(const QString& path) {
    const auto decoded =
        QByteArray::fromBase64Encoding(readAll(path).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).size() != crypto_sign_SECRETKEYBYTES) {
        throw Failure{QStringLiteral("not a secret key: ") + path};
    }
    return *decoded;
}

// Takes the last 32 of the 64 bytes and computes nothing, so it needs a full-length key, which
// loadSecret ensures.
QByteArray publicOf(const QByteArray& secret) {
    return secret.right(crypto_sign_PUBLICKEYBYTES);  // libsodium keeps it after the seed
}

// Makes a detached signature, 64 raw bytes without the message. The buffer needs its full size
// beforehand because libsodium writes through the pointer.
QByteArray sign(const QByteArray& secret, const QByteArray& message) {
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(secret.constData()));
    return signature;
}

core::Json readManifest(const QString& path) {
    const auto json = core::parseJson(readAll(path));
    if (!json || !json->is_object()) {
        throw Failure{QStringLiteral("not a JSON object: ") + path};
    }
    return *json;
}

int keygen(const Options& o) {
    const QString path = need(o.secret, "--secret");
    if (insideGitTree(path)) {
        throw Failure{QStringLiteral("refusing to write a secret key inside a Git working tree: ") + path};
    }
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sk(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                        reinterpret_cast<unsigned char*>(sk.data()));
    QFile file(path);
    // NewOnly makes the open fail when the file already exists, so an earlier key is never
    // overwritten. The permissions go with the open, so the file is created with them rather than
    // narrowed afterwards.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw Failure{QStringLiteral("cannot create ") + path + QStringLiteral(": ") + file.errorString()};
    }
    const QByteArray text = sk.toBase64() + '\n';
    sodium_memzero(sk.data(), static_cast<size_t>(sk.size()));
    if (file.write(text) != text.size() || !file.flush()) {
        throw Failure{QStringLiteral("cannot write ") + path};
    }
    say(QStringLiteral("public key: ") + spkiKeyText(pk));
    say(QStringLiteral("key id: ") + keyIdOf(pk));
    return 0;
}

// Signs on two levels: each given file's checksum gets its own signature, then the manifest is
// signed with those entries in it. Entries for platforms without a --file stay as the input had
// them.
int signManifest(const Options& o) {
    const QByteArray secret = loadSecret(need(o.secret, "--secret"));
    core::Json manifest = readManifest(need(o.manifest, "--manifest"));
    const QString outPath = need(o.out, "--out");
    const QString kid = keyIdOf(publicOf(secret));
    for (const auto& [platform, path] : o.files) {
        const QString checksum = sha256Hex(path);
        manifest["sha256_checksum"][platform.toStdString()] = checksum.toStdString();
        // The signed message is the 64 characters of the hexadecimal checksum, not the file or the
        // 32 raw digest bytes; verify passes the same text.
        manifest["signatures"][platform.toStdString()] =
            signatureText(sign(secret, checksum.toUtf8())).toStdString();
    }
    manifest["kid"] = kid.toStdString();
    // An input that was signed before still holds its old signature. It is removed first so that
    // the new message cannot depend on it.
    manifest.erase("manifest_sig");
    const std::string message = manifestMessage(manifest);
    const QByteArray signature =
        sign(secret, QByteArray(message.data(), static_cast<qsizetype>(message.size())));
    manifest["manifest_sig"] = (QLatin1String(kManifestSigPrefix) + signatureText(signature)).toStdString();

    // QSaveFile puts the new content in place only on commit, so a failed write leaves an existing
    // output as it was. The input is already in memory, so --out may name the same file as
    // --manifest.
    QSaveFile out(outPath);
    const std::string text = manifest.dump(2) + "\n";
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !out.commit()) {
        throw Failure{QStringLiteral("cannot write ") + outPath};
    }
    say(QStringLiteral("signed with key id ") + kid);
    return 0;
}

// Checks the key, then the manifest's own signature, then each given file against the manifest's
// entries. The first failure throws, so "verified" appears only when everything asked for has
// passed.
int verify(const Options& o) {
    const TrustedKeys keys = TrustedKeys::fromSpki({need(o.key, "--key")});
    if (keys.isEmpty()) {
        throw Failure{QStringLiteral("not an Ed25519 public key")};
    }
    const auto manifest = ReleaseManifest::tryParseBody(readAll(need(o.manifest, "--manifest")));
    if (!manifest) {
        throw Failure{QStringLiteral("no manifest")};
    }
    const ManifestTrust trust = verifyManifestNow(manifest->raw(), keys);
    if (trust != ManifestTrust::verified) {
        throw Failure{QStringLiteral("manifest not trusted (") + manifestTrustName(trust) + QLatin1Char(')')};
    }
    for (const auto& [platform, path] : o.files) {
        // A platform missing from the manifest yields an empty text, which cannot equal 64 digits,
        // so it ends as a checksum mismatch. Lower case is needed because sha256Hex returns lower
        // case.
        const QString expected = manifest->sha256Checksums.value(platform).toLower();
        if (expected != sha256Hex(path)) {
            throw Failure{QStringLiteral("checksum of ") + platform + QStringLiteral(" does not match")};
        }
        if (!verifyFileSignatureNow(keys, manifest->kid, expected, manifest->signatures.value(platform))) {
            throw Failure{QStringLiteral("signature of ") + platform + QStringLiteral(" does not verify")};
        }
    }
    say(QStringLiteral("verified"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Has to come before any key or signature call. A repeated start returns 1, so only a negative
    // result is a failure; it exits with 2, command errors with 1.
    if (sodium_init() < 0) {
        std::fputs("libsodium could not start\n", stderr);
        return 2;
    }
    try {
        const Options o = parseOptions(QCoreApplication::arguments());
        if (o.command == QLatin1String("keygen")) {
            return keygen(o);
        }
        if (o.command == QLatin1String("sign")) {
            return signManifest(o);
        }
        if (o.command == QLatin1String("verify")) {
            return verify(o);
        }
        throw Failure{QStringLiteral("unknown command ") + o.command};
    } catch (const Failure& failure) {
        std::fputs((failure.message + QLatin1Char('\n')).toUtf8().constData(), stderr);
    } catch (const FormatError& error) {
        std::fputs((error.message() + QStringLiteral(": ") + error.source() + QLatin1Char('\n'))
                       .toUtf8()
                       .constData(),
                   stderr);
    }
    return 1;
}

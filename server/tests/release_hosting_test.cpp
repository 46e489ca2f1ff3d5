#include <gtest/gtest.h>

#include <httplib.h>
#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include "testing/server_process.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// 4096 bytes that differ from one offset to the next, so a wrong slice shows.
QByteArray releaseBytes() {
    QByteArray bytes(4096, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

struct RangeCase {
    const char* name;
    const char* range;  // nullptr: no Range header
    int status;
    const char* contentRange;  // nullptr: none expected
    int from;                  // the body is releaseBytes() from here
};

const std::vector<RangeCase> kRangeCases{
    {"whole", nullptr, 200, nullptr, 0},
    {"resume", "bytes=100-", 206, "bytes 100-4095/4096", 100},
    {"resume_at_last_byte", "bytes=4095-", 206, "bytes 4095-4095/4096", 4095},
    {"from_the_start", "bytes=0-", 206, "bytes 0-4095/4096", 0},
    {"past_the_end", "bytes=4096-", 416, "bytes */4096", -1},
    {"far_past_the_end", "bytes=999999-", 416, "bytes */4096", -1},
};

template <class Client>
void expectRanges(Client& client, const std::string& path) {
    const QByteArray bytes = releaseBytes();
    for (const auto& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers;
        if (c.range != nullptr) {
            headers.emplace("Range", c.range);
        }
        const auto res = client.Get(path, headers);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange == nullptr ? "" : c.contentRange);
        if (c.from >= 0) {
            const QByteArray want = bytes.mid(c.from);
            EXPECT_EQ(res->body.size(), static_cast<std::size_t>(want.size()));
            EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(want.size()));
            EXPECT_TRUE(res->body == want.toStdString());
        }
    }
}

class ReleaseHosting : public ::testing::Test {
  protected:
    void publish() {
        const QString releases = QDir(server.dataDir()).filePath(QStringLiteral("releases"));
        ASSERT_TRUE(QDir().mkpath(releases));
        writeFile(QDir(releases).filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe")), releaseBytes());
        writeFile(QDir(releases).filePath(QStringLiteral("version.json")), R"({"latest_version": "1.5.0"})");
    }
    tobrix::test::ServerProcess server;
};

TEST_F(ReleaseHosting, ServesByteRangesOfAReleaseFile) {
    server.start();
    publish();
    httplib::Client client("127.0.0.1", server.port());
    expectRanges(client, "/releases/TobrixWallet-1.5.0-windows.exe");

    // The HTTPS listener keeps the plain one's rules: a body without a length is refused unread
    // (and the connection closed, so this client's further writes may meet a closed pipe).
    std::signal(SIGPIPE, SIG_IGN);
    const auto chunked = client.Post(
        "/api/v1/auth/login",
        [](size_t, httplib::DataSink& sink) {
            const std::string part = R"({"email":"a@example.test","password":"long enough"})";
            sink.write(part.data(), part.size());
            sink.done();
            return true;
        },
        "application/json");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 411);

    // The manifest is served as published, byte for byte.
    const auto manifest = client.Get("/v1/version.json?platform=windows&channel=stable&current=1.4.0");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, 200);
    EXPECT_EQ(manifest->body, R"({"latest_version": "1.5.0"})");
}

TEST_F(ReleaseHosting, NamesOutsideTheFolderAreNotFound) {
    server.start();
    publish();
    writeFile(QDir(server.dataDir()).filePath(QStringLiteral("secret.txt")), "secret");
    httplib::Client client("127.0.0.1", server.port());
    for (const char* path : {"/releases/..", "/releases/.", "/releases/..%2Fsecret.txt", "/releases/%2E%2E",
                             "/releases/a%20b", "/releases/missing.exe", "/releases/version.json%00"}) {
        SCOPED_TRACE(path);
        const auto res = client.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
        EXPECT_EQ(res->body.find("secret"), std::string::npos);
    }
}

TEST_F(ReleaseHosting, PrivacyPageInEachLanguage) {
    server.start();
    httplib::Client client("127.0.0.1", server.port());
    for (const char* locale : {"en", "de", "ar", "ckb"}) {
        SCOPED_TRACE(locale);
        const auto res = client.Get(std::string("/") + locale + "/privacy");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(res->body.find(std::string("lang=\"") + locale + "\""), std::string::npos);
    }
    EXPECT_EQ(client.Get("/fr/privacy")->status, 404);
}

// A certificate made for this run only, trusted by this test's client only.
TEST_F(ReleaseHosting, ServesRangesOverHttpsWithTheGivenCertificate) {
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    const QString cert = keys.filePath(QStringLiteral("cert.pem"));
    const QString key = keys.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

    QTcpServer probe;  // a free port for the HTTPS listener
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int tlsPort = probe.serverPort();
    probe.close();
    server.start({"--tls-cert", cert, "--tls-key", key, "--tls-port", QString::number(tlsPort)});
    publish();

    httplib::SSLClient client("127.0.0.1", tlsPort);
    client.set_ca_cert_path(cert.toStdString().c_str());
    client.enable_server_certificate_verification(true);
    expectRanges(client, "/releases/TobrixWallet-1.5.0-windows.exe");

    // The HTTPS listener keeps the plain one's rules: a body without a length is refused unread.
    // The request goes out in one TLS record, so the server has read all of it when it answers and
    // closes: nothing unread is left to turn its close into a reset that could beat the answer.
    QSslSocket raw;
    QSslConfiguration trust = raw.sslConfiguration();
    trust.setCaCertificates(QSslCertificate::fromPath(cert));
    raw.setSslConfiguration(trust);
    raw.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(tlsPort));
    ASSERT_TRUE(raw.waitForEncrypted(30000)) << raw.errorString().toStdString();
    const QByteArray body = R"({"email":"a@example.test","password":"long enough"})";
    raw.write(
        "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && raw.waitForReadyRead(30000)) {
        answer += raw.readAll();
    }
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 411")) << answer.toStdString();

    // A client that does not trust the certificate gets no answer.
    httplib::SSLClient stranger("127.0.0.1", tlsPort);
    stranger.enable_server_certificate_verification(true);
    EXPECT_FALSE(stranger.Get("/v1/version.json"));
}

}  // namespace

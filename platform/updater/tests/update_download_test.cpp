/*
 * Drives NetworkUpdateHttp::download against a scripted loopback server and checks what it asks
 * for, what it leaves on disk and what it reports. A download collects its bytes in a ".part" file
 * next to the target; if one is already there, its size becomes the offset of a range request. The
 * fixture's run() turns the outcome into a text and collects the progress reports. One table
 * covers the decisions on status and range, and separate tests cover progress, unknown length and
 * stalled connections.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/updater/update_http.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"

namespace tobrix::updater {
namespace {

using tobrix::test::CapturedRequest;
using tobrix::test::HeaderList;
using tobrix::test::ScriptedAnswer;

const QByteArray kPath = "/releases/TobrixWallet-1.5.0-windows.exe";

// 4096 bytes that differ from one offset to the next, so a wrong slice shows.
QByteArray releaseBytes() {
    QByteArray bytes(4096, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        // The pattern repeats every 251 bytes, and 1000 is not a multiple of that, so data from
        // offset 0 put at offset 1000 is noticed: byte 0 is 0, byte 1000 is 7000 % 251 = 223.
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so the comparison with releaseBytes() fails
    // instead of the helper.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeDownloadFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

ScriptedAnswer answerWith(int status, const QByteArray& body, HeaderList headers = {}) {
    ScriptedAnswer a;
    a.status = status;
    a.body = body;
    a.headers = std::move(headers);
    a.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    return a;
}

// A well-behaved file host: 206 from the asked byte, 416 past the end, 200 without a range.
ScriptedAnswer honestHost(const CapturedRequest& request) {
    const QByteArray bytes = releaseBytes();
    const QByteArray range = request.header("range");
    if (range.isEmpty()) {
        return answerWith(200, bytes);
    }
    // Expects the open-ended form: "bytes=1000-" has 11 characters, so mid(6, 4) yields "1000".
    const qint64 from = range.mid(6, range.size() - 7).toLongLong();
    // Offset 4096 is already past the end, since the last byte has offset 4095.
    if (from >= bytes.size()) {
        return answerWith(416, {}, {{"Content-Range", "bytes */4096"}});
    }
    // For offset 1000 the body is the remaining 3096 bytes, labelled "bytes 1000-4095/4096".
    return answerWith(206, bytes.mid(from),
                      {{"Content-Range", "bytes " + QByteArray::number(from) + "-4095/4096"}});
}

struct DownloadCase {
    const char* name;
    int partBytes;  // a ".part" file of that many bytes (garbage when `garbagePart`) before the call
    bool garbagePart;
    // Called for each request, so a host can refuse the range request and then serve the plain one
    // that follows.
    std::function<ScriptedAnswer(const CapturedRequest&)> host;
    QList<QByteArray> ranges;  // the "range" header of each request, in order ("" for none)
    const char* error;         // nullptr: the download succeeds with releaseBytes()
    int partAfter;             // the ".part" file's size after a failure (-1: no file)
};

// Rows start with or without a part file and list the exact requests expected. Two entries in the
// ranges mean that the client dropped its part and asked again from the start. The row with a
// garbage part would show leftover 'x' bytes in the target if a 200 were appended to the part
// instead of replacing it.
const std::vector<DownloadCase>& downloadCases() {
    static const std::vector<DownloadCase> cases{
        {"resumes_with_206_at_the_offset", 1000, false, &honestHost, {"bytes=1000-"}, nullptr, -1},
        {"restarts_when_206_starts_at_zero",
         1000,
         false,
         [](const CapturedRequest& r) {
             // The client asked for byte 1000 but gets data from byte 0. Appending that would give
             // 5096 bytes, so the client has to ask again without a range.
             return r.hasHeader("range")
                        ? answerWith(206, releaseBytes(), {{"Content-Range", "bytes 0-4095/4096"}})
                        : answerWith(200, releaseBytes());
         },
         {"bytes=1000-", ""},
         nullptr,
         -1},
        {"restarts_after_416",
         1000,
         false,
         [](const CapturedRequest& r) {
             return r.hasHeader("range") ? answerWith(416, {}, {{"Content-Range", "bytes */4096"}})
                                         : answerWith(200, releaseBytes());
         },
         {"bytes=1000-", ""},
         nullptr,
         -1},
        {"200_rewrites_the_part_from_its_start",
         1000,
         true,
         [](const CapturedRequest&) { return answerWith(200, releaseBytes()); },
         {"bytes=1000-"},
         nullptr,
         -1},
        {"fresh_download_without_range", 0, false, &honestHost, {""}, nullptr, -1},
        {"second_refusal_is_an_http_error",
         1000,
         false,
         [](const CapturedRequest&) {
             // Refuses the plain request as well. The client must stop after two requests instead
             // of looping, and the part file is gone.
             return answerWith(416, {}, {{"Content-Range", "bytes */4096"}});
         },
         {"bytes=1000-", ""},
         "DownloadException: HTTP 416",
         -1},
        {"206_to_a_request_without_range",
         0,
         false,
         [](const CapturedRequest&) {
             // The body is complete, yet a 206 nobody asked for counts as an error.
             return answerWith(206, releaseBytes(), {{"Content-Range", "bytes 0-4095/4096"}});
         },
         {""},
         "DownloadException: HTTP 206",
         -1},
        {"not_found",
         0,
         false,
         [](const CapturedRequest&) { return answerWith(404, "gone"); },
         {""},
         "DownloadException: HTTP 404",
         -1},
        {"short_body_keeps_the_part",
         0,
         false,
         [](const CapturedRequest&) {
             // The expected total of 4096 comes from the Content-Range header, as the body has
             // just 100 bytes. The part is kept so that a later call can resume.
             return answerWith(200, releaseBytes().left(100), {{"Content-Range", "bytes 0-99/4096"}});
         },
         {""},
         "DownloadException: incomplete: 100 of 4096 bytes",
         100},
    };
    return cases;
}

class UpdateDownload : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString target() const { return dir.filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe")); }
    QString part() const { return target() + QStringLiteral(".part"); }
    QUrl url() const { return QUrl(server.origin() + QString::fromLatin1(kPath)); }

    // Runs a download; gives the failure text, or an empty one.
    QString run(NetworkUpdateHttp& http) {
        try {
            const QString path =
                tobrix::test::runTask(http.download(url(), target(),
                                                    [this](qint64 received, std::optional<qint64> total) {
                                                        reports.push_back({received, total});
                                                    }),
                                      std::chrono::seconds(20));
            EXPECT_EQ(path, target());
            return {};
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    }

    tobrix::test::LoopbackHttpServer server;
    QTemporaryDir dir;
    std::vector<std::pair<qint64, std::optional<qint64>>> reports;
};

TEST_F(UpdateDownload, RangeAndStatusDecisions) {
    for (const auto& c : downloadCases()) {
        SCOPED_TRACE(c.name);
        // The rows share one server and one set of file names. A leftover part would turn a fresh
        // download into a resume, and old requests would spoil the count.
        QFile::remove(target());
        QFile::remove(part());
        reports.clear();
        server.clearRequests();
        // With 0 no file is created at all, which is not the same as an empty part file.
        if (c.partBytes > 0) {
            writeDownloadFile(
                part(), c.garbagePart ? QByteArray(c.partBytes, 'x') : releaseBytes().left(c.partBytes));
        }
        server.onHandler("GET", kPath, c.host);
        NetworkUpdateHttp http;
        const QString failure = run(http);

        const auto requests = server.requestsTo("GET", kPath);
        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ(requests.size(), c.ranges.size());
        for (int i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].header("range"), c.ranges[i]) << "request " << i;
        }
        if (c.error == nullptr) {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            EXPECT_TRUE(readAll(target()) == releaseBytes());
            EXPECT_FALSE(QFile::exists(part()));
            ASSERT_FALSE(reports.empty());
            // Holds for resumed downloads too: the 1000 bytes already on disk count towards the
            // final 4096.
            EXPECT_EQ(reports.back().first, 4096);
            EXPECT_EQ(reports.back().second, std::optional<qint64>(4096));
        } else {
            EXPECT_EQ(failure, QString::fromLatin1(c.error));
            EXPECT_FALSE(QFile::exists(target()));
            if (c.partAfter < 0) {
                EXPECT_FALSE(QFile::exists(part()));
            } else {
                EXPECT_EQ(QFileInfo(part()).size(), c.partAfter);
            }
        }
    }
}

TEST_F(UpdateDownload, ResumedProgressStartsAtTheOffset) {
    writeDownloadFile(part(), releaseBytes().left(1000));
    server.onHandler("GET", kPath, &honestHost);
    NetworkUpdateHttp http;
    ASSERT_TRUE(run(http).isEmpty());
    ASSERT_FALSE(reports.empty());
    // The first report gives the offset itself, so a progress bar does not jump back to zero on
    // resume.
    EXPECT_EQ(reports.front().first, 1000);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        // Equal neighbours are allowed; the count must just not go down.
        EXPECT_GE(reports[i].first, reports[i - 1].first);
    }
}

TEST_F(UpdateDownload, WithoutALengthThereIsNoTotal) {
    ScriptedAnswer open;
    open.stream = true;  // no length: the body ends when the connection closes
    open.body = releaseBytes();
    server.on("GET", kPath, open);
    // Closing the stream is what ends the body, so without this timer the download would have no
    // end to see. The timer fires from the event loop while run() is waiting.
    QTimer::singleShot(300, &server, [this] { server.closeStreams(kPath); });
    NetworkUpdateHttp http;
    const QString failure = run(http);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(readAll(target()) == releaseBytes());
    ASSERT_FALSE(reports.empty());
    for (const auto& report : reports) {
        // The total must stay absent in the last report too, when the size is in fact known.
        EXPECT_FALSE(report.second.has_value());
    }
}

TEST_F(UpdateDownload, AStalledBodyFailsAndKeepsWhatArrived) {
    ScriptedAnswer slow;
    slow.stream = true;  // headers and the first bytes, then nothing
    // Promises 4096 bytes while the body below holds 100, so the client keeps waiting for the
    // rest.
    slow.headers = {{"Content-Length", "4096"}};
    slow.body = releaseBytes().left(100);
    server.on("GET", kPath, slow);
    // The argument sets the stall limit, which must run out well before the 20 seconds that run()
    // allows.
    NetworkUpdateHttp http(300);
    EXPECT_EQ(run(http), QStringLiteral("DownloadException: connection stalled"));
    EXPECT_EQ(QFileInfo(part()).size(), 100);

    // The next attempt resumes from there.
    server.onHandler("GET", kPath, &honestHost);
    server.clearRequests();
    // A new client shows that resuming depends on the part file alone and not on anything the
    // first object remembered.
    NetworkUpdateHttp again;
    EXPECT_TRUE(run(again).isEmpty());
    ASSERT_EQ(server.requestsTo("GET", kPath).size(), 1);
    EXPECT_EQ(server.requestsTo("GET", kPath).front().header("range"), QByteArray("bytes=100-"));
    EXPECT_TRUE(readAll(target()) == releaseBytes());
}

TEST_F(UpdateDownload, AServerThatNeverAnswersStalls) {
    server.on("GET", kPath, ScriptedAnswer::stalled());
    NetworkUpdateHttp http(300);
    // Silence before the headers must give the same error as silence in the middle of a body.
    EXPECT_EQ(run(http), QStringLiteral("DownloadException: connection stalled"));
}

}  // namespace
}  // namespace tobrix::updater

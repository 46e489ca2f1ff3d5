/*
 * Checks the jobs that attach a picture to an expense, a settlement or a wallet transaction, and
 * the uploader that sends it. The job tests drive PendingReceipts with a scripted uploader and a
 * log of attachment writes: a start uploads, then writes the attachment, and its job goes on
 * success or stays as failed with the image. A held upload lets a test act in the middle of a run,
 * by starting another or changing the user. The last test runs AttachmentUploader against a
 * loopback server and takes the multipart bodies apart.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <deque>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "core/src/util/async.h"
#include "features/receipts/public/pending_receipts.h"
#include "features/receipts/tests/fake_session.h"
#include "features/receipts/tests/test_images.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::receipts;
using api::AttachmentOwner;
using platform::PickedImage;

namespace {

// Its key is "expense/e1", under which the job list and the write log are checked.
const AttachmentTarget kExpense{AttachmentOwner::expense, "e1"};
const PickedImage kImage{QByteArray("image bytes"), QStringLiteral("scan.png")};

// The type is image/jpeg throughout; a nullopt thumb stands for an attachment without a thumbnail.
api::TxAttachment attachment(const QString& file, std::optional<QString> thumb) {
    return api::TxAttachment({.fileKey = file, .fileMime = "image/jpeg", .thumbKey = std::move(thumb)});
}

// Each upload takes the next scripted outcome; a held upload waits until released.
class ScriptedUploader final : public ReceiptUploader {
  public:
    // The two failures throw different types, OfflineError and UnreadableImage, and a job has to
    // end as failed for either.
    enum class Outcome { uploaded, offline, unreadable };
    // The defaults make a plain success with the key f1, so {.held = true} alone scripts an upload
    // that waits and then succeeds.
    struct Step {
        Outcome outcome = Outcome::uploaded;
        bool held = false;
        QString fileKey = QStringLiteral("f1");
    };
    std::deque<Step> steps;
    QList<PickedImage> images;
    core::Wakeup release;

    QCoro::Task<api::TxAttachment> upload(PickedImage image) override {
        // Noted at the start, so held and failing uploads count too.
        images.append(image);
        // A copy, because the front is popped next and the step is still needed after the wait.
        // With the script used up, an upload succeeds; the retry that is "back online" relies on
        // this.
        const Step step = steps.empty() ? Step{} : steps.front();
        if (!steps.empty()) {
            steps.pop_front();
        }
        // The wait comes before the outcome, so a held upload can fail after its release as well
        // as succeed.
        if (step.held) {
            co_await release.wait();
        }
        if (step.outcome == Outcome::offline) {
            throw api::OfflineError();
        }
        if (step.outcome == Outcome::unreadable) {
            throw UnreadableImage();
        }
        // The thumbnail's key follows from the file's: f1 gives t-f1.
        co_return attachment(step.fileKey, QStringLiteral("t-") + step.fileKey);
    }
};

// Records the attachment writes; fails them while `refuse` is set.
struct WriteLog {
    QList<std::pair<QString, api::TxAttachment>> writes;
    bool refuse = false;

    PendingReceipts::AttachWrite function() {
        // The function points back to this log, so the log must outlive the jobs that hold it, and
        // a change of refuse counts from the next write on.
        return [this](AttachmentTarget target, api::TxAttachment a) { return write(target.key(), a); };
    }
    QCoro::Task<> write(QString key, api::TxAttachment a) {
        // Thrown before anything is appended, so a refused write leaves the log empty.
        if (refuse) {
            throw api::ApiError(QStringLiteral("forbidden"), 403);
        }
        writes.append({key, a});
        co_return;
    }
};

using testsupport::FakeSession;
using testsupport::signedIn;

class PendingReceiptsTest : public ::testing::Test {
  protected:
    PendingReceiptsTest()
        : uploader_(std::make_shared<ScriptedUploader>()),
          jobs_(
              &session_, [this] { return uploader_; }, log_.function()) {
        // Signed in after jobs_ was built, so the jobs learn of the user through the session's
        // notification.
        session_.set(signedIn("ana"));
    }

    // nullopt means that there is no job, which is how a successful run ends.
    std::optional<ReceiptJobState> stateOf(const AttachmentTarget& target) const {
        const auto job = jobs_.of(target);
        return job ? std::optional(job->state) : std::nullopt;
    }

    FakeSession session_;
    std::shared_ptr<ScriptedUploader> uploader_;
    WriteLog log_;
    // Declared last: members are built in this order, and jobs_ takes the session's address and
    // the log's function.
    PendingReceipts jobs_;
};

TEST_F(PendingReceiptsTest, AStartEndsWithoutAJobOrWithAFailedOneThatKeepsTheImage) {
    using Outcome = ScriptedUploader::Outcome;
    struct Case {
        const char* label;
        Outcome upload;
        bool refuseWrite;
        bool attached;
    };
    // The first three rows are decided by the upload. In the last one the upload works and the
    // attachment write fails, yet the job ends the same way, with its image.
    const std::vector<Case> cases = {
        {"uploaded and attached", Outcome::uploaded, false, true},
        {"offline", Outcome::offline, false, false},
        {"not an image", Outcome::unreadable, false, false},
        {"attachment refused", Outcome::uploaded, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One step that is not held and has the default key, so the success is logged as f1 with
        // t-f1.
        uploader_->steps = {{c.upload}};
        log_.writes.clear();
        log_.refuse = c.refuseWrite;
        EXPECT_EQ(test::runTask(jobs_.start(kExpense, kImage)), c.attached);
        if (c.attached) {
            EXPECT_FALSE(jobs_.of(kExpense).has_value());
            ASSERT_EQ(log_.writes.size(), 1);
            EXPECT_EQ(log_.writes[0].first, "expense/e1");
            EXPECT_EQ(log_.writes[0].second, attachment("f1", "t-f1"));
        } else {
            EXPECT_EQ(jobs_.of(kExpense), (ReceiptJob{kExpense, kImage, ReceiptJobState::failed}));
            EXPECT_TRUE(log_.writes.isEmpty());
        }
        // Removes the failed job, so that each row begins without one.
        jobs_.drop(kExpense);
    }
    // Each of the four rows uploaded once, including the one whose write was refused.
    EXPECT_EQ(uploader_->images, QList<PickedImage>(4, kImage));
}

TEST_F(PendingReceiptsTest, TheJobShowsUploadingWhileItRuns) {
    uploader_->steps = {{.held = true}};
    QObject context;
    // One entry per change of the job list: the state of the job, or nullopt when it is gone.
    std::vector<std::optional<ReceiptJobState>> seen;
    const auto subscription = jobs_.jobs().changes(&context, [&seen](const PendingReceipts::Jobs& jobs) {
        seen.push_back(jobs.contains("expense/e1") ? std::optional(jobs.value("expense/e1").state)
                                                   : std::nullopt);
    });
    bool done = false;
    // The jobs and the flag are parameters, not captures, since the coroutine goes on after the
    // temporary lambda is gone.
    core::spawn([](PendingReceipts& jobs, bool& done) -> QCoro::Task<> {
        co_await jobs.start(kExpense, kImage);
        done = true;
    }(jobs_, done));
    // The run gets as far as the held upload before spawn returns, so no wait is needed here.
    EXPECT_EQ(stateOf(kExpense), ReceiptJobState::uploading);
    uploader_->release.notify();
    test::waitUntil([&done] { return done; });
    // Exactly two changes: the attachment write after the upload shows no state of its own.
    EXPECT_EQ(seen, (std::vector<std::optional<ReceiptJobState>>{ReceiptJobState::uploading, std::nullopt}));
}

TEST_F(PendingReceiptsTest, AParkedJobRetriedOfflineFailsAgainAndKeepsItsImage) {
    const AttachmentTarget created{AttachmentOwner::expense, "client-id-1"};
    // park() enters a job as failed straight away, so that retry() can pick it up later.
    jobs_.park(created, kImage);
    EXPECT_EQ(stateOf(created), ReceiptJobState::failed);
    EXPECT_TRUE(uploader_->images.isEmpty());  // parking uploads nothing

    // A single step for the first retry; the second finds the script empty and succeeds.
    uploader_->steps = {{ScriptedUploader::Outcome::offline}};
    EXPECT_FALSE(test::runTask(jobs_.retry(created)));
    EXPECT_EQ(jobs_.of(created), (ReceiptJob{created, kImage, ReceiptJobState::failed}));

    EXPECT_TRUE(test::runTask(jobs_.retry(created)));  // back online
    EXPECT_FALSE(jobs_.of(created).has_value());
    // Both retries sent the picture, the failed one and the one that worked.
    EXPECT_EQ(uploader_->images.size(), 2);

    // Without a job there is nothing to retry.
    EXPECT_FALSE(test::runTask(jobs_.retry(created)));
    EXPECT_EQ(uploader_->images.size(), 2);
    EXPECT_TRUE(jobs_.jobs().value().isEmpty());
}

TEST_F(PendingReceiptsTest, JobsAreKeptPerTargetAndDroppedOnRequest) {
    // The same id as kExpense under another owner. The owner is part of the key, so the two jobs
    // stay apart.
    const AttachmentTarget settlement{AttachmentOwner::settlement, "e1"};
    const AttachmentTarget tx{AttachmentOwner::walletTx, "t1", "w1"};
    jobs_.park(kExpense, kImage);
    jobs_.park(settlement, kImage);
    jobs_.park(tx, kImage);
    EXPECT_EQ(jobs_.jobs().value().keys(), (QStringList{"expense/e1", "settlement/e1", "wallet-tx/t1"}));
    // The key is made of owner and id, "wallet-tx/t1", so the target without "w1" finds the job
    // parked with it.
    EXPECT_TRUE(jobs_.of(AttachmentTarget{AttachmentOwner::walletTx, "t1"}).has_value());  // no wallet id
    jobs_.drop(settlement);
    // The second drop finds no job and must leave the other two alone.
    jobs_.drop(settlement);
    EXPECT_EQ(jobs_.jobs().value().keys(), (QStringList{"expense/e1", "wallet-tx/t1"}));
}

TEST_F(PendingReceiptsTest, WhenRunsOverlapTheLastToEndDecides) {
    // Differs from kImage, so the job that stays shows which run left it.
    const PickedImage second{QByteArray("second"), QStringLiteral("b.jpg")};
    struct Case {
        const char* label;
        bool firstFails;
        bool secondFails;
        std::optional<PickedImage> failedImage;  // the job that stays, if any
    };
    // The second run ends first, then the first one: the first decides.
    const std::vector<Case> cases = {
        {"the older run fails last", true, false, kImage},
        {"the older run succeeds last", false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        using Outcome = ScriptedUploader::Outcome;
        // Steps are handed out in the order of the starts: the held one goes to the older run, the
        // other to the newer.
        uploader_->steps = {{c.firstFails ? Outcome::offline : Outcome::uploaded, true},
                            {c.secondFails ? Outcome::offline : Outcome::uploaded, false}};
        // Empty until the older run ends, so has_value() serves as its end mark and the value as
        // its result.
        auto first = std::make_shared<std::optional<bool>>();
        core::spawn([](PendingReceipts& jobs, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await jobs.start(kExpense, kImage);
        }(jobs_, first));
        // Runs to its end while the older upload is still held, which sets the order of the two
        // endings.
        EXPECT_EQ(test::runTask(jobs_.start(kExpense, second)), !c.secondFails);
        uploader_->release.notify();
        test::waitUntil([first] { return first->has_value(); });
        EXPECT_EQ(**first, !c.firstFails);
        // In the first row the newer run succeeds, then the older one fails and leaves a failed
        // job with kImage. In the second the newer run leaves a failed job with its own picture,
        // which the older run's success removes.
        const auto job = jobs_.of(kExpense);
        EXPECT_EQ(job.has_value(), c.failedImage.has_value());
        if (job && c.failedImage) {
            EXPECT_EQ(job->image, *c.failedImage);
            EXPECT_EQ(job->state, ReceiptJobState::failed);
        }
        jobs_.drop(kExpense);
    }
}

TEST_F(PendingReceiptsTest, AnotherUserStartsWithNoJobsAndARunOfThePreviousOneLeavesThemAlone) {
    // One parked job and, below, one running, as the change of user has to clear both kinds.
    jobs_.park(kExpense, kImage);
    uploader_->steps = {{.held = true}};
    const AttachmentTarget tx{AttachmentOwner::walletTx, "t1"};
    auto result = std::make_shared<std::optional<bool>>();
    core::spawn([](PendingReceipts& jobs, AttachmentTarget target,
                   std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await jobs.start(target, kImage);
    }(jobs_, tx, result));

    // The upload is still held here, so the list is emptied without waiting for the run to end.
    session_.set(testsupport::signedOut());
    EXPECT_TRUE(jobs_.jobs().value().isEmpty());
    session_.set(signedIn("bo"));
    // A job of the new user, to show that the end of the old run neither removes it nor adds
    // another.
    jobs_.park(AttachmentTarget{AttachmentOwner::expense, "bo-1"}, kImage);

    // The upload itself now succeeds; it is the change of user that keeps the attachment from
    // being written.
    uploader_->release.notify();
    test::waitUntil([result] { return result->has_value(); });
    EXPECT_EQ(**result, false);  // not attached under Bo's account
    EXPECT_TRUE(log_.writes.isEmpty());
    EXPECT_EQ(jobs_.jobs().value().keys(), QStringList{"expense/bo-1"});

    // set() notifies even if the user is the same, so the jobs must compare users and not clear
    // the list at each notification.
    session_.set(signedIn("bo"));  // the same user again changes nothing
    EXPECT_EQ(jobs_.jobs().value().size(), 1);
}

// ---------------------------------------------------------------------------------------------
// The uploader on the wire

// The parts of a multipart body: name, file name, content type and content.
struct Part {
    QByteArray name;
    QByteArray fileName;
    QByteArray type;
    QByteArray content;
};

QList<Part> partsOf(const test::CapturedRequest& request) {
    const QByteArray contentType = request.header("Content-Type");
    // "boundary=" has 9 characters. The value is taken up to the end of the header, without
    // quotes, and in the body two dashes stand before it.
    const QByteArray boundary =
        "--" + contentType.mid(contentType.indexOf("boundary=") + 9).replace("\"", "");
    QList<Part> parts;
    qsizetype at = request.body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype start = at + boundary.size();
        // Two dashes right after a boundary mark the end of the body.
        if (request.body.mid(start, 2) == "--") {
            break;
        }
        const qsizetype next = request.body.indexOf(boundary, start);
        // Two bytes go at each end: the line break after this boundary and the one before the
        // next.
        const QByteArray whole = request.body.mid(start + 2, next - start - 2 - 2);  // CRLF around
        const qsizetype split = whole.indexOf("\r\n\r\n");
        const QByteArray head = whole.left(split);
        Part part;
        // The blank line between head and content is the four bytes found above; the content is
        // kept as it is, without trimming.
        part.content = whole.mid(split + 4);
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-type:")) {
                // The 13 characters of "content-type:" are cut from the line as sent, since lower
                // case serves the comparison alone.
                part.type = trimmed.mid(13).trimmed();
            }
            if (trimmed.toLower().startsWith("content-disposition:")) {
                // "filename=" ends in the same letters, so this finds the right one because name
                // comes first: name="file"; filename="receipt.jpg" gives file.
                const qsizetype n = trimmed.indexOf("name=\"");
                part.name = trimmed.mid(n + 6, trimmed.indexOf('"', n + 6) - n - 6);
                const qsizetype f = trimmed.indexOf("filename=\"");
                // A plain form field such as purpose has no file name, and fileName stays empty.
                if (f >= 0) {
                    part.fileName = trimmed.mid(f + 10, trimmed.indexOf('"', f + 10) - f - 10);
                }
            }
        }
        parts.append(part);
        at = next;
    }
    return parts;
}

// The key and the type go into the JSON unescaped, so they must be plain text. An empty type
// stands for a server that gives none.
QByteArray uploaded(const char* key, const char* mime) {
    return QByteArray(R"({"data":{"fileKey":")") + key + R"(","fileMime":")" + mime +
           R"(","fileName":"receipt.jpg"}})";
}

TEST(AttachmentUploaderTest, SendsTheFullImageThenItsThumbnailAsReceiptJpg) {
    test::LoopbackHttpServer server;
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
    api::TobrixApi api(client);
    struct Case {
        const char* label;
        QList<test::ScriptedAnswer> answers;
        bool thumbEncodes;
        std::optional<api::TxAttachment> expected;  // none: the upload fails
        int requests;
    };
    // The full image decides: if it is refused, the upload fails after one request. A thumbnail
    // that is refused or cannot be encoded just leaves the attachment without one. Where the
    // server gives no type, the attachment still says image/jpeg.
    const std::vector<Case> cases = {
        {"both uploaded",
         {test::ScriptedAnswer::json(201, uploaded("full", "image/jpeg")),
          test::ScriptedAnswer::json(201, uploaded("thumb", "image/jpeg"))},
         true,
         attachment("full", "thumb"),
         2},
        {"the server gives no type",
         {test::ScriptedAnswer::json(201, uploaded("full", "")),
          test::ScriptedAnswer::json(201, uploaded("thumb", ""))},
         true,
         attachment("full", "thumb"),
         2},
        {"thumbnail refused",
         {test::ScriptedAnswer::json(201, uploaded("full", "image/jpeg")),
          test::ScriptedAnswer::error(413, "tooLarge")},
         true,
         attachment("full", std::nullopt),
         2},
        {"thumbnail not encoded",
         {test::ScriptedAnswer::json(201, uploaded("full", "image/jpeg"))},
         false,
         attachment("full", std::nullopt),
         1},
        {"full image refused", {test::ScriptedAnswer::error(400, "unsupportedFile")}, true, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.onSequence("POST", "/api/v1/receipts/upload", c.answers);
        // The server is shared by all rows and keeps its requests, so this row's are those that
        // come after the count taken here.
        const int before = server.count("POST", "/api/v1/receipts/upload");
        QList<std::pair<int, int>> encodings;
        const bool thumbEncodes = c.thumbEncodes;
        JpegEncoder encoder = [&encodings, thumbEncodes](QByteArray bytes, int width,
                                                         int quality) -> QCoro::Task<QByteArray> {
            // Noted before the encoder may throw, so a thumbnail that fails is in the list too.
            encodings.append({width, quality});
            if (width == kThumbRendition.maxWidth && !thumbEncodes) {
                throw UnreadableImage();
            }
            // The result names its width and wraps its input, so the content that reaches the
            // server tells which encodings it went through.
            co_return "jpeg:" + QByteArray::number(width) + ":" + bytes;
        };
        AttachmentUploader uploader(api, encoder);
        std::optional<api::TxAttachment> result;
        try {
            result = test::runTask(uploader.upload(PickedImage{"PNGDATA", QStringLiteral("scan.png")}));
        } catch (const api::ApiError&) {
        }
        EXPECT_EQ(result, c.expected);
        const auto requests = server.requestsTo("POST", "/api/v1/receipts/upload").mid(before);
        // Stops the test on a wrong count, as the requests are read by index below.
        ASSERT_EQ(requests.size(), c.requests);
        const QList<Part> full = partsOf(requests[0]);
        ASSERT_EQ(full.size(), 1);  // the file alone, no purpose
        EXPECT_EQ(full[0].name, "file");
        EXPECT_EQ(full[0].fileName, "receipt.jpg");
        EXPECT_EQ(full[0].type, "image/jpeg");
        EXPECT_EQ(full[0].content, "jpeg:1400:PNGDATA");
        // The thumbnail's request carries a second part, purpose, which tells it from the full
        // image.
        if (c.requests == 2) {
            const QList<Part> thumb = partsOf(requests[1]);
            ASSERT_EQ(thumb.size(), 2);
            EXPECT_EQ(thumb[0].fileName, "receipt.jpg");
            EXPECT_EQ(thumb[0].type, "image/jpeg");
            EXPECT_EQ(thumb[0].content, "jpeg:900:jpeg:1400:PNGDATA");  // made from the full image
            EXPECT_EQ(thumb[1].name, "purpose");
            EXPECT_EQ(thumb[1].content, "thumb");
        }
        // A successful upload encodes twice, at width 1400 with quality 70 and at 900 with 60,
        // even where the second attempt yields nothing. For the refused image the encodings are
        // left open.
        if (c.expected) {
            EXPECT_EQ(encodings, (QList<std::pair<int, int>>{{1400, 70}, {900, 60}}));
        }
    }
}

}  // namespace

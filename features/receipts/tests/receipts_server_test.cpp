/*
 * Runs receipt jobs, attachment writes and thumbnail loading against a running server process,
 * then checks what the server, the cache events, the version counter and the thumbnail folder
 * show. A picked image goes through the jobs object to the uploader, and the resulting attachment
 * goes to the writes object. An accepted write reports a cache event, forgets the old thumbnails
 * and raises the target's version. The loader reads with that version, from memory first, then
 * disk, then the server. The fixture is built anew for each test, and its construction order
 * matters because later services use the signed-up account.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/receipts/public/attachment_writes.h"
#include "features/receipts/public/pending_receipts.h"
#include "features/receipts/public/thumb_cache.h"
#include "features/receipts/tests/test_images.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace tobrix::receipts;
using api::AttachmentOwner;
using platform::PickedImage;
using test::runTask;
namespace images = tobrix::receipts::testimages;

namespace {

// Both strings come by value, so the coroutine's frame owns them and does not depend on the
// caller's variables.
QCoro::Task<std::shared_ptr<ThumbCache>> openServerCacheAt(QString root, QString userId) {
    co_return std::make_shared<ThumbCache>(thumbCacheDirectory(root, userId));
}

ThumbCacheOpener openerUnder(const QString& root) {
    // The root is captured by copy because a loader keeps the opener after this call has returned.
    return [root](QString userId) { return openServerCacheAt(root, std::move(userId)); };
}

// Encodes like the app, but the thumbnail step fails while `failThumb` is set.
QCoro::Task<QByteArray> encodeUnlessThumb(QByteArray bytes, int width, int quality, bool failThumb) {
    // The requested width is the only sign of which step is running. A throw here is kept in the
    // task and surfaces where the task is awaited.
    if (failThumb && width == kThumbRendition.maxWidth) {
        throw UnreadableImage();
    }
    auto encoding = encodeReceiptJpegAsync(std::move(bytes), width, quality);
    co_return co_await std::move(encoding);
}

// Ana, signed up on the real stand-in server, with her query cache in a real database file, her
// thumbnails in a temporary cache folder and the attachment services wired as the app wires them.
class ReceiptsServerTest : public ::testing::Test {
  protected:
    // The server has to be up before the sign-up, and the sign-up before anything that needs the
    // client or Ana's id. The group is created last because every expense of these tests belongs
    // to it.
    ReceiptsServerTest() {
        server_.start();
        account_ = data::testsupport::signUp(server_.origin(), QStringLiteral("Ana"));
        client_ = account_->client.get();
        api_ = account_->api;
        ana_ = account_->id;
        runTask(client_->request(
            QStringLiteral("POST"), QStringLiteral("/groups"),
            {.body = api::GroupCreate({.id = kGroup, .name = "Trip", .currency = "EUR"}).toJson()}));

        loader_ = newLoader();
        writes_ = std::make_unique<AttachmentWrites>(
            *api_,
            [this](data::CacheEvent event) {
                // Events are recorded before they are applied, so tests can count the reports of
                // the write path.
                events_.push_back(event);
                return cache_.apply(event);
            },
            [this](AttachmentTarget target) { return forgetThenBump(std::move(target)); });
        uploader_ =
            std::make_shared<AttachmentUploader>(*api_, [this](QByteArray bytes, int width, int quality) {
                // The flag is read at each encoding, so a test can set it after the fixture is
                // built.
                return encodeUnlessThumb(std::move(bytes), width, quality, failThumb_);
            });
        jobs_ = std::make_unique<PendingReceipts>(
            nullptr, [this] { return uploader_; },
            [this](AttachmentTarget target, api::TxAttachment attachment) {
                // A finished upload takes the same route as a direct write, so jobs also produce
                // the event and the version bump.
                return writes_->set(std::move(target), std::move(attachment));
            });
    }
    // This body runs before any member is destroyed, so the stores are closed while everything
    // that refers to them still exists.
    ~ReceiptsServerTest() override { stores_.close(); }

    // The bump waits until forgetting is done, so nobody sees the new version while the old
    // thumbnails are still being removed. If forgetting throws, the version stays as it was.
    QCoro::Task<> forgetThenBump(AttachmentTarget target) {
        co_await loader_->forget(target);
        versions_.bump(target);
    }

    // Loaders made here share one folder and user but not their memory, so a second loader can
    // stand for a restarted app.
    std::shared_ptr<AttachmentLoader> newLoader() {
        return std::make_shared<AttachmentLoader>(*client_, openerUnder(dir_.filePath("cache")), ana_);
    }

    // Ana pays and carries the whole amount: the single split of 2400 equals the 2400 of the
    // expense. The id chosen here is also the id of the returned target.
    AttachmentTarget newExpense(const QString& id) {
        const api::ExpenseCreate body(
            {.id = id,
             .groupId = kGroup,
             .description = "Dinner",
             .amountCents = 2400,
             .currency = "EUR",
             .paidById = ana_,
             .occurredAt = "2026-12-01T19:00:00.000Z",
             .splits = QList<api::SplitInput>{api::SplitInput({.userId = ana_, .amountCents = 2400})}});
        runTask(
            client_->request(QStringLiteral("POST"), QStringLiteral("/expenses"), {.body = body.toJson()}));
        return AttachmentTarget{AttachmentOwner::expense, id};
    }

    // Asks the server for the current state. The owner kind of the target is ignored, so this fits
    // expense targets only.
    api::AttachmentInfo attachmentOf(const AttachmentTarget& target) {
        return runTask(api_->expenseDetail(target.id)).attachment();
    }

    // Works out the path through a separate cache object, so folder and user must match those in
    // newLoader(). The version is part of the key.
    QString thumbFile(const AttachmentTarget& target, qint64 version) const {
        return ThumbCache(thumbCacheDirectory(dir_.filePath("cache"), ana_))
            .fileOf(AttachmentLoader::keyOf(target, version));
    }

    const QString kGroup = QStringLiteral("g-receipts");
    // Members are destroyed in reverse order, so the jobs, uploader, writes and loader go before
    // the account and the server they work with. Keep that order when adding members.
    test::ServerProcess server_;
    std::unique_ptr<data::testsupport::ServerAccount> account_;
    data::testsupport::LocalStores stores_;
    // This reference and the next point into stores_, which therefore has to be declared above
    // them.
    QTemporaryDir& dir_ = stores_.dir;
    data::QueryClient& cache_ = stores_.cache;
    // Owned by account_ and valid only as long as it is.
    api::ApiClient* client_ = nullptr;
    std::shared_ptr<api::TobrixApi> api_;
    QString ana_;
    // A target without an accepted write has version 0; each accepted write, removal included,
    // adds one.
    AttachmentVersions versions_;
    std::shared_ptr<AttachmentLoader> loader_;
    std::unique_ptr<AttachmentWrites> writes_;
    std::shared_ptr<AttachmentUploader> uploader_;
    std::unique_ptr<PendingReceipts> jobs_;
    std::vector<data::CacheEvent> events_;
    bool failThumb_ = false;
};

TEST_F(ReceiptsServerTest, AJobForANewExpenseAttachesTheImageAndItsThumbnail) {
    const AttachmentTarget expense = newExpense("e-photo");
    EXPECT_FALSE(attachmentOf(expense).hasFile());
    // Nothing has been written yet, so the version is 0 and the address carries no version
    // parameter.
    EXPECT_EQ(loader_->thumbUrl(expense, versions_.of(expense)).contains("v="), false);

    // A photo picked as PNG goes up as JPEG.
    const PickedImage photo{images::encoded(images::photo(4000, 3000), "PNG"), "IMG_0001.png"};
    // Twelve megapixels are encoded and uploaded here, hence the long time limit.
    EXPECT_TRUE(runTask(jobs_->start(expense, photo), std::chrono::seconds(30)));
    // A successful job leaves no entry behind, unlike a failed one.
    EXPECT_FALSE(jobs_->of(expense).has_value());

    const api::AttachmentInfo info = attachmentOf(expense);
    EXPECT_TRUE(info.hasFile());
    EXPECT_TRUE(info.hasThumb());
    EXPECT_EQ(info.fileMime(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(versions_.of(expense), 1);
    EXPECT_TRUE(loader_->thumbUrl(expense, versions_.of(expense)).endsWith("?thumb=1&v=1"));
    // Two files went up but only one event is expected, since the event belongs to the attachment
    // write and not to the uploads.
    ASSERT_EQ(events_.size(), 1u);
    const auto* changed = std::get_if<data::EntityChanged>(&events_[0]);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->kind, data::ChangedKind::expense);
    EXPECT_EQ(changed->id, QStringLiteral("e-photo"));

    const QImage thumb = QImage::fromData(runTask(loader_->thumb(expense, 1)), "JPEG");
    // Width 900 at the ratio 4000:3000 gives 900 * 3 / 4 = 675; the full image below gives 1400 *
    // 3 / 4 = 1050.
    EXPECT_EQ(thumb.size(), QSize(900, 675));
    const QImage full = QImage::fromData(runTask(loader_->original(expense, 1)), "JPEG");
    EXPECT_EQ(full.size(), QSize(1400, 1050));
    EXPECT_TRUE(QFile::exists(thumbFile(expense, 1)));
}

TEST_F(ReceiptsServerTest, AFailedThumbnailStillAttachesTheFullImage) {
    const AttachmentTarget expense = newExpense("e-nothumb");
    failThumb_ = true;
    const PickedImage photo{images::encoded(images::photo(1000, 800), "JPEG"), "scan.jpg"};
    EXPECT_TRUE(runTask(jobs_->start(expense, photo), std::chrono::seconds(30)));
    const api::AttachmentInfo info = attachmentOf(expense);
    EXPECT_TRUE(info.hasFile());
    EXPECT_FALSE(info.hasThumb());
    // Without a thumbnail the server hands out the full image in its place.
    EXPECT_EQ(QImage::fromData(runTask(loader_->thumb(expense, 1))).size(), QSize(1000, 800));
}

TEST_F(ReceiptsServerTest, ATextFileNamedJpgFailsTheJobAndChangesNothing) {
    const AttachmentTarget expense = newExpense("e-text");
    // The name claims a JPEG but the bytes cannot be decoded, so the content decides.
    const PickedImage text{QByteArray("Total 12.50\nThanks!\n"), "receipt.jpg"};
    EXPECT_FALSE(runTask(jobs_->start(expense, text)));
    // The failed job stays listed together with the picked image.
    EXPECT_EQ(jobs_->of(expense), (ReceiptJob{expense, text, ReceiptJobState::failed}));
    EXPECT_FALSE(attachmentOf(expense).hasFile());
    EXPECT_EQ(versions_.of(expense), 0);
    EXPECT_TRUE(events_.empty());
}

TEST_F(ReceiptsServerTest, RemovingAndFailedWritesOfTheAttachment) {
    const AttachmentTarget expense = newExpense("e-remove");
    const PickedImage photo{images::encoded(images::photo(600, 400), "JPEG"), "a.jpg"};
    ASSERT_TRUE(runTask(jobs_->start(expense, photo), std::chrono::seconds(30)));
    // Fills memory and disk, so that the removal below has something to forget.
    runTask(loader_->thumb(expense, 1));
    ASSERT_TRUE(QFile::exists(thumbFile(expense, 1)));

    runTask(writes_->set(expense, std::nullopt));
    EXPECT_FALSE(attachmentOf(expense).hasFile());
    EXPECT_FALSE(attachmentOf(expense).hasThumb());
    // The upload made version 1 and the removal makes 2.
    EXPECT_EQ(versions_.of(expense), 2);
    EXPECT_TRUE(loader_->originalUrl(expense, 2).endsWith("?v=2"));
    EXPECT_FALSE(QFile::exists(thumbFile(expense, 1)));  // forgotten on disk
    EXPECT_TRUE(loader_->memory().keys().isEmpty());     // and in memory
    EXPECT_EQ(events_.size(), 2u);

    // An entry the server does not know: the failure passes on, nothing else happens.
    const AttachmentTarget unknown{AttachmentOwner::settlement, "no-such"};
    // The rejected request throws before any event or version bump takes place.
    EXPECT_THROW(runTask(writes_->set(unknown, std::nullopt)), api::ApiError);
    EXPECT_EQ(versions_.of(unknown), 0);
    EXPECT_EQ(events_.size(), 2u);
    // Someone else's upload is refused the same way.
    EXPECT_THROW(
        runTask(writes_->set(expense, api::TxAttachment({.fileKey = "0123456789abcdef0123456789abcdef",
                                                         .fileMime = "image/jpeg",
                                                         .thumbKey = std::nullopt}))),
        api::ApiError);
    EXPECT_EQ(versions_.of(expense), 2);
    EXPECT_EQ(events_.size(), 2u);
}

TEST_F(ReceiptsServerTest, ThumbnailsComeFromMemoryThenDiskForSevenDaysThenTheServer) {
    const AttachmentTarget expense = newExpense("e-cache");
    // This id starts with the other one's whole id, so forgetting by a bare prefix would wrongly
    // hit it too.
    const AttachmentTarget lookalike = newExpense("e-cache2");
    const PickedImage photo{images::encoded(images::photo(1200, 900), "JPEG"), "a.jpg"};
    ASSERT_TRUE(runTask(jobs_->start(expense, photo), std::chrono::seconds(30)));
    ASSERT_TRUE(runTask(jobs_->start(lookalike, photo), std::chrono::seconds(30)));
    const QByteArray downloaded = runTask(loader_->thumb(expense, 1));
    runTask(loader_->thumb(lookalike, 1));
    ASSERT_TRUE(QFile::exists(thumbFile(expense, 1)));

    // From here on, a successful load can only have come from memory or disk.
    server_.stop();
    // A new run (a new loader, empty memory) finds the thumbnail on disk.
    const auto later = newLoader();
    EXPECT_EQ(runTask(later->thumb(expense, 1)), downloaded);

    // Exactly seven days old is still fresh; one second more and it is fetched again.
    auto age = [this, &expense](qint64 seconds) {
        QFile file(thumbFile(expense, 1));
        // A failed assertion leaves only this lambda, not the test. ReadWrite keeps the file's
        // content, and the file must be open for its time to be set.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                     QFileDevice::FileModificationTime));
    };
    // Seven days are 7 * 86,400 = 604,800 seconds; the two seconds less leave room for the time
    // until the load.
    age(604'800 - 2);  // the clock moves on while the test runs
    // A new loader is needed for each check, since a filled memory would answer without looking at
    // the file's age.
    EXPECT_EQ(runTask(newLoader()->thumb(expense, 1)), downloaded);
    age(604'801);
    EXPECT_THROW(runTask(newLoader()->thumb(expense, 1)), api::ApiError);  // the server is gone

    // What memory holds costs no file access at all.
    EXPECT_EQ(runTask(later->thumb(expense, 1)), downloaded);

    // Forgetting the entry drops it from memory and disk, and spares its look-alike.
    runTask(later->forget(expense));
    EXPECT_FALSE(QFile::exists(thumbFile(expense, 1)));
    EXPECT_TRUE(QFile::exists(thumbFile(lookalike, 1)));
    EXPECT_THROW(runTask(later->thumb(expense, 1)), api::ApiError);
}

TEST_F(ReceiptsServerTest, ReceiptFilesLoadTheirThumbnailAndFullFile) {
    const QByteArray full = encodeReceiptJpeg(images::encoded(images::photo(1400, 700), "JPEG"), 1400, 70);
    const QByteArray thumb = encodeReceiptJpeg(full, 900, 60);
    const auto fullUpload = runTask(api_->uploadReceipt({full, std::nullopt, "receipt.jpg", "image/jpeg"}));
    const auto thumbUpload =
        runTask(api_->uploadReceipt({thumb, std::nullopt, "receipt.jpg", "image/jpeg"}, true));
    // The receipt refers to its files by the keys the uploads returned, so both uploads come
    // first.
    runTask(api_->createReceipt(api::ReceiptCreate({.id = "r-1",
                                                    .merchant = "Bakery",
                                                    .amountCents = 450,
                                                    .currency = "EUR",
                                                    .receiptDate = "2026-12-01T10:00:00.000Z",
                                                    .note = "",
                                                    .fileKey = fullUpload.fileKey(),
                                                    .fileMime = fullUpload.fileMime(),
                                                    .fileName = "receipt.jpg",
                                                    .thumbKey = thumbUpload.fileKey()})));
    const auto loader =
        std::make_shared<ReceiptFileLoader>(*client_, openerUnder(dir_.filePath("cache")), ana_);
    // 1400 x 700 scaled to width 900 gives height 450.
    EXPECT_EQ(QImage::fromData(runTask(loader->thumb("r-1"))).size(), QSize(900, 450));
    // Receipt files are loaded by id alone, and their key carries version 0.
    EXPECT_EQ(loader->memory().keys(), QStringList{"note/r-1@0"});
    EXPECT_EQ(runTask(loader->original("r-1")).bytes, full);
    // The slash and the at sign of the key are percent-encoded, so "note/r-1@0" becomes a single
    // file name and not a subfolder.
    EXPECT_TRUE(QDir(thumbCacheDirectory(dir_.filePath("cache"), ana_)).exists("note%2Fr-1%400.jpg"));
    EXPECT_THROW(runTask(loader->thumb("r-missing")), api::ApiError);
    EXPECT_EQ(loader->memory().keys().size(), 1);  // a failure stores nothing
}

}  // namespace

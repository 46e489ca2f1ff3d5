// The load rules of the receipt image views, with scripted loaders and the online flag: thumbnail
// then full image, failures, version bumps, reconnects and overtaken loads.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <deque>
#include <map>

#include "core/src/util/async.h"
#include "features/receipts/public/picture_loads.h"
#include "features/receipts/public/thumb_cache.h"

using namespace tobrix;
using namespace tobrix::receipts;
using Show = PictureState::Show;

namespace {

// Each call takes the next scripted outcome of its kind ("thumb" or "full"): bytes, or a failure
// for none. Held calls wait until released, in order.
class ScriptedPictures {
  public:
    // Keyed by kind. A kind with no entry or a used-up queue fails just like a scripted nullopt,
    // so a request the test did not plan for shows up as a failed load.
    std::map<QString, std::deque<std::optional<QByteArray>>> outcomes;
    QStringList calls;
    // Read once in each call, after its outcome was taken. Switching it off later does not free
    // calls that already wait; each of those needs its own releaseOne().
    bool hold = false;

    // The call is noted and its outcome taken before the coroutine can wait, so bytes belong to
    // requests in the order they were made, not in the order they are released. The parameters are
    // taken by value because the coroutine frame must own them across the wait.
    QCoro::Task<QByteArray> next(QString kind, QString what) {
        calls.append(kind + QLatin1Char(' ') + what);
        std::optional<QByteArray> outcome;
        auto& queue = outcomes[kind];
        if (!queue.empty()) {
            outcome = queue.front();
            queue.pop_front();
        }
        if (hold) {
            // Shared between the queue and the waiting coroutine, so the gate survives being
            // popped from the queue while the coroutine still stands on it.
            auto gate = std::make_shared<core::Wakeup>();
            gates_.push_back(gate);
            co_await gate->wait();
        }
        if (!outcome) {
            throw std::runtime_error("not found");
        }
        co_return *outcome;
    }

    // Releases the oldest held call.
    void releaseOne() {
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_FALSE(gates_.empty());
        auto gate = gates_.front();
        // Popped before the wake-up, because the woken load may ask for its next picture at once
        // and queue a new gate at the back.
        gates_.pop_front();
        gate->notify();
    }
    // Counts calls that wait and were not released yet, which tells a test how many loads are open
    // at the same time.
    int held() const { return static_cast<int>(gates_.size()); }

  private:
    std::deque<std::shared_ptr<core::Wakeup>> gates_;
};

// Turns both kinds of request into script calls labelled with the target's key and version, such
// as "full expense/e1@0", so a test can read from the label which version was asked for. The
// script is held by reference and has to outlive this object.
class FakeAttachments final : public AttachmentSource {
  public:
    explicit FakeAttachments(ScriptedPictures& script) : script_(script) {}
    QCoro::Task<QByteArray> original(AttachmentTarget target, qint64 version) override {
        return script_.next(QStringLiteral("full"),
                            target.key() + QStringLiteral("@") + QString::number(version));
    }
    QCoro::Task<QByteArray> thumb(AttachmentTarget target, qint64 version) override {
        return script_.next(QStringLiteral("thumb"),
                            target.key() + QStringLiteral("@") + QString::number(version));
    }
    QCoro::Task<> forget(AttachmentTarget) override { return core::ready(); }

  private:
    ScriptedPictures& script_;
};

// Wraps scripted bytes in the type the receipt source returns for originals. A scripted failure is
// rethrown by the co_await and reaches the model as if the source itself had failed.
QCoro::Task<api::ApiFile> asFile(QCoro::Task<QByteArray> bytes) {
    // No braces around co_await: g++ 12 miscompiles them.
    QByteArray read = co_await std::move(bytes);
    api::ApiFile file;
    file.bytes = std::move(read);
    co_return file;
}

class FakeReceiptFiles final : public ReceiptFileSource {
  public:
    explicit FakeReceiptFiles(ScriptedPictures& script) : script_(script) {}
    QCoro::Task<api::ApiFile> original(QString id) override {
        return asFile(script_.next(QStringLiteral("full"), id));
    }
    QCoro::Task<QByteArray> thumb(QString id) override { return script_.next(QStringLiteral("thumb"), id); }

  private:
    ScriptedPictures& script_;
};

// Only the fields the tile and full image rules are tested with can vary; the rest is fixed
// filler.
api::ReceiptCard tileCard(const QString& id, std::optional<QString> mime, bool hasFile, bool hasThumb = false,
                          std::optional<QString> legacy = std::nullopt) {
    return api::ReceiptCard({.id = id,
                             .merchant = QStringLiteral("Kiosk"),
                             .note = std::nullopt,
                             .amountCents = std::nullopt,
                             .currency = "EUR",
                             .date = "2026-12-01T10:00:00.000Z",
                             .fileMime = std::move(mime),
                             .hasFile = hasFile,
                             .hasThumb = hasThumb,
                             .legacyImageUrl = std::move(legacy)});
}

// Texts of scripted outcomes: bytes, or a failure for nullptr.
constexpr const char* kThumb = "thumb-bytes";
constexpr const char* kFull = "full-bytes";

std::optional<QByteArray> outcomeOf(const char* text) {
    return text == nullptr ? std::nullopt : std::optional<QByteArray>(QByteArray(text));
}

// The script is declared before the two sources that keep a reference to it, so it is built first
// and destroyed last. Models are locals of the tests and are gone before the versions and the
// online flag they were given.
class PictureLoadsTest : public ::testing::Test {
  protected:
    PictureLoadsTest() : online_(true) {}

    // The source is handed over as a callback, while the versions and the online flag are the
    // fixture's own, so a test can change them under a living model.
    std::unique_ptr<AttachmentImageModel> attachmentModel(bool preferThumb, const QString& id = "e1") {
        return std::make_unique<AttachmentImageModel>(
            AttachmentTarget{api::AttachmentOwner::expense, id, std::nullopt}, preferThumb,
            [this] { return attachments_; }, versions_, online_);
    }

    // Runs the events that are pending now. Tests call it after a version bump or a change of the
    // online flag, before they look at what the model made of it.
    static void settle() { QCoreApplication::processEvents(); }

    ScriptedPictures script_;
    std::shared_ptr<FakeAttachments> attachments_ = std::make_shared<FakeAttachments>(script_);
    std::shared_ptr<FakeReceiptFiles> files_ = std::make_shared<FakeReceiptFiles>(script_);
    AttachmentVersions versions_;
    platform::Watched<bool> online_;
};

}  // namespace

// With nothing held, the scripted loads finish without waiting, so each model has reached its
// final state when its constructor returns and can be checked at once.
TEST_F(PictureLoadsTest, AttachmentOutcomesByThumbnailAndFullImage) {
    struct Case {
        const char* name;
        bool preferThumb;
        const char* thumb;
        const char* full;
        Show shown;
        QStringList calls;
    };
    const Case cases[] = {
        {"no thumbnail: straight to the full image",
         false,
         nullptr,
         kFull,
         Show::full,
         {"full expense/e1@0"}},
        {"thumbnail, then full image",
         true,
         kThumb,
         kFull,
         Show::full,
         {"thumb expense/e1@0", "full expense/e1@0"}},
        {"full image fails after the thumbnail",
         true,
         kThumb,
         nullptr,
         Show::thumb,
         {"thumb expense/e1@0", "full expense/e1@0"}},
        {"thumbnail fails, full image loads",
         true,
         nullptr,
         kFull,
         Show::full,
         {"thumb expense/e1@0", "full expense/e1@0"}},
        {"both fail", true, nullptr, nullptr, Show::unavailable, {"thumb expense/e1@0", "full expense/e1@0"}},
        {"full image fails without thumbnail",
         false,
         nullptr,
         nullptr,
         Show::unavailable,
         {"full expense/e1@0"}},
    };
    for (const Case& c : cases) {
        // Assigned in place, so the references inside the sources stay valid. It also drops
        // leftovers: the first case never asks for a thumbnail, and its scripted thumbnail failure
        // would otherwise remain queued.
        script_ = ScriptedPictures();
        script_.outcomes["thumb"] = {outcomeOf(c.thumb)};
        script_.outcomes["full"] = {outcomeOf(c.full)};
        const auto model = attachmentModel(c.preferThumb);
        const PictureState& state = model->state().value();
        EXPECT_EQ(state.show(), c.shown) << c.name;
        // A failed full image does not count as a failed view while a thumbnail is there to show:
        // the third case ends with Show::thumb and failed false.
        EXPECT_EQ(state.failed, c.shown == Show::unavailable) << c.name;
        EXPECT_EQ(script_.calls, c.calls) << c.name;
    }
}

TEST_F(PictureLoadsTest, TheSpinnerShowsUntilTheFirstPictureArrives) {
    script_.hold = true;
    script_.outcomes["thumb"] = {kThumb};
    script_.outcomes["full"] = {kFull};
    const auto model = attachmentModel(true);
    EXPECT_EQ(model->state().value().show(), Show::spinner);
    // The check follows without settle(), so it relies on the woken load running through to the
    // state change inside releaseOne().
    script_.releaseOne();
    EXPECT_EQ(model->state().value().show(), Show::thumb);
    // This gate exists only because the first release let the model go on to the full image, which
    // was then held in its turn.
    script_.releaseOne();
    EXPECT_EQ(model->state().value().show(), Show::full);
    // The full image is added beside the thumbnail and does not replace it in the state.
    EXPECT_EQ(model->state().value().thumb, kThumb);
}

TEST_F(PictureLoadsTest, AVersionBumpClearsThePictureAndLoadsTheNewVersion) {
    script_.outcomes["full"] = {kFull, QByteArray("second")};
    const auto model = attachmentModel(false);
    ASSERT_EQ(model->state().value().show(), Show::full);
    // Set only after the first load is done, so that the reload alone stays open and the emptied
    // state in between can be seen.
    script_.hold = true;
    versions_.bump(AttachmentTarget{api::AttachmentOwner::expense, "e1", std::nullopt});
    settle();
    EXPECT_EQ(model->state().value().show(), Show::spinner);
    // The first load ran at version 0 and the bump raised it to 1, which the label carries.
    EXPECT_EQ(script_.calls.last(), QStringLiteral("full expense/e1@1"));
    script_.releaseOne();
    EXPECT_EQ(model->state().value().full, QByteArray("second"));
    // Another target's version leaves this one alone.
    versions_.bump(AttachmentTarget{api::AttachmentOwner::expense, "e2", std::nullopt});
    settle();
    // One call for version 0 and one for version 1; the bump of e2 added none.
    EXPECT_EQ(script_.calls.size(), 2);
}

TEST_F(PictureLoadsTest, ComingBackOnlineReloadsOnlyAFailedView) {
    // The first view takes the failure and leaves one kFull. The push below makes it two: one goes
    // to the second view, the other is left for the reload after the reconnect.
    script_.outcomes["full"] = {std::nullopt, kFull};
    const auto failed = attachmentModel(false, "failed");
    ASSERT_EQ(failed->state().value().show(), Show::unavailable);
    script_.outcomes["full"].push_back(kFull);
    const auto shown = attachmentModel(false, "shown");
    ASSERT_EQ(shown->state().value().show(), Show::full);
    // Two calls so far, one for each view. Later checks look only at what comes after them.
    const int before = static_cast<int>(script_.calls.size());

    online_.set(false);
    settle();
    EXPECT_EQ(script_.calls.size(), before);
    online_.set(true);
    settle();
    // The exact list shows both halves of the rule: the failed view asked again, and the view that
    // already had its picture did not.
    EXPECT_EQ(script_.calls.mid(before), (QStringList{"full expense/failed@0"}));
    EXPECT_EQ(failed->state().value().show(), Show::full);
    // Online to online is no return.
    online_.set(true);
    settle();
    EXPECT_EQ(script_.calls.size(), before + 1);
}

TEST_F(PictureLoadsTest, RetryReloadsFromNothing) {
    script_.outcomes["full"] = {std::nullopt, kFull};
    const auto model = attachmentModel(false);
    ASSERT_TRUE(model->state().value().failed);
    model->retry();
    EXPECT_EQ(model->state().value().show(), Show::full);
}

TEST_F(PictureLoadsTest, AnOvertakenLoadIsDropped) {
    script_.hold = true;
    script_.outcomes["full"] = {QByteArray("old"), QByteArray("new")};
    const auto model = attachmentModel(false);
    // Starts a second load while the first still waits. Since outcomes are taken when asked for,
    // "old" is tied to the first load and "new" to the retry.
    model->retry();
    ASSERT_EQ(script_.held(), 2);
    script_.releaseOne();  // the first load answers late
    // The late "old" bytes must leave no trace: had they been accepted, the view would show a full
    // image here and not the spinner.
    EXPECT_EQ(model->state().value().show(), Show::spinner);
    script_.releaseOne();
    EXPECT_EQ(model->state().value().full, QByteArray("new"));
}

TEST_F(PictureLoadsTest, AnswersAfterTheViewIsGoneAreDropped) {
    script_.hold = true;
    script_.outcomes["full"] = {kFull};
    auto model = attachmentModel(false);
    // The load still waits at its gate and outlives the model, so the release below resumes a
    // coroutine whose model no longer exists.
    model.reset();
    script_.releaseOne();  // must not touch the destroyed model
    // There is no state left to compare; the test passes by getting here without a crash.
    SUCCEED();
}

TEST_F(PictureLoadsTest, AnotherTargetReloadsTheSameKeepsThePicture) {
    script_.outcomes["full"] = {kFull, QByteArray("other")};
    const auto model = attachmentModel(false);
    // Same owner and id with a different third field. No second call follows, so owner and id
    // alone decide whether the picture is kept.
    model->setTarget(AttachmentTarget{api::AttachmentOwner::expense, "e1", QStringLiteral("w")}, false);
    EXPECT_EQ(script_.calls.size(), 1);
    // A different owner and id is a new target, loaded at its own version 0. The reload finishes
    // at once because nothing is held.
    model->setTarget(AttachmentTarget{api::AttachmentOwner::settlement, "s1", std::nullopt}, false);
    EXPECT_EQ(script_.calls.last(), QStringLiteral("full settlement/s1@0"));
    EXPECT_EQ(model->state().value().full, QByteArray("other"));
}

TEST_F(PictureLoadsTest, TilesLoadOnlyImagesWithAFile) {
    struct Case {
        const char* name;
        api::ReceiptCard card;
        QStringList calls;
    };
    const Case cases[] = {
        {"PDF", tileCard("p", "application/pdf", true), {}},
        {"no file", tileCard("n", std::nullopt, false), {}},
        {"earlier generation's image", tileCard("l", std::nullopt, false, false, "https://x/y.png"), {}},
        {"other file", tileCard("o", "text/plain", true), {}},
        // The thumbnail is asked for even when the card says there is none.
        {"image without thumbnail", tileCard("i", "image/jpeg", true, false), {"thumb i"}},
        {"image with thumbnail", tileCard("t", "image/png", true, true), {"thumb t"}},
    };
    for (const Case& c : cases) {
        script_ = ScriptedPictures();
        script_.outcomes["thumb"] = {kThumb};
        ReceiptThumbModel model(
            c.card, [this] { return files_; }, online_);
        EXPECT_EQ(script_.calls, c.calls) << c.name;
        // Thumbnail bytes are scripted for each case, so a tile without bytes is one that never
        // asked, not one whose load failed.
        EXPECT_EQ(model.state().value().hasBytes(), !c.calls.isEmpty()) << c.name;
    }
}

TEST_F(PictureLoadsTest, TileFailureRetryAndAnotherCard) {
    // Taken in this order: the failure by the constructor, the thumbnail by retry(), and "second"
    // by card "b".
    script_.outcomes["thumb"] = {std::nullopt, kThumb, QByteArray("second")};
    ReceiptThumbModel model(
        tileCard("a", "image/jpeg", true), [this] { return files_; }, online_);
    EXPECT_EQ(model.state().value().show(), Show::unavailable);
    model.retry();
    EXPECT_EQ(model.state().value().picture(), kThumb);
    // The cards differ in hasThumb, yet the shared id is enough to keep the picture and send
    // nothing.
    model.setCard(tileCard("a", "image/jpeg", true, true));  // same id: nothing
    EXPECT_EQ(script_.calls.size(), 2);
    // Keeps the load of card "b" open, so the check below sees that the picture of "a" is gone
    // before the new one arrives.
    script_.hold = true;
    model.setCard(tileCard("b", "image/jpeg", true));
    EXPECT_EQ(model.state().value().show(), Show::spinner);
    script_.releaseOne();
    EXPECT_EQ(model.state().value().picture(), QByteArray("second"));
    // A PDF card forgets the picture and loads nothing.
    model.setCard(tileCard("c", "application/pdf", true));
    EXPECT_FALSE(model.state().value().hasBytes());
    // Two calls for "a" and one for "b"; the PDF card added none.
    EXPECT_EQ(script_.calls.size(), 3);
}

// Unlike the tiles, the full view trusts hasThumb: without it the thumbnail is not requested, even
// though the second case has one scripted.
TEST_F(PictureLoadsTest, FullImageOfAReceipt) {
    struct Case {
        const char* name;
        bool hasThumb;
        const char* thumb;
        const char* full;
        Show shown;
        QStringList calls;
    };
    const Case cases[] = {
        {"with thumbnail", true, kThumb, kFull, Show::full, {"thumb r", "full r"}},
        {"without thumbnail", false, kThumb, kFull, Show::full, {"full r"}},
        {"file fails after the thumbnail", true, kThumb, nullptr, Show::thumb, {"thumb r", "full r"}},
        {"both fail", true, nullptr, nullptr, Show::unavailable, {"thumb r", "full r"}},
    };
    for (const Case& c : cases) {
        script_ = ScriptedPictures();
        script_.outcomes["thumb"] = {outcomeOf(c.thumb)};
        script_.outcomes["full"] = {outcomeOf(c.full)};
        FullImageModel model(
            tileCard("r", "image/jpeg", true, c.hasThumb), [this] { return files_; }, online_);
        EXPECT_EQ(model.state().value().show(), c.shown) << c.name;
        EXPECT_EQ(script_.calls, c.calls) << c.name;
    }
}

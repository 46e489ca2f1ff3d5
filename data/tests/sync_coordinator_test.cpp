/*
 * Checks how a coordinator reacts to session changes, reconnection and resuming: which queued rows
 * are sent, kept or dropped, and whether active queries are fetched again. The fixture keeps one
 * query watched and counts its fetches, so a refetch shows as a higher count, while the scripted
 * sender shows which rows went out. Tests set the session, queue rows under a chosen owner,
 * trigger the change and drain the event loop before they compare. Further tests cover the hooks
 * that wrap another set of hooks, and the host call that excludes the database from backup.
 */
#include <gtest/gtest.h>

#include <map>

#include "api/src/session_source.h"
#include "data/src/sync/backup_exclusion.h"
#include "data/src/sync/data_session_hooks.h"
#include "data/src/sync/sync_coordinator.h"
#include "data/tests/outbox_fixture.h"

using namespace tobrix;
using namespace tobrix::data;
using api::SessionState;
using api::SessionStatus;
using testsupport::Answer;

namespace {

// The id and name are written into the parsed template, so two calls with the same id and
// different names give the same user with a changed profile.
std::shared_ptr<const api::AuthUser> user(const QString& id, const QString& name = QStringLiteral("Ana")) {
    core::Json json = core::Json::parse(R"({"email":"a@example.com","image":null,"role":"user",
        "locale":"en","currencies":"EUR","theme":"light","hiddenNavItems":"","pdfBgKey":null,
        "pdfPadTop":0,"pdfPadBottom":0,"hasPassword":true,"googleLinked":false,"appleLinked":null,
        "deletionScheduledAt":null,"aiConsentAt":null})");
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    return std::make_shared<const api::AuthUser>(api::AuthUser::fromJson(json));
}

SessionState loading() {
    return {};
}
SessionState guest() {
    return {SessionStatus::guest, nullptr, false};
}
SessionState syncAuthed(std::shared_ptr<const api::AuthUser> who, bool impersonating = false) {
    return {SessionStatus::authed, std::move(who), impersonating};
}

class SyncFakeSession final : public api::SessionSource {
  public:
    SessionState state;

    SessionState current() const override { return state; }
    // Stores the state first, so that current() agrees with what the subscribers are told.
    void set(SessionState next) {
        state = std::move(next);
        notifySession(state);
    }
    int listeners() const { return subscriberCount(); }
};

class SyncCoordinatorTest : public testsupport::OutboxFixture {
  protected:
    // Watches one query for the whole test and waits for its first fetch. Without the wait that
    // fetch could land later and be counted as a refetch.
    SyncCoordinatorTest() {
        walletsWatch_ = cache_.queryValue(
            QueryDef<QStringList>{QueryKey{QStringLiteral("wallets")},
                                  [this] { return testsupport::countedFetch(&walletFetches_); },
                                  [](const core::Json&) { return QStringList(); },
                                  [](const QStringList&) { return core::Json(); }},
            &context_, [](const auto&) {});
        test::waitUntil([this] { return walletFetches_ == 1; });
    }

    // Makes the watched query stale so that a refetch of the active queries shows.
    int staleFetchCount() {
        // One millisecond past the stale time. The result is the count before the coming change,
        // so call this just before the trigger.
        time_.advance(QueryClient::kStaleTimeMs + 1);
        return walletFetches_;
    }

    // Lets the work the coordinator started without waiting run to its end.
    void drain() {
        // The condition is never true, so this runs the event loop for the full 60 ms, which gives
        // tasks that were started and not awaited time to finish.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(60));
        settle();
    }

    // Enqueues under the given owner, or without one for nullopt, and then puts the previous
    // owner_ back. The returned id lets a test follow the row.
    QString queue(std::optional<QString> owner) {
        const auto saved = owner_;
        owner_ = std::move(owner);
        const OutboxRequest request = group(QStringLiteral("Queued"));
        test::runTask(outbox_->enqueue(request));
        owner_ = saved;
        return request.id();
    }

    SyncFakeSession session_;
    int walletFetches_ = 0;
    QObject context_;
    platform::Subscription walletsWatch_;
};

TEST_F(SyncCoordinatorTest, SessionChangesAdoptDropReplayAndRefetchAsTheyShould) {
    enum Fate { kept, sent, dropped };
    struct Case {
        const char* what;
        SessionState previous;
        SessionState next;
        Fate mine;     // a row of the next user (of u1 when the next state has no user)
        Fate unowned;  // a row queued without owner
        bool refetched;
    };
    const auto u1 = user(QStringLiteral("u1"));
    const auto u2 = user(QStringLiteral("u2"));
    // Each row reads: the two states, the fate of the next user's row, the fate of the ownerless
    // row, then whether the query is refetched. In the second case the user becomes known without
    // a sign-in, so the ownerless row is taken over and both are sent; with impersonation on
    // either side it stays kept.
    const Case cases[] = {
        {"first authed state after start", loading(), syncAuthed(u1), sent, kept, false},
        {"restored session learns its user", syncAuthed(nullptr), syncAuthed(u1), sent, sent, false},
        {"no adoption into an impersonation", syncAuthed(nullptr), syncAuthed(u1, true), sent, kept, false},
        {"no adoption out of an impersonation", syncAuthed(nullptr, true), syncAuthed(u1), sent, kept, false},
        {"sign-in after sign-out", guest(), syncAuthed(u1), sent, dropped, false},
        {"profile update", syncAuthed(u1), syncAuthed(user(QStringLiteral("u1"), QStringLiteral("Ana B"))),
         kept, kept, false},
        {"another user", syncAuthed(u1), syncAuthed(u2), sent, kept, true},
        {"impersonation starts", syncAuthed(u1), syncAuthed(u1, true), sent, kept, true},
        {"sign-out", syncAuthed(u1), guest(), kept, dropped, false},
        {"back to loading", syncAuthed(u1), loading(), kept, kept, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outbox and the sender are shared by the cases, so what an earlier case left there
        // must go first.
        test::runTask(outbox_->clear());
        sender_.requests.clear();
        owner_ = c.previous.user ? std::optional<QString>(c.previous.user->id()) : std::nullopt;
        session_.state = c.previous;
        SyncCoordinator coordinator(monitor_, session_, *outbox_, cache_);
        coordinator.start();
        drain();

        const QString nextUser = c.next.user ? c.next.user->id() : QStringLiteral("u1");
        const QString mine = queue(nextUser);
        const QString unowned = queue(std::nullopt);
        // Read after the start has been drained, so a fetch made by start() is not taken for one
        // made by the session change.
        const int fetchesBefore = staleFetchCount();
        // Two answers, because both rows may go out in one case.
        sender_.script = {Answer::ok(), Answer::ok()};
        // Set before the session announces the change, so work started by the notification already
        // finds the next owner.
        owner_ = c.next.user ? std::optional<QString>(c.next.user->id()) : std::nullopt;
        session_.set(c.next);
        drain();

        const auto fateOf = [&](const QString& id) {
            // Sending is checked first: a row that is gone because it was sent would otherwise
            // count as dropped.
            if (sender_.sentIds().contains(id)) {
                return sent;
            }
            return row(id).has_value() ? kept : dropped;
        };
        EXPECT_EQ(fateOf(mine), c.mine);
        EXPECT_EQ(fateOf(unowned), c.unowned);
        EXPECT_EQ(walletFetches_ > fetchesBefore, c.refetched);
        coordinator.dispose();
        EXPECT_EQ(session_.listeners(), 0);
    }
}

TEST_F(SyncCoordinatorTest, ReconnectionRefetchesAndReplaysOnlyWhenSignedIn) {
    session_.state = syncAuthed(user(QStringLiteral("u1")));
    SyncCoordinator coordinator(monitor_, session_, *outbox_, cache_);
    coordinator.start();
    coordinator.start();  // a second start changes nothing
    drain();

    // Offline while queueing, so the row waits for the reconnection to send it.
    goOffline();
    const QString mine = queue(QStringLiteral("u1"));
    int before = staleFetchCount();
    sender_.script = {Answer::ok()};
    goOnline();
    drain();
    EXPECT_GT(walletFetches_, before);
    EXPECT_EQ(sender_.sentIds(), QStringList{mine});

    // Coming back to the foreground while signed in does the same.
    const QString another = queue(QStringLiteral("u1"));
    before = staleFetchCount();
    sender_.script = {Answer::ok()};
    coordinator.onResumed();
    drain();
    EXPECT_GT(walletFetches_, before);
    // The first row is still in the list, since nothing clears the recorded requests in between.
    EXPECT_EQ(sender_.sentIds(), (QStringList{mine, another}));

    // Signed out: the reconnection refetches but sends nothing; resuming does nothing at all.
    session_.set(guest());
    owner_.reset();
    drain();
    const QString unowned = queue(std::nullopt);
    goOffline();
    before = staleFetchCount();
    goOnline();
    drain();
    EXPECT_GT(walletFetches_, before);
    EXPECT_TRUE(row(unowned).has_value());
    before = staleFetchCount();
    coordinator.onResumed();
    drain();
    EXPECT_EQ(walletFetches_, before);
    EXPECT_TRUE(row(unowned).has_value());
}

// ---- session hooks ----------------------------------------------------------------------------

class RecordingHooks final : public SessionHooks {
  public:
    QStringList calls;

    QCoro::Task<> pauseSync() override { return note(QStringLiteral("pauseSync")); }
    QCoro::Task<> resumeSync() override { return note(QStringLiteral("resumeSync")); }
    QCoro::Task<> clearQueryCache() override { return note(QStringLiteral("clearQueryCache")); }
    QCoro::Task<> clearOutbox() override { return note(QStringLiteral("clearOutbox")); }
    QCoro::Task<> clearPdfCache() override { return note(QStringLiteral("clearPdfCache")); }
    QCoro::Task<> unregisterPush() override { return note(QStringLiteral("unregisterPush")); }
    QCoro::Task<> syncPdfSettings(api::AuthUser user) override {
        return note(QStringLiteral("syncPdfSettings ") + user.id());
    }

  private:
    // Taken by value, so the text lives in the coroutine's frame and not in the caller's
    // temporary.
    QCoro::Task<> note(QString call) {
        calls << call;
        co_return;
    }
};

TEST_F(SyncCoordinatorTest, DataHooksPauseResumeAndClearTheLocalStoreAndPassTheRestOn) {
    RecordingHooks inner;
    DataSessionHooks hooks(inner, cache_, *outbox_);

    test::runTask(hooks.pauseSync());
    EXPECT_TRUE(outbox_->isHeld());
    test::runTask(hooks.resumeSync());
    EXPECT_FALSE(outbox_->isHeld());

    // Queued offline and for two owners, so the empty outbox below shows that clearOutbox()
    // removes the rows of both.
    goOffline();
    queue(QStringLiteral("u1"));
    queue(QStringLiteral("u2"));
    const qint64 generation = cache_.generation();
    test::runTask(hooks.clearQueryCache());
    EXPECT_EQ(cache_.generation(), generation + 1);
    test::runTask(hooks.clearOutbox());
    EXPECT_TRUE(rows().empty());

    test::runTask(hooks.clearPdfCache());
    test::runTask(hooks.unregisterPush());
    test::runTask(hooks.syncPdfSettings(*user(QStringLiteral("u7"))));
    // The four calls made before these are missing from the list: the data hooks handle them
    // themselves and forward the last three.
    EXPECT_EQ(inner.calls, (QStringList{"clearPdfCache", "unregisterPush", "syncPdfSettings u7"}));
}

// ---- backup exclusion --------------------------------------------------------------------------

class FakeChannels final : public platform::HostChannels {
  public:
    enum Reply { count, notImplemented, otherFailure, wrongType };
    Reply reply = count;
    QStringList channels;
    QStringList methods;
    QList<platform::ChannelValue> arguments;

    QCoro::Task<platform::ChannelValue> invoke(QString channel, QString method,
                                               platform::ChannelValue argument) override {
        // The call is recorded before the answer is made, so it can be checked even when the
        // answer throws.
        channels << channel;
        methods << method;
        arguments << argument;
        co_return answer(reply, method);
    }

  private:
    static platform::ChannelValue answer(Reply reply, const QString& method) {
        switch (reply) {
            case count:
                return qint64(2);
            case notImplemented:
                throw platform::ChannelError::notImplemented(platform::kBackupChannel, method);
            case otherFailure:
                throw std::runtime_error("host went away");
            case wrongType:
                return QStringLiteral("yes");
        }
        return {};
    }
};

TEST(BackupExclusionTest, AsksTheHostForTheDatabaseAndItsCompanionFilesAndNeverFails) {
    const QString path = QStringLiteral("/data/tobrix.sqlite");
    EXPECT_EQ(backupExcludedPaths(path),
              (QStringList{"/data/tobrix.sqlite", "/data/tobrix.sqlite-wal", "/data/tobrix.sqlite-shm",
                           "/data/tobrix.sqlite-journal"}));
    // A fresh fake per reply, so each round must show exactly one call, whether the host answers,
    // lacks the method, fails or returns the wrong type.
    for (const auto reply : {FakeChannels::count, FakeChannels::notImplemented, FakeChannels::otherFailure,
                             FakeChannels::wrongType}) {
        SCOPED_TRACE(int(reply));
        FakeChannels channels;
        channels.reply = reply;
        EXPECT_NO_THROW(test::runTask(excludeDatabaseFromBackup(channels, path)));
        EXPECT_EQ(channels.channels, QStringList{"com.tobrix.wallet/backup"});
        EXPECT_EQ(channels.methods, QStringList{"excludeFromBackup"});
        // Stops here on a wrong count, because the next line reads the first element.
        ASSERT_EQ(channels.arguments.size(), 1);
        EXPECT_EQ(std::get<QStringList>(channels.arguments[0]), backupExcludedPaths(path));
    }
}

}  // namespace

// The get-started marks: per user on one device, written once per change, changed before the write.

#include <gtest/gtest.h>

#include <QObject>

#include "api/src/session_source.h"
#include "features/dashboard/public/get_started.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::dashboard;
using test::runTask;

namespace {

// A device whose signed-in user the test switches.
class SwitchableSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    // The state is replaced before the notice goes out, so a listener that asks current() already
    // gets the new user. Signing in again without a sign-out between is allowed and simply
    // switches accounts.
    void signIn(const QString& id) {
        state_.status = api::SessionStatus::authed;
        // Apart from the id the fields are the same for each sign-in, so a difference in the marks
        // can come from the id alone.
        state_.user = std::make_shared<const api::AuthUser>(
            api::AuthUser::fromJson(core::Json{{"id", id.toStdString()},
                                               {"name", "X"},
                                               {"email", "x@example.org"},
                                               {"role", "user"},
                                               {"locale", "en"},
                                               {"currencies", "EUR"},
                                               {"theme", "system"},
                                               {"hiddenNavItems", ""},
                                               {"pdfPadTop", 22},
                                               {"pdfPadBottom", 22},
                                               {"hasPassword", true},
                                               {"googleLinked", false}}));
        notifySession(state_);
    }
    void signOut() {
        state_ = api::SessionState{api::SessionStatus::guest, nullptr, false};
        notifySession(state_);
    }

  private:
    api::SessionState state_;
};

QStringList stored(const platform::PreferencesStore& prefs, const char* key) {
    return prefs.getStringList(QString::fromLatin1(key)).value_or(QStringList{QStringLiteral("<none>")});
}

}  // namespace

TEST(GetStarted, HidingOnOneAccountLeavesTheOtherAndReopenBringsItBackForThatOneOnly) {
    auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
    auto session = std::make_shared<SwitchableSession>();
    // The first user is there before the controller is built; later switches reach the same
    // controller through the session alone.
    session->signIn(QStringLiteral("ana"));
    GetStartedController controller(prefs, session);
    EXPECT_EQ(controller.state(), (GetStartedState{false, false}));

    // The state changes before the write finishes.
    auto hiding = controller.dismiss();
    // The task is held but not yet run to its end, so the mark has to be set by the part of
    // dismiss() that runs at the call itself.
    EXPECT_TRUE(controller.state().dismissed);
    runTask(std::move(hiding));
    // The stored value is a list of user ids under one key shared by the accounts, not a flag for
    // each account.
    EXPECT_EQ(stored(*prefs, kGetStartedDismissedKey), QStringList{QStringLiteral("ana")});

    session->signIn(QStringLiteral("bo"));
    EXPECT_EQ(controller.state(), (GetStartedState{false, false}));
    runTask(controller.dismiss());
    // The second id goes behind the first. A write that stored the current user alone would lose
    // the mark of "ana".
    EXPECT_EQ(stored(*prefs, kGetStartedDismissedKey),
              (QStringList{QStringLiteral("ana"), QStringLiteral("bo")}));

    session->signIn(QStringLiteral("ana"));
    EXPECT_TRUE(controller.state().dismissed);
    runTask(controller.reopen());
    EXPECT_FALSE(controller.state().dismissed);
    // Reopening takes the current id out of [ana, bo] and must write back the rest.
    EXPECT_EQ(stored(*prefs, kGetStartedDismissedKey), QStringList{QStringLiteral("bo")});

    // The lists outlive sign-out; nobody signed in reads the empty id.
    session->signOut();
    EXPECT_EQ(controller.state(), (GetStartedState{false, false}));
    session->signIn(QStringLiteral("bo"));
    EXPECT_TRUE(controller.state().dismissed);
}

TEST(GetStarted, WritesDropDuplicatesAndKeepTheFirstOrder) {
    auto prefs = std::make_shared<platform::MemoryPreferencesStore>(
        platform::PreferencesStore::Values{{QString::fromLatin1(kGetStartedDismissedKey),
                                            QStringList{QStringLiteral("cy"), QStringLiteral("ana"),
                                                        QStringLiteral("cy"), QStringLiteral("ana")}}});
    auto session = std::make_shared<SwitchableSession>();
    session->signIn(QStringLiteral("ana"));
    GetStartedController controller(prefs, session);
    EXPECT_TRUE(controller.state().dismissed);
    // The user is already dismissed here, yet the stored list must come out without repeats: [cy,
    // ana, cy, ana] becomes [cy, ana], each id at the place where it first stood.
    runTask(controller.dismiss());
    EXPECT_EQ(stored(*prefs, kGetStartedDismissedKey),
              (QStringList{QStringLiteral("cy"), QStringLiteral("ana")}));
    // Taking "ana" out leaves the other account's id alone.
    runTask(controller.reopen());
    EXPECT_EQ(stored(*prefs, kGetStartedDismissedKey), QStringList{QStringLiteral("cy")});
}

TEST(GetStarted, MarkInvitedWritesOnceAndAFailedWriteKeepsTheStateForTheRun) {
    auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
    auto session = std::make_shared<SwitchableSession>();
    session->signIn(QStringLiteral("ana"));
    GetStartedController controller(prefs, session);
    runTask(controller.markInvited());
    EXPECT_TRUE(controller.state().invited);
    EXPECT_EQ(prefs->writeCount(), 1);
    // The mark is already set, so the second call must finish without touching the store; the
    // count stays at 1.
    runTask(controller.markInvited());
    EXPECT_EQ(prefs->writeCount(), 1);
    EXPECT_EQ(stored(*prefs, kGetStartedInvitedKey), QStringList{QStringLiteral("ana")});

    prefs->setFailWrites(true);
    // The store refuses this write, but the task may not pass the failure on to its caller.
    EXPECT_NO_THROW(runTask(controller.dismiss()));
    EXPECT_TRUE(controller.state().dismissed);
    // The failed write of one mark must not reset the other, which was set and stored before.
    EXPECT_TRUE(controller.state().invited);
}

/*
 * Checks what the session keeps in preferences and the rule derived from it: the cached user, the
 * ids whose country was reported, the setup marks, and whether setup is still needed. Most tests
 * work on a memory store alone, where a second object over the same store stands for the next run
 * and setFailWrites() makes writing fail. The last test uses the whole session fixture, to see the
 * rule follow a live controller and live marks.
 */
#include <gtest/gtest.h>

#include "features/auth/src/state/session_prefs.h"
#include "features/auth/src/state/setup_marks.h"
#include "features/auth/tests/session_fixture.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using auth::SessionPrefs;
using auth::SetupMarks;
using auth::SetupMarksController;
using auth::testsupport::userJson;

namespace {

// Takes the whole JSON text, so a test decides which members are present; text that does not parse
// is not allowed, as the result is dereferenced.
api::AuthUser userFrom(const QString& json) {
    return api::AuthUser::fromJson(*core::parseJson(json.toUtf8()));
}

// Each user is saved and loaded again. "Not onboarded" and "the service said nothing" both give an
// empty onboardedAt(), so onboardedKnown() has to survive the round trip to tell them apart.
TEST(SessionPrefsTest, TheCachedUserKeepsWhetherOnboardingIsKnown) {
    struct Case {
        const char* name;
        QString extra;  // the onboarding member as the service sent it
        bool known;
        std::optional<QString> onboardedAt;
    };
    const std::vector<Case> cases = {
        {"known, not onboarded", R"("onboardedAt":null)", true, std::nullopt},
        {"known, onboarded", R"("onboardedAt":"2026-01-02T03:04:05.000Z")", true, "2026-01-02T03:04:05.000Z"},
        {"nothing said", R"("aiConsentAt":null)", false, std::nullopt},
    };
    for (const auto& c : cases) {
        platform::MemoryPreferencesStore store;
        SessionPrefs prefs(store);
        const api::AuthUser user = userFrom(QString::fromUtf8(userJson("u1", c.extra)));
        // Checks the input first, so a later mismatch points to saving or loading and not to
        // parsing.
        ASSERT_EQ(user.onboardedKnown(), c.known) << c.name;
        test::runTask(prefs.saveUser(user));
        const auto back = prefs.loadUser();
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(*back, user) << c.name;
        EXPECT_EQ(back->onboardedKnown(), c.known) << c.name;
        EXPECT_EQ(back->onboardedAt(), c.onboardedAt) << c.name;
        const QString text = *store.getString(auth::kCachedUserKey);
        // The search is for literal text, so it also depends on the JSON being stored without a
        // space after the colon.
        EXPECT_EQ(text.contains(R"("onboardedKnown":true)"), c.known) << c.name;
    }
}

TEST(SessionPrefsTest, AnUnreadableCachedUserCountsAsNone) {
    // These fail at different stages: the first two are not JSON, "[1]" and "null" are JSON but no
    // object, and the one with just an id is an object lacking the other user members.
    for (const QString& text : {QString(), QStringLiteral("not json"), QStringLiteral("[1]"),
                                QStringLiteral(R"({"id":"u1"})"), QStringLiteral("null")}) {
        platform::MemoryPreferencesStore store(
            platform::PreferencesStore::Values{{auth::kCachedUserKey, text}});
        EXPECT_EQ(SessionPrefs(store).loadUser(), std::nullopt) << text.toStdString();
    }
    // Here the key holds a bool instead of a string, which must also read as no user and not as an
    // error.
    platform::MemoryPreferencesStore wrongType(
        platform::PreferencesStore::Values{{auth::kCachedUserKey, true}});
    EXPECT_EQ(SessionPrefs(wrongType).loadUser(), std::nullopt);
}

TEST(SessionPrefsTest, CountriesAreListedOnceAndFailuresAreSwallowed) {
    platform::MemoryPreferencesStore store;
    SessionPrefs prefs(store);
    test::runTask(prefs.markCountryReported("u1"));
    test::runTask(prefs.markCountryReported("u2"));
    // Taken after two different ids were written, so an equal count later proves that repeating u1
    // caused no write.
    const int writes = store.writeCount();
    test::runTask(prefs.markCountryReported("u1"));
    EXPECT_EQ(store.writeCount(), writes);
    EXPECT_EQ(store.getStringList(auth::kCountryReportedKey), (QStringList{"u1", "u2"}));
    EXPECT_TRUE(prefs.countryReported("u2"));
    EXPECT_FALSE(prefs.countryReported("u3"));

    // From here on the store refuses writes; the three calls must still finish without an
    // exception reaching their caller.
    store.setFailWrites(true);
    EXPECT_NO_THROW(test::runTask(prefs.saveUser(auth::testsupport::user("u1"))));
    EXPECT_NO_THROW(test::runTask(prefs.clearUser()));
    EXPECT_NO_THROW(test::runTask(prefs.markCountryReported("u3")));
}

// SetupMarks lists done, then registered, then the done ids not yet sent. markDone() adds to the
// first and third group, and markSent() takes the id out of the third again.
TEST(SetupMarksTest, ChangesArePublishedAtOnceWrittenAndKeptAcrossRuns) {
    platform::MemoryPreferencesStore store;
    SetupMarksController marks(store);
    QList<SetupMarks> published;
    QObject context;
    const platform::Subscription subscription =
        marks.marks().changes(&context, [&](const SetupMarks& m) { published.append(m); });

    test::runTask(marks.markRegistered("u1"));
    test::runTask(marks.markDone("u2"));
    test::runTask(marks.markDone("u2"));  // already there: nothing new
    test::runTask(marks.markSent("u2"));
    // Four calls but three entries, as the repeated markDone() publishes nothing; the starting
    // value is not delivered on subscribing either. Fatal on failure, because the entries are
    // indexed next.
    ASSERT_EQ(published.size(), 3);
    EXPECT_EQ(published[1], (SetupMarks{{"u2"}, {"u1"}, {"u2"}}));
    EXPECT_EQ(published[2], (SetupMarks{{"u2"}, {"u1"}, {}}));

    // Built over the same store, it has the marks at once, without a separate load call.
    SetupMarksController nextRun(store);
    EXPECT_EQ(nextRun.marks().value(), (SetupMarks{{"u2"}, {"u1"}, {}}));

    // The mark still changes in memory when it cannot be written.
    store.setFailWrites(true);
    EXPECT_NO_THROW(test::runTask(nextRun.markDone("u3")));
    EXPECT_TRUE(nextRun.marks().value().done.contains("u3"));  // kept for this run
}

// Setup needs an authed session with a user that is not impersonating. After that a done mark ends
// the matter, then the service's word counts if it is known, and the registered mark decides when
// the service is silent. So an onboarded user with a registered mark gives false, while an unknown
// one with the same mark gives true.
TEST(NeedsSetupTest, TheRuleByStatusMarksAndOnboarding) {
    const auto known = userFrom(QString::fromUtf8(userJson("u1", R"("onboardedAt":null)")));
    const auto onboarded =
        userFrom(QString::fromUtf8(userJson("u1", R"("onboardedAt":"2026-01-01T00:00:00.000Z")")));
    const auto unknown = userFrom(QString::fromUtf8(userJson("u1", R"("aiConsentAt":null)")));
    // Leaving the user out keeps the pointer empty, which makes the "authed without a user" row
    // possible.
    auto state = [](api::SessionStatus status, std::optional<api::AuthUser> user,
                    bool impersonating = false) {
        api::SessionState s;
        s.status = status;
        if (user) {
            s.user = std::make_shared<const api::AuthUser>(*user);
        }
        s.impersonating = impersonating;
        return s;
    };
    const SetupMarks none;
    const SetupMarks registered{{}, {"u1"}, {}};
    // u1 is done but not yet sent, so the row using it shows that the local mark wins although the
    // service still says not onboarded.
    const SetupMarks done{{"u1"}, {}, {"u1"}};
    struct Row {
        const char* name;
        api::SessionState state;
        SetupMarks marks;
        bool needs;
    };
    // The three rows without a usable session carry the registered mark on purpose, as it would
    // ask for setup if the status or the missing user were ignored.
    const std::vector<Row> rows = {
        {"loading", state(api::SessionStatus::loading, std::nullopt), registered, false},
        {"guest", state(api::SessionStatus::guest, std::nullopt), registered, false},
        {"authed without a user", state(api::SessionStatus::authed, std::nullopt), registered, false},
        {"impersonating", state(api::SessionStatus::authed, known, true), none, false},
        {"done here", state(api::SessionStatus::authed, known), done, false},
        {"service silent, registered here", state(api::SessionStatus::authed, unknown), registered, true},
        {"service silent, signed in on a new device", state(api::SessionStatus::authed, unknown), none,
         false},
        {"service says not onboarded", state(api::SessionStatus::authed, known), none, true},
        {"service says onboarded", state(api::SessionStatus::authed, onboarded), registered, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(auth::needsSetup(row.state, row.marks), row.needs) << row.name;
    }
}

class NeedsSetupFollowTest : public auth::testsupport::SessionFixture {};

// The value goes from false to true once boot() yields a user with onboardedAt null, and back to
// false when that user is marked done. Nothing is called on needs in between, so both changes come
// from what it follows.
TEST_F(NeedsSetupFollowTest, ItIsRecomputedWhenTheSessionOrTheMarksChange) {
    // A local object, so it is gone before the fixture's controller and marks.
    auth::NeedsSetup needs(*controller_, *marks_);
    EXPECT_FALSE(needs.value().value());
    storeTokens("a1", "r1");
    server_.on("GET", "/api/v1/auth/me", test::ScriptedAnswer::data(userJson("u1")));  // not onboarded
    test::runTask(controller_->boot());
    EXPECT_TRUE(needs.value().value());
    test::runTask(marks_->markDone("u1"));
    EXPECT_FALSE(needs.value().value());
}

}  // namespace

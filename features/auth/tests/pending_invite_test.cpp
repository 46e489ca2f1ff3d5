/*
 * Checks how an invitation token is parked in the preferences: set and clear write it, peek reads
 * it back, and one validity rule guards both directions. Each case builds its own in-memory store,
 * so the raw key can be compared with what peek answers. When writes fail, the value held in
 * memory decides.
 */
#include <gtest/gtest.h>

#include "features/auth/src/state/pending_invite.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using auth::PendingInvite;

namespace {

TEST(PendingInviteTest, OnlyValidTokensAreStoredOrGivenBack) {
    struct Case {
        QString token;
        bool valid;
    };
    // 128 characters pass and 129 do not. Letters, digits, '-' and '_' are accepted; the empty
    // token, a space, a newline, "../etc", '%' and an accented letter are refused.
    const std::vector<Case> cases = {
        {"abc", true},        {"A-b_9", true},    {QString(128, 'x'), true}, {QString(129, 'x'), false},
        {"", false},          {"abc def", false}, {"abc\n", false},          {"../etc", false},
        {"caf\u00e9", false}, {"abc%20", false},
    };
    for (const auto& c : cases) {
        platform::MemoryPreferencesStore prefs;
        PendingInvite invite(prefs);
        test::runTask(invite.set(c.token));
        EXPECT_EQ(invite.peek(), c.valid ? std::optional<QString>(c.token) : std::nullopt)
            << c.token.toStdString();
        EXPECT_EQ(prefs.containsKey(auth::kPendingInviteKey), c.valid) << c.token.toStdString();
        EXPECT_EQ(auth::isValidInviteToken(c.token), c.valid);
    }
}

TEST(PendingInviteTest, AnInvalidStoredValueIsIgnoredButKept) {
    platform::MemoryPreferencesStore prefs(
        platform::PreferencesStore::Values{{auth::kPendingInviteKey, QStringLiteral("abc def")}});
    PendingInvite invite(prefs);
    EXPECT_EQ(invite.peek(), std::nullopt);
    EXPECT_EQ(prefs.getString(auth::kPendingInviteKey), QStringLiteral("abc def"));
    // A boolean under the key counts as no token and raises no error.
    platform::MemoryPreferencesStore other(
        platform::PreferencesStore::Values{{auth::kPendingInviteKey, true}});
    EXPECT_EQ(PendingInvite(other).peek(), std::nullopt);
}

TEST(PendingInviteTest, StorageFailuresAreSwallowed) {
    platform::MemoryPreferencesStore prefs;
    PendingInvite invite(prefs);
    test::runTask(invite.set("tok"));
    // Switched on after the first write, so there is a token to replace and clear.
    prefs.setFailWrites(true);
    EXPECT_NO_THROW(test::runTask(invite.set("other")));
    EXPECT_NO_THROW(test::runTask(invite.clear()));
    EXPECT_EQ(invite.peek(), std::nullopt);  // cleared in memory for this run
}

}  // namespace

// The rules of the profile forms and what the profile actions send.

#include <gtest/gtest.h>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/profile/public/profile_actions.h"
#include "features/profile/public/profile_screen.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::profile;
using test::runTask;

namespace {

// Each row gives the typed text, the saved name, if there is one, and whether saving is allowed.
// The label in the first column is printed on failure, because several rows differ only by blanks.
TEST(ProfileRulesTest, ANameMaySaveWhenTrimmedItIsNewAndAtMostEightyUnits) {
    struct Case {
        const char* what;
        QString text;
        std::optional<QString> current;
        bool canSave;
    };
    // The limit is tried from both sides: 80 units pass, also inside blanks that make the raw text
    // 83 long, while 80 plus "b" is 81 and fails. The last row reaches 81 as 79 letters plus one
    // pair of two units.
    const QString eighty(80, QLatin1Char('a'));
    const std::vector<Case> cases{
        {"blanks only", "   ", "Ana", false},
        {"empty", "", std::nullopt, false},
        {"80 units", eighty, "Ana", true},
        {"80 units with blanks around", "  " + eighty + " ", "Ana", true},
        {"81 units after trimming", eighty + "b", "Ana", false},
        {"the same name with blanks", "  Ana ", "Ana", false},
        {"the same as a current name with blanks", "Ana", " Ana  ", false},
        {"a first name", "Ana", std::nullopt, true},
        {"a new name", "Ana Lima", "Ana", true},
        // A character outside the basic plane counts as two units.
        {"surrogate pairs count twice", QString(79, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80"),
         "Ana", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canSaveName(c.text, c.current), c.canSave) << c.what;
    }
}

// The same service code goes through both mappings, since the e-mail and the password form read it
// differently: emailTaken has its own error in the first and is generic in the second. An unknown
// or empty code has to end as generic in both.
TEST(ProfileRulesTest, ServiceCodesMapToTheFormsErrors) {
    struct Case {
        QString code;
        ProfileError email;
        ProfileError password;
    };
    const std::vector<Case> cases{
        {"emailTaken", ProfileError::emailTaken, ProfileError::generic},
        {"emailInUse", ProfileError::emailTaken, ProfileError::generic},
        {"invalidEmail", ProfileError::invalidEmail, ProfileError::generic},
        {"currentPasswordWrong", ProfileError::currentPasswordWrong, ProfileError::currentPasswordWrong},
        {"weakPassword", ProfileError::generic, ProfileError::generic},
        {"", ProfileError::generic, ProfileError::generic},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emailError(c.code), c.email) << c.code.toStdString();
        EXPECT_EQ(passwordError(c.code), c.password) << c.code.toStdString();
    }
}

// An ApiError alone does not mean that the service answered: the one with code "network" and
// status 0 counts as offline, the one with status 409 does not. An exception of another type is no
// connection failure and yields an empty code, which the forms map to generic.
TEST(ProfileRulesTest, OnlyFailuresWithoutAnAnswerCountAsOffline) {
    EXPECT_TRUE(isConnectionFailure(std::make_exception_ptr(api::OfflineError())));
    EXPECT_TRUE(isConnectionFailure(std::make_exception_ptr(api::ApiError("network", 0))));
    EXPECT_FALSE(isConnectionFailure(std::make_exception_ptr(api::ApiError("emailTaken", 409))));
    EXPECT_FALSE(isConnectionFailure(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(errorCodeOf(std::make_exception_ptr(api::ApiError("emailTaken", 409))), "emailTaken");
    EXPECT_EQ(errorCodeOf(std::make_exception_ptr(std::runtime_error("x"))), "");
}

// The text is cut at the plus sign. Without one, the whole text is the version and the build stays
// empty.
TEST(ProfileRulesTest, TheVersionTextSplitsIntoVersionAndBuild) {
    EXPECT_EQ(versionParts("2.0.0+57"), (std::pair<QString, QString>{"2.0.0", "57"}));
    EXPECT_EQ(versionParts("2.0.0"), (std::pair<QString, QString>{"2.0.0", ""}));
}

TEST(ProfileActionsTest, ChangesAreSentTrimmedAndRefreshOnlyAfterSuccess) {
    QStringList sent;
    int refreshes = 0;
    int logouts = 0;
    std::exception_ptr failure;
    // Notes the call at once and then hands back a finished or a failing task. It reads failure by
    // reference at each call, so setting that variable later turns every following backend request
    // into a failure.
    auto answer = [&](QString what) -> QCoro::Task<> {
        sent.append(what);
        if (failure) {
            // The co_return after the throw is what makes this lambda a coroutine, so the
            // exception surfaces when the task is awaited and not at the call. The exception comes
            // in as a parameter because the coroutine keeps its own copy of that, while captures
            // would end with the temporary lambda.
            return [](std::exception_ptr e) -> QCoro::Task<> {
                std::rethrow_exception(e);
                co_return;
            }(failure);
        }
        return core::ready();
    };
    ProfileBackend backend;
    backend.updateName = [&](QString name) { return answer("name " + name); };
    backend.updateEmail = [&](QString email, QString password) {
        return answer("email " + email + "|" + password);
    };
    backend.updatePassword = [&](QString current, QString next) {
        return answer("password " + current + "|" + next);
    };
    backend.confirmDeletion = [&](QString code) { return answer("confirm " + code); };
    backend.refreshUser = [&] {
        ++refreshes;
        return core::ready();
    };
    backend.logout = [&] {
        ++logouts;
        return core::ready();
    };
    ProfileActions actions(backend);
    runTask(actions.updateName("  Ana Lima "));
    // The address loses its blanks but the password keeps them, since a blank can be part of a
    // password.
    runTask(actions.updateEmail(" new@example.org ", " secret "));
    runTask(actions.updatePassword("", "long enough"));
    EXPECT_EQ(sent,
              (QStringList{"name Ana Lima", "email new@example.org| secret ", "password |long enough"}));
    EXPECT_EQ(refreshes, 3);

    // Confirming the deletion refreshes the user once more, from 3 to 4, and is the one action
    // here that also logs out.
    runTask(actions.confirmDeletion("123456"));
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(logouts, 1);

    // From here on the requests fail, so both counters have to keep their values of 4 and 1 while
    // the error still reaches the caller.
    failure = std::make_exception_ptr(api::ApiError("currentPasswordWrong", 400));
    EXPECT_THROW(runTask(actions.updatePassword("wrong", "long enough")), api::ApiError);
    EXPECT_THROW(runTask(actions.confirmDeletion("000000")), api::ApiError);
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(logouts, 1);
}

}  // namespace

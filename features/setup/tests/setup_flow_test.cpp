// The setup's rules and its flow over scripted writes.

#include <gtest/gtest.h>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/setup/src/state/setup_actions.h"
#include "features/setup/src/state/setup_rules.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::setup;

namespace {

// A null pointer becomes nullopt, while "" stays an engaged but empty string, so the region table
// can hold both a missing and an empty region as plain literals.
std::optional<QString> opt(const char* text) {
    return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt;
}

QCoro::Task<WriteResult> resultOf(WriteResult result) {
    co_return result;
}

// A null error completes normally. Otherwise the exception is rethrown inside the coroutine, so it
// is kept in the task and reaches whoever awaits it instead of escaping from the call itself.
QCoro::Task<> failWith(std::exception_ptr error) {
    if (error) {
        std::rethrow_exception(error);
    }
    co_return;
}

}  // namespace

TEST(SetupRulesTest, SuggestionsFollowTheRegion) {
    struct Case {
        const char* region;
        QStringList suggested;
    };
    // No region, an empty one and the unknown ZZ share the fallback of EUR, then USD. The us and
    // iq rows show that a lower-case region is matched as well.
    const Case cases[] = {
        {nullptr, {"EUR", "USD"}},     {"", {"EUR", "USD"}},          {"us", {"USD", "EUR"}},
        {"DE", {"EUR", "USD"}},        {"iq", {"IQD", "USD", "EUR"}}, {"IQ", {"IQD", "USD", "EUR"}},
        {"GB", {"GBP", "EUR", "USD"}}, {"ZZ", {"EUR", "USD"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(suggestedCurrencies(opt(c.region)), c.suggested) << (c.region ? c.region : "none");
        // The default main currency has to agree with the head of the suggestions, so GB gives
        // GBP.
        EXPECT_EQ(defaultMainCurrency(opt(c.region)), c.suggested.first());
    }
}

TEST(SetupRulesTest, SavedListsBeginWithTheMainCurrencyAndHoldEachCodeOnce) {
    // CHF moves to the front although it came second, its own entry and the repeated EUR are
    // dropped, and the others keep their order.
    EXPECT_EQ(savedCurrencies("CHF", {"EUR", "CHF", "EUR", "GBP"}), (QStringList{"CHF", "EUR", "GBP"}));
    EXPECT_EQ(savedCurrencies("EUR", {}), QStringList{"EUR"});
    // The main currency is taken out at every position, not just the first.
    EXPECT_EQ(extrasOf("CHF", {"CHF", "EUR", "CHF"}), QStringList{"EUR"});
    // A main currency picked elsewhere is listed first; a suggested one is not repeated.
    EXPECT_EQ(currencyRows("JPY", opt("DE")), (QStringList{"JPY", "EUR", "USD"}));
    // USD is already among the suggestions for DE, so it keeps second place and is not moved to
    // the front.
    EXPECT_EQ(currencyRows("USD", opt("DE")), (QStringList{"EUR", "USD"}));
}

TEST(SetupRulesTest, NamesAndStartLocations) {
    EXPECT_FALSE(canSaveName("   ", std::nullopt));
    // Names are compared after trimming: " Sam " equals the saved "Sam", so there is nothing to
    // save.
    EXPECT_FALSE(canSaveName(" Sam ", QStringLiteral("Sam")));
    // The length limit is inclusive: 80 characters can be saved, 81 cannot.
    EXPECT_FALSE(canSaveName(QString(81, QLatin1Char('a')), std::nullopt));
    EXPECT_TRUE(canSaveName(QString(80, QLatin1Char('a')), std::nullopt));
    EXPECT_TRUE(canSaveName("Sam", std::nullopt));
    EXPECT_EQ(startLocation(SetupStart::friend_, std::nullopt), "/friends?new=friend");
    // A pending invitation decides the destination only for the later choice; the other choices
    // keep their own page.
    EXPECT_EQ(startLocation(SetupStart::group, QStringLiteral("/invite/t")), "/friends?new=group");
    EXPECT_EQ(startLocation(SetupStart::join, std::nullopt), "/friends?new=join");
    EXPECT_EQ(startLocation(SetupStart::later, std::nullopt), "/dashboard");
    EXPECT_EQ(startLocation(SetupStart::later, QStringLiteral("/invite/t")), "/invite/t");
}

namespace {

// The flow over scripted writes, noting what it was asked to do.
class SetupFlowTest : public ::testing::Test {
  protected:
    // Builds a flow whose services record into the fixture. The scripted results are read through
    // this when a service is called, but finish_ is copied here, so it must be set before this
    // call. The region is fixed to us, which makes USD the starting main currency.
    std::unique_ptr<SetupFlow> flow(SetupStep step = SetupStep::language) {
        SetupFlow::Services services;
        services.saveCurrencies = [this](QStringList codes) {
            calls_.append("currencies " + codes.join(','));
            return resultOf(currencyResult_);
        };
        services.saveName = [this](QString name) {
            calls_.append("name " + name);
            return failWith(nameFailure_);
        };
        services.finish = [this] {
            calls_.append("finish");
            return core::ready();
        };
        services.userName = [this] { return userName_; };
        services.peekInvite = [this] { return invite_; };
        services.inviteLocation = [](QString token) { return "/invite/" + token; };
        services.leave = [this](QString to) { left_.append(to); };
        // A scripted finish replaces the recording one, so "finish" no longer appears in calls_.
        if (finish_) {
            services.finish = finish_;
        }
        auto made = std::make_unique<SetupFlow>(services, step, QStringLiteral("us"));
        // The connection has no context object and lasts as long as the flow, so the flow must not
        // outlive the fixture whose toasts_ it appends to.
        QObject::connect(made.get(), &SetupFlow::failed, [this](const QString& key) { toasts_.append(key); });
        return made;
    }

    // One fixture instance serves a whole test, so tests that loop over a table clear these logs
    // before each row.
    QStringList calls_;
    QStringList toasts_;
    QStringList left_;
    WriteResult currencyResult_ = WriteResult::ok;
    // Null lets the name save succeed; any other value is thrown by it.
    std::exception_ptr nameFailure_;
    std::optional<QString> userName_ = QStringLiteral("Sam");
    std::optional<QString> invite_;
    std::function<QCoro::Task<>()> finish_;
};

}  // namespace

TEST_F(SetupFlowTest, ContinueOnTheCurrencyStepMovesOnOnlyWhenSaved) {
    struct Case {
        WriteResult result;
        SetupStep after;
        QStringList toasts;
    };
    // Only ok moves on to the profile. The two failures stay on the currency step and differ just
    // in the message key they emit.
    const Case cases[] = {
        {WriteResult::ok, SetupStep::profile, {}},
        {WriteResult::offline, SetupStep::currency, {"common.needsInternet"}},
        {WriteResult::failed, SetupStep::currency, {"errors.generic"}},
    };
    for (const Case& c : cases) {
        calls_.clear();
        toasts_.clear();
        currencyResult_ = c.result;
        auto f = flow(SetupStep::currency);
        EXPECT_EQ(f->state().main, "USD");
        f->setSavedCurrencies({"USD", "EUR", "JPY"});
        f->chooseMain("EUR");
        // Choosing EUR takes it out of the extras, and the former main USD is not kept as one, so
        // JPY alone remains and the write below is "EUR,JPY".
        EXPECT_EQ(f->state().extras, QStringList{"JPY"});
        test::runTask(f->continueStep());
        EXPECT_EQ(calls_, QStringList{"currencies EUR,JPY"});
        EXPECT_EQ(f->state().step, c.after);
        EXPECT_EQ(toasts_, c.toasts);
        // Busy is cleared after a failed save too, so the user can try again from the same step.
        EXPECT_FALSE(f->state().busy);
    }
}

TEST_F(SetupFlowTest, TheNameIsSavedOnlyWhenItChanged) {
    struct Case {
        const char* typed;
        std::exception_ptr failure;
        QStringList calls;
        SetupStep after;
        QStringList toasts;
    };
    // An unchanged or blank name moves on without a write. A failed write is still logged, because
    // the scripted service notes the call before it fails, but the step stays on profile.
    const Case cases[] = {
        {"Sam", nullptr, {}, SetupStep::start, {}},
        {"  ", nullptr, {}, SetupStep::start, {}},
        {"Sam Rivers", nullptr, {"name Sam Rivers"}, SetupStep::start, {}},
        {"Sam Rivers",
         std::make_exception_ptr(api::OfflineError()),
         {"name Sam Rivers"},
         SetupStep::profile,
         {"common.needsInternet"}},
        {"Sam Rivers",
         std::make_exception_ptr(api::ApiError("invalid", 422)),
         {"name Sam Rivers"},
         SetupStep::profile,
         {"errors.generic"}},
    };
    for (const Case& c : cases) {
        calls_.clear();
        toasts_.clear();
        nameFailure_ = c.failure;
        auto f = flow(SetupStep::profile);
        // The field starts with the name from userName_, which is also what the typed text is
        // compared with.
        EXPECT_EQ(f->state().nameText, "Sam");
        f->setName(QString::fromLatin1(c.typed));
        test::runTask(f->continueStep());
        EXPECT_EQ(calls_, c.calls) << c.typed;
        EXPECT_EQ(f->state().step, c.after) << c.typed;
        EXPECT_EQ(toasts_, c.toasts) << c.typed;
    }
}

TEST_F(SetupFlowTest, SkipBackAndTheLanguageStep) {
    auto f = flow();
    EXPECT_FALSE(f->canGoBack());
    test::runTask(f->continueStep());
    EXPECT_EQ(f->state().step, SetupStep::currency);
    EXPECT_TRUE(calls_.isEmpty());
    f->skip();  // only on the profile step
    EXPECT_EQ(f->state().step, SetupStep::currency);
    test::runTask(f->continueStep());
    f->setName("Someone Else");
    f->skip();
    EXPECT_EQ(f->state().step, SetupStep::start);
    // The typed "Someone Else" is dropped by skipping: the only write is the one from the currency
    // step, with the main currency and no extras.
    EXPECT_EQ(calls_, QStringList{"currencies USD"});
    f->back();
    f->back();
    EXPECT_EQ(f->state().step, SetupStep::currency);
}

TEST_F(SetupFlowTest, StartingFinishesAndLeadsOnWithOrWithoutAnInvitation) {
    struct Case {
        SetupStart choice;
        std::optional<QString> invite;
        const char* location;
    };
    // The token tok leads to the invitation only with later; friend_ and join ignore it.
    const Case cases[] = {
        {SetupStart::later, std::nullopt, "/dashboard"},
        {SetupStart::later, QStringLiteral("tok"), "/invite/tok"},
        {SetupStart::friend_, QStringLiteral("tok"), "/friends?new=friend"},
        {SetupStart::group, std::nullopt, "/friends?new=group"},
        {SetupStart::join, QStringLiteral("tok"), "/friends?new=join"},
    };
    for (const Case& c : cases) {
        calls_.clear();
        left_.clear();
        invite_ = c.invite;
        auto f = flow(SetupStep::start);
        test::runTask(f->start(c.choice));
        EXPECT_EQ(calls_, QStringList{"finish"});
        EXPECT_EQ(left_, QStringList{QString::fromLatin1(c.location)});
        // The wizard is left: it stays busy and ignores another choice.
        EXPECT_TRUE(f->state().busy);
        test::runTask(f->start(SetupStart::later));
        EXPECT_EQ(left_.size(), 1);
    }
}

TEST_F(SetupFlowTest, AChoiceLeadsOnEvenWhenFinishingReplacedTheWizard) {
    // Finishing turns the setup off, and the guard moves the window away from the wizard (the flow
    // goes with it) before the finish has completed.
    std::unique_ptr<SetupFlow> f;
    // The lambda holds f by reference and destroys the flow while its own start is still running.
    // Whatever start needs after the finish, such as the leave service, must therefore not depend
    // on the flow object still existing.
    finish_ = [&f] {
        f.reset();
        return core::ready();
    };
    f = flow(SetupStep::start);
    test::runTask(f->start(SetupStart::group));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(left_, QStringList{"/friends?new=group"});
}

// The report fails on the first save, so u1 is not marked and the second save reports again. That
// one succeeds and marks u1, so the third save sends only its currencies. All three return ok,
// since the result comes from the currency write alone.
TEST(SetupActionsTest, TheCountryIsReportedOncePerUserAndNeverChangesTheResult) {
    QStringList calls;
    QSet<QString> reported;
    WriteResult countryResult = WriteResult::failed;
    SetupBackend backend;
    backend.setCurrencies = [&calls](QStringList codes) {
        calls.append("currencies " + codes.join(','));
        return resultOf(WriteResult::ok);
    };
    backend.setCountry = [&calls, &countryResult](QString country) {
        calls.append("country " + country);
        return resultOf(countryResult);
    };
    backend.userId = [] { return std::optional<QString>("u1"); };
    backend.region = [] { return std::optional<QString>("DE"); };
    backend.countryReported = [&reported](QString id) { return reported.contains(id); };
    backend.markCountryReported = [&reported](QString id) {
        reported.insert(id);
        return core::ready();
    };
    SetupActions actions(backend);
    EXPECT_EQ(test::runTask(actions.saveCurrencies({"EUR"})), WriteResult::ok);
    // The backend captured this variable by reference, so the change reaches the actions object
    // already built.
    countryResult = WriteResult::ok;
    EXPECT_EQ(test::runTask(actions.saveCurrencies({"EUR", "USD"})), WriteResult::ok);
    EXPECT_EQ(test::runTask(actions.saveCurrencies({"USD"})), WriteResult::ok);
    EXPECT_EQ(calls, (QStringList{"currencies EUR", "country DE", "currencies EUR,USD", "country DE",
                                  "currencies USD"}));

    // A failed currency write is passed on as it is.
    backend.setCurrencies = [](QStringList) { return resultOf(WriteResult::offline); };
    EXPECT_EQ(test::runTask(SetupActions(backend).saveCurrencies({"EUR"})), WriteResult::offline);
}

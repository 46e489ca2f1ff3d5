// Faults a person meets, seen through the program itself: a data folder that refuses writes, a
// damaged store, an entry deleted in another window and a session ended on another device. Each
// time the program keeps what was typed and says what happened.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "app/src/routes/route_table.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/outbox/outbox.h"
#include "data/src/providers.h"
#include "features/auth/public/auth_layout.h"
#include "features/auth/public/session_source.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/router/router.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

const QString kDemoEmail = QStringLiteral("demo@tobrix.test");

struct Signed {
    QString groupId;
    QString groupRow;
    QString currency;
    QString myId;
};

// Signs in to the demo and waits for the dashboard's figures; the first group's row and the user.
Signed signInToDemo(AppInstance& app, const QString& password) {
    Signed signedIn;
    EXPECT_TRUE(app.signIn(kDemoEmail, password));
    EXPECT_TRUE(app.waitForScreen(QStringLiteral("dashboard")));
    auto* dashboard = qobject_cast<dashboard::DashboardScreen*>(app.screen(QStringLiteral("dashboard")));
    if (dashboard == nullptr ||
        !test::waitUntil([&] { return dashboard->body() == dashboard::DashboardBody::content; }, kSeen)) {
        ADD_FAILURE() << app.name().toStdString() << ": the dashboard did not load";
        return signedIn;
    }
    const api::DashboardData& data = *dashboard->query()->data;
    if (data.groupBalances().isEmpty()) {
        ADD_FAILURE() << "the demo has no group";
        return signedIn;
    }
    signedIn.groupId = data.groupBalances().first().id();
    signedIn.currency = data.groupBalances().first().currency();
    signedIn.groupRow = signedIn.groupId + QLatin1Char('-') + signedIn.currency;
    const api::SessionState session = auth::sessionSourceOf(app.container())->current();
    signedIn.myId = session.user ? session.user->id() : QString();
    return signedIn;
}

l10n::Strings stringsOf(AppInstance& app) {
    return l10n::StringsScope::of(&app.window());
}

// The ids of the group's expenses with that title, as the server holds them.
QStringList expensesTitled(AppInstance& app, const QString& groupId, const QString& title) {
    api::TobrixApi& api = *app.container().read(data::apiProvider);
    QStringList ids;
    const api::GroupDetail detail = test::runTask(api.groupDetail(groupId));
    for (const api::GroupActivity& item : detail.activity()) {
        if (item.kind() == QLatin1String("expense") && item.title() == title) {
            ids << item.id();
        }
    }
    return ids;
}

// An expense of the user's own in the group, written straight to the service; its id.
QString expenseOnServer(AppInstance& app, const Signed& me, const QString& description) {
    const QString id = data::newClientId();
    const QList<api::SplitInput> splits{
        api::SplitInput({.userId = me.myId, .inviteEmail = std::nullopt, .amountCents = 1500})};
    const api::ExpenseCreate body({.id = id,
                                   .groupId = me.groupId,
                                   .friendId = std::nullopt,
                                   .description = description,
                                   .amountCents = 1500,
                                   .currency = me.currency,
                                   .category = QStringLiteral("general"),
                                   .paidById = me.myId,
                                   .splitMode = QStringLiteral("exact"),
                                   .note = std::nullopt,
                                   .occurredAt = api::isoMillis(QDateTime::currentDateTimeUtc()),
                                   .splits = splits});
    const data::OutboxRequest request = data::OutboxRequest::createExpense(body);
    api::RequestOptions options;
    options.body = request.body();
    test::runTask(app.container()
                      .read(data::apiClientProvider)
                      ->request(QStringLiteral("POST"), request.path(), std::move(options)));
    return id;
}

// Runs one statement on the program's own store connection.
void onStore(AppInstance& app, const QString& sql) {
    test::runTask(app.container().read(data::databaseProvider)->connection().execute(sql));
}

QString labelText(AppInstance& app, const QString& name) {
    auto* label = app.find<ui::TextLabel>(name);
    return label ? label->text() : QString();
}

}  // namespace

// A data folder that takes no writes (a full disk says the same): the save says so, the sheet
// stays with everything typed, nothing is queued or sent; once the store takes writes again the
// same press saves the expense exactly once.
TEST(FaultJourney, ASaveTheStoreRefusesKeepsTheSheetAndItsValues) {
    JourneyRunner journey(QStringLiteral("fault-store-refuses"));
    journey.startServer({QStringLiteral("--demo")});
    AppInstance& me = journey.open(QStringLiteral("me"));
    Signed signedIn;
    const QString title = QStringLiteral("Unkept dinner");
    if (!journey.step(QStringLiteral("sign in and open the group's expense sheet"), [&] {
            signedIn = signInToDemo(me, journey.demoPassword());
            ASSERT_FALSE(signedIn.groupId.isEmpty());
            ASSERT_TRUE(me.click(signedIn.groupRow));
            ASSERT_TRUE(me.click(QStringLiteral("group-add-expense")));
            QWidget* amount = me.waitFor(QStringLiteral("expense-amount"));
            ASSERT_NE(amount, nullptr) << "the expense sheet did not open";
            ASSERT_NE(me.waitFor(QStringLiteral("expense-payers")), nullptr);
            AppInstance::type(amount, QStringLiteral("42.50"));
            AppInstance::type(me.find(QStringLiteral("expense-description")), title);
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("the store refuses the save"), [&] {
            onStore(me, QStringLiteral("PRAGMA query_only = ON"));
            auto* save = me.waitFor<ui::SubmitButton>(QStringLiteral("expense-save"));
            ASSERT_NE(save, nullptr);
            ASSERT_TRUE(test::waitUntil([&] { return save->button()->isButtonActive(); }, kSeen));
            ASSERT_TRUE(me.click(QStringLiteral("expense-save")));
            const l10n::Strings s = stringsOf(me);
            ASSERT_TRUE(test::waitUntil(
                [&] { return labelText(me, QStringLiteral("expense-error")) == s.pwaNotKept(); }, kSeen))
                << "error: \"" << labelText(me, QStringLiteral("expense-error")).toStdString() << "\"";
            EXPECT_NE(me.find(QStringLiteral("expense-body")), nullptr) << "the sheet closed";
            EXPECT_FALSE(me.toasts().contains(s.expensesCreated()))
                << me.toasts().join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(me.toasts().contains(s.pwaNotKept()));
            const QList<data::OutboxItem> queued =
                test::runTask(me.container().read(data::outboxProvider)->items());
            EXPECT_TRUE(queued.isEmpty());
            EXPECT_TRUE(expensesTitled(me, signedIn.groupId, title).isEmpty());
        })) {
        return;
    }

    journey.step(QStringLiteral("the store takes writes again and the same sheet saves once"), [&] {
        onStore(me, QStringLiteral("PRAGMA query_only = OFF"));
        auto* save = me.waitFor<ui::SubmitButton>(QStringLiteral("expense-save"));
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return save->button()->isButtonActive(); }, kSeen))
            << "the typed expense can no longer be saved";
        ASSERT_TRUE(me.click(QStringLiteral("expense-save")));
        ASSERT_TRUE(
            test::waitUntil([&] { return me.find(QStringLiteral("expense-body")) == nullptr; }, kSeen))
            << "the expense sheet stayed open";
        EXPECT_TRUE(
            test::waitUntil([&] { return expensesTitled(me, signedIn.groupId, title).size() == 1; }, kSeen))
            << expensesTitled(me, signedIn.groupId, title).join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(me.toasts().contains(stringsOf(me).expensesCreated()));
    });
}

// Random bytes over the start of the store: the program starts on a fresh store, keeps the damaged
// file beside it and says what happened.
TEST(FaultJourney, ADamagedStoreIsSetAsideAndTheProgramStarts) {
    JourneyRunner journey(QStringLiteral("fault-damaged-store"));
    journey.startServer({QStringLiteral("--demo")});
    AppInstance& me = journey.open(QStringLiteral("me"));
    if (!journey.step(QStringLiteral("sign in once"), [&] {
            const Signed signedIn = signInToDemo(me, journey.demoPassword());
            ASSERT_FALSE(signedIn.groupId.isEmpty());
        })) {
        return;
    }
    const QString store = me.folder() + QStringLiteral("/tobrix.sqlite");
    journey.step(QStringLiteral("the store is damaged while the program is closed"), [&] {
        const bool started = me.restart([&] {
            QFile file(store);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray noise(4096, '\0');
            for (char& byte : noise) {
                byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
            }
            ASSERT_EQ(file.write(noise), noise.size());
        });
        ASSERT_TRUE(started) << "the program did not start over the damaged store";
        const l10n::Strings s = stringsOf(me);
        EXPECT_TRUE(me.toasts().contains(s.commonStoreReset()))
            << me.toasts().join(QStringLiteral(" | ")).toStdString();
        const QStringList aside =
            QDir(me.folder()).entryList({QStringLiteral("tobrix.sqlite.damaged-*")}, QDir::Files);
        EXPECT_FALSE(aside.isEmpty()) << "the damaged file was not kept";
        // The session is in the keychain: the dashboard loads again from the service.
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        auto* dashboard = qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
        ASSERT_NE(dashboard, nullptr);
        EXPECT_TRUE(
            test::waitUntil([&] { return dashboard->body() == dashboard::DashboardBody::content; }, kSeen));
        // And it starts again without a word the next time.
        ASSERT_TRUE(me.restart());
        EXPECT_FALSE(me.toasts().contains(s.commonStoreReset()));
    });
}

// The open expense is deleted in another window: its page says so and leaves; an edit sheet open
// on a deleted expense says so when saved.
TEST(FaultJourney, AnEntryDeletedElsewhereSaysSoAndLeavesItsPage) {
    JourneyRunner journey(QStringLiteral("fault-deleted-entry"));
    journey.startServer({QStringLiteral("--demo")});
    AppInstance& me = journey.open(QStringLiteral("me"));
    AppInstance& other = journey.open(QStringLiteral("other"));
    Signed signedIn;
    QString first;
    QString second;
    if (!journey.step(QStringLiteral("sign in twice and open an expense"), [&] {
            signedIn = signInToDemo(me, journey.demoPassword());
            ASSERT_FALSE(signedIn.groupId.isEmpty());
            ASSERT_FALSE(signInToDemo(other, journey.demoPassword()).groupId.isEmpty());
            first = expenseOnServer(me, signedIn, QStringLiteral("Deleted lunch"));
            second = expenseOnServer(me, signedIn, QStringLiteral("Deleted taxi"));
            me.container().read(app::routerProvider)->router().push(QStringLiteral("/expense/") + first);
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("expense-detail")));
            ASSERT_NE(me.waitFor(QStringLiteral("expense-hero")), nullptr);
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("the other window deletes it"), [&] {
            test::runTask(other.container().read(data::apiProvider)->deleteExpense(first));
            // A person who sees it still there refreshes the page.
            if (auto* refresh = me.find(QStringLiteral("scaffoldRefresh"))) {
                AppInstance::click(refresh);
            }
            const l10n::Strings s = stringsOf(me);
            ASSERT_TRUE(test::waitUntil(
                [&] { return me.screen(QStringLiteral("expense-detail")) == nullptr; }, kSeen))
                << "the deleted expense's page stayed";
            EXPECT_TRUE(me.toasts().contains(s.errorsEntryDeleted()))
                << me.toasts().join(QStringLiteral(" | ")).toStdString();
        })) {
        return;
    }

    journey.step(QStringLiteral("an edit of an expense deleted meanwhile says so"), [&] {
        me.container().read(app::routerProvider)->router().push(QStringLiteral("/expense/") + second);
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("expense-detail")));
        ASSERT_NE(me.waitFor(QStringLiteral("expense-hero")), nullptr);
        ASSERT_TRUE(me.click(QStringLiteral("entry-primary")));
        QWidget* description = me.waitFor(QStringLiteral("expense-description"));
        ASSERT_NE(description, nullptr) << "the edit sheet did not open";
        AppInstance::type(description, QStringLiteral(" again"));
        test::runTask(other.container().read(data::apiProvider)->deleteExpense(second));
        // The deletion may reach this window first by its event stream, and the page goes with
        // its sheet; otherwise the save finds the expense gone.
        const l10n::Strings s = stringsOf(me);
        if (auto* save = me.find<ui::SubmitButton>(QStringLiteral("expense-save"))) {
            if (save->button()->isButtonActive()) {
                AppInstance::click(save);
            }
        }
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return labelText(me, QStringLiteral("expense-error")) == s.errorsEntryDeleted() ||
                       (me.find(QStringLiteral("expense-body")) == nullptr &&
                        me.toasts().contains(s.errorsEntryDeleted()));
            },
            kSeen))
            << "error: \"" << labelText(me, QStringLiteral("expense-error")).toStdString()
            << "\", toasts: " << me.toasts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_NE(labelText(me, QStringLiteral("expense-error")), s.commonErrorTitle());
        EXPECT_TRUE(
            test::waitUntil([&] { return me.screen(QStringLiteral("expense-detail")) == nullptr; }, kSeen))
            << "the deleted expense's page stayed";
    });
}

// The password is changed on another device: this window's session ends, and the sign-in screen
// says why.
TEST(FaultJourney, ASessionEndedElsewhereSaysWhyOnTheSignInScreen) {
    JourneyRunner journey(QStringLiteral("fault-session-ended"));
    journey.startServer({QStringLiteral("--demo")});
    AppInstance& me = journey.open(QStringLiteral("me"));
    AppInstance& other = journey.open(QStringLiteral("other"));
    const QString password = journey.demoPassword();
    if (!journey.step(QStringLiteral("sign in on both"), [&] {
            ASSERT_FALSE(signInToDemo(me, password).groupId.isEmpty());
            ASSERT_FALSE(signInToDemo(other, password).groupId.isEmpty());
        })) {
        return;
    }
    journey.step(QStringLiteral("the other device changes the password"), [&] {
        test::runTask(other.container()
                          .read(data::apiProvider)
                          ->updatePassword(password, QStringLiteral("changed-pass-123")));
        // Whatever the program asks next is refused; a refresh asks at once.
        if (auto* refresh = me.find(QStringLiteral("scaffoldRefresh"))) {
            AppInstance::click(refresh);
        }
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("login")));
        const QString ended = stringsOf(me).authSessionEnded();
        auto* banner = me.waitFor<auth::InlineBanner>(QStringLiteral("login-error"));
        ASSERT_NE(banner, nullptr) << "the sign-in screen says nothing";
        EXPECT_TRUE(test::waitUntil([&] { return banner->text() == ended; }, kSeen))
            << "banner: \"" << banner->text().toStdString() << "\"";
        // The other device, which made the change, stays signed in.
        EXPECT_EQ(other.screen(QStringLiteral("login")), nullptr);
    });
}

// Two windows, one expense: the other window changes the description and the category while this
// one's edit sheet is open; this one then saves only a note. The other window's change stays, and
// a second edit from fresh state keeps everything it did not touch.
TEST(FaultJourney, AStaleEditSheetKeepsTheOtherWindowsChange) {
    JourneyRunner journey(QStringLiteral("fault-stale-edit"));
    journey.startServer({QStringLiteral("--demo")});
    AppInstance& me = journey.open(QStringLiteral("me"));
    AppInstance& other = journey.open(QStringLiteral("other"));
    Signed signedIn;
    QString id;
    const auto held = [&] {
        return test::runTask(me.container().read(data::apiProvider)->expenseDetail(id));
    };
    const auto saveSheet = [&] {
        auto* save = me.waitFor<ui::SubmitButton>(QStringLiteral("expense-save"));
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return save->button()->isButtonActive(); }, kSeen));
        ASSERT_TRUE(me.click(QStringLiteral("expense-save")));
        ASSERT_TRUE(
            test::waitUntil([&] { return me.find(QStringLiteral("expense-body")) == nullptr; }, kSeen))
            << "error: \"" << labelText(me, QStringLiteral("expense-error")).toStdString() << "\"";
    };
    if (!journey.step(QStringLiteral("both sign in and this window opens the expense's edit sheet"), [&] {
            signedIn = signInToDemo(me, journey.demoPassword());
            ASSERT_FALSE(signedIn.groupId.isEmpty());
            ASSERT_FALSE(signInToDemo(other, journey.demoPassword()).groupId.isEmpty());
            id = expenseOnServer(me, signedIn, QStringLiteral("Shared pizza"));
            me.container().read(app::routerProvider)->router().push(QStringLiteral("/expense/") + id);
            ASSERT_NE(me.waitFor(QStringLiteral("expense-hero")), nullptr);
            ASSERT_TRUE(me.click(QStringLiteral("entry-primary")));
            ASSERT_NE(me.waitFor(QStringLiteral("expense-note")), nullptr) << "the edit sheet did not open";
        })) {
        return;
    }

    if (!journey.step(
            QStringLiteral("the other window renames and recategorises; this one adds a note"), [&] {
                const api::ExpenseDetail before = held();
                test::runTask(
                    other.container()
                        .read(data::apiProvider)
                        ->updateExpense(id, api::ExpenseUpdate({.description = QStringLiteral("Pizza night"),
                                                                .category = QStringLiteral("food"),
                                                                .note = api::Patch<QString>::absent(),
                                                                .address = api::Patch<QString>::absent(),
                                                                .occurredAt = before.occurredAt()})));
                AppInstance::type(me.find(QStringLiteral("expense-note")), QStringLiteral("Bring napkins"));
                saveSheet();
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
                const api::ExpenseDetail after = held();
                EXPECT_EQ(after.description(), QStringLiteral("Pizza night"));
                EXPECT_EQ(after.category(), QStringLiteral("food"));
                EXPECT_EQ(after.note(), std::optional<QString>(QStringLiteral("Bring napkins")));
                EXPECT_EQ(after.occurredAt(), before.occurredAt());
            })) {
        return;
    }

    journey.step(QStringLiteral("an edit from fresh state changes only what it changes"), [&] {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto* hero = me.find(QStringLiteral("expense-hero"));
                return hero != nullptr && me.find(QStringLiteral("entry-primary")) != nullptr;
            },
            kSeen));
        ASSERT_TRUE(me.click(QStringLiteral("entry-primary")));
        QWidget* description = me.waitFor(QStringLiteral("expense-description"));
        ASSERT_NE(description, nullptr) << "the edit sheet did not open";
        AppInstance::type(description, QStringLiteral(" with friends"));
        saveSheet();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        const api::ExpenseDetail after = held();
        EXPECT_TRUE(after.description().endsWith(QStringLiteral(" with friends")))
            << after.description().toStdString();
        EXPECT_EQ(after.category(), QStringLiteral("food"));
        EXPECT_EQ(after.note(), std::optional<QString>(QStringLiteral("Bring napkins")));
    });
}

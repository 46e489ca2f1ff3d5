// The rules of the wallet sheets and the wallet list that need no server.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/expense/public/text_controller.h"
#include "features/wallet/src/state/wallet_screen_state.h"
#include "features/wallet/src/state/wallet_sheet_state.h"
#include "features/wallet/src/ui/wallet_sheet_views.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"

using namespace tobrix;
using namespace tobrix::wallet;
using test::runTask;
using test::waitUntil;

namespace {

// Built once on first use and shared by the tests below. Expected texts are read from this same
// English catalog, so the assertions check which string is chosen and how texts are joined, and a
// reworded catalog entry does not break them.
const l10n::Strings& stateEnglish() {
    static const l10n::Strings strings(
        std::make_shared<l10n::Translator>(l10n::BundledCatalogs::load().value(QStringLiteral("en")),
                                           std::nullopt, false, QStringLiteral("en")));
    return strings;
}

// The amount is 123450 hundredths in JPY, which the edit form is expected to show as "1234.50".
// Two decimals are therefore written even for this currency. Category and note are parameters
// because the form treats "general" and a missing note specially.
api::WalletTx storedTx(const QString& category, std::optional<QString> note) {
    return api::WalletTx({.id = "t1",
                          .userId = QStringLiteral("me"),
                          .direction = "expense",
                          .amountCents = 123450,
                          .currency = "JPY",
                          .category = category,
                          .note = note,
                          .occurredAt = "2026-02-27T09:00:00.000Z",
                          .archived = std::nullopt});
}

// The defaults handed in are GBP and expense, while the openings use a EUR wallet. A form that
// shows GBP has thus taken its currency from the defaults and not from the wallet. The language
// matters only for how the amount is written.
WalletTxForm::Fields fieldsFor(const WalletTxOpening& opening, const QString& language = "en") {
    // 2026-03-01 10:00 UTC; days are read in the test's zone, which the runner sets to UTC.
    static test::VirtualTime clock(1772359200000);
    return walletTxFormFields(opening, WalletTxDefaults{"GBP", "expense"}, "2026-03-01", language, clock);
}

// The currency is fixed to EUR and the list of balances stays empty, so the amounts checked on
// cards and in totals come from `balance` alone. Leaving out `target` gives a wallet without a
// goal, which is the case that shows no progress.
api::WalletSummary summary(const QString& id, bool archived, qint64 balance = 0,
                           std::optional<qint64> target = {}, const QString& kind = "personal") {
    return api::WalletSummary({.id = id,
                               .name = "Wallet " + id,
                               .kind = kind,
                               .currency = "EUR",
                               .balanceCents = balance,
                               .balances = QList<api::CurrencyAmount>(),
                               .targetAmountCents = target,
                               .memberCount = 1,
                               .archived = archived});
}

// Status, the data flag and the rows are set together to describe a finished, successful load. An
// empty list is still an answer here, and the list screen must tell it apart from having no query
// state at all.
data::QueryState<QList<api::WalletSummary>> answered(QList<api::WalletSummary> rows) {
    data::QueryState<QList<api::WalletSummary>> state;
    state.status = data::QueryStatus::success;
    state.hasData = true;
    state.data = std::move(rows);
    return state;
}

}  // namespace

// Three sources can fill the form: a stored transaction, a queued one, or the defaults. The first
// two bring their own amount, currency and day, while `today` comes from the caller in each case.
TEST(WalletTxSheet, FillsTheFormByWhatItOpensFor) {
    struct Case {
        const char* name;
        WalletTxOpening opening;
        WalletTxForm::Fields expected;
    };
    // The wallet currency is EUR but the stored transaction is in JPY, so the expected JPY shows
    // that the transaction's own currency wins over the wallet's.
    WalletTxOpening editing{.savings = true, .walletCurrency = "EUR", .walletId = "w1"};
    editing.editing = storedTx("general", std::nullopt);
    WalletTxOpening editingWithCategory = editing;
    editingWithCategory.editing = storedTx("food", QStringLiteral("sushi"));
    WalletTxOpening queued{.savings = false, .walletCurrency = "EUR", .walletId = "w1"};
    // Queued amounts are in hundredths as well: 250 becomes "2.50". The category "general" stands
    // for no choice, so the form gets nullopt, just as it does for a stored transaction.
    queued.queued = QueuedWalletTx{"q1", "income", 250, "USD", "general", "tip", "2026-02-10"};
    WalletTxOpening queuedSavings = queued;
    queuedSavings.queued->category = "salary";
    // With neither `editing` nor `queued` set the opening counts as fresh: the amount and note
    // start empty and the day starts at today.
    const WalletTxOpening fresh{.savings = false, .walletCurrency = "EUR", .walletId = "w1"};
    const Case cases[] = {
        {"edited, general is no category",
         editing,
         {"expense", "1234.50", "JPY", std::nullopt, "", "2026-02-27", "2026-03-01"}},
        {"edited with category and note",
         editingWithCategory,
         {"expense", "1234.50", "JPY", QStringLiteral("food"), "sushi", "2026-02-27", "2026-03-01"}},
        {"queued", queued, {"income", "2.50", "USD", std::nullopt, "tip", "2026-02-10", "2026-03-01"}},
        {"queued with category",
         queuedSavings,
         {"income", "2.50", "USD", QStringLiteral("salary"), "tip", "2026-02-10", "2026-03-01"}},
        {"fresh takes the defaults",
         fresh,
         {"expense", "", "GBP", std::nullopt, "", "2026-03-01", "2026-03-01"}},
    };
    for (const Case& c : cases) {
        const WalletTxForm::Fields fields = fieldsFor(c.opening);
        EXPECT_EQ(fields.direction, c.expected.direction) << c.name;
        EXPECT_EQ(fields.amount, c.expected.amount) << c.name;
        EXPECT_EQ(fields.currency, c.expected.currency) << c.name;
        EXPECT_EQ(fields.category, c.expected.category) << c.name;
        EXPECT_EQ(fields.note, c.expected.note) << c.name;
        EXPECT_EQ(fields.day, c.expected.day) << c.name;
        EXPECT_EQ(fields.today, c.expected.today) << c.name;
        // The expected value of fresh() is derived from the case name. A new case for a fresh
        // opening must have a name that begins with "fresh", and no other case may.
        EXPECT_EQ(c.opening.fresh(), QString(c.name).startsWith("fresh")) << c.name;
    }
    // Amounts are written for the language's decimal sign.
    EXPECT_EQ(fieldsFor(queued, "de").amount, "2,50");
}

// Editing decides first and gives the same title and a save label for both kinds of wallet. When
// adding, a savings wallet uses one neutral text, and only a personal wallet words the title and
// button by direction.
TEST(WalletTxSheet, TitlesAndButtonLabels) {
    const l10n::Strings& s = stateEnglish();
    struct Case {
        bool savings;
        bool editing;
        QString direction;
        QString title;
        QString label;
    };
    const Case cases[] = {
        {false, false, "income", s.walletAddMoney(), s.walletAddMoney()},
        {false, false, "expense", s.walletTakeMoney(), s.walletTakeMoney()},
        {true, false, "income", s.walletAddTransaction(), s.walletAddTransaction()},
        {true, false, "expense", s.walletAddTransaction(), s.walletAddTransaction()},
        {false, true, "income", s.walletEditTransaction(), s.commonSave()},
        {true, true, "expense", s.walletEditTransaction(), s.commonSave()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walletTxSheetTitle(s, c.savings, c.editing, c.direction), c.title);
        EXPECT_EQ(walletTxButtonLabel(s, c.savings, c.editing, c.direction), c.label);
    }
    // The label carries the currency's symbol and not its code: EUR appears as the euro sign in
    // brackets after the word for the amount.
    EXPECT_EQ(walletTxAmountLabel(s, "EUR"), s.commonAmount() + QStringLiteral(" (\u20AC)"));
}

// The wallet's currency leads, followed by the user's others in their own order and without
// duplicates: wallet EUR with USD, EUR, GBP gives EUR, USD, GBP. The form's currency moves to the
// front only when neither source has it, so USD in the fourth case leaves the order alone.
TEST(WalletTxSheet, CurrencyChoices) {
    struct Case {
        QString wallet;
        QStringList user;
        QString form;
        QStringList expected;
    };
    const Case cases[] = {
        {"EUR", {"USD", "EUR", "GBP"}, "EUR", {"EUR", "USD", "GBP"}},
        {"EUR", {"EUR"}, "EUR", {"EUR"}},
        {"EUR", {"USD"}, "JPY", {"JPY", "EUR", "USD"}},  // a foreign currency in front
        {"EUR", {"USD"}, "USD", {"EUR", "USD"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walletTxCurrencyChoices(c.wallet, c.user, c.form), c.expected) << c.form.toStdString();
    }
}

// Adding works offline, but editing needs a connection. An empty, unreadable or zero amount blocks
// both and gives "required" as the reason. Blocking because of a running save or an earlier submit
// gives no reason, since the user has nothing to correct.
TEST(WalletTxSheet, FooterGuards) {
    const l10n::Strings& s = stateEnglish();
    struct Case {
        const char* name;
        QString amount;
        bool editing;
        bool online;
        bool saving;
        bool submitted;
        bool enabled;
        bool loading;
        QString reason;
    };
    const Case cases[] = {
        {"add: no amount", "", false, true, false, false, false, false, s.commonRequired()},
        {"add: unreadable", "abc", false, true, false, false, false, false, s.commonRequired()},
        {"add: zero", "0.00", false, true, false, false, false, false, s.commonRequired()},
        {"add: offline is fine", "5", false, false, false, false, true, false, ""},
        {"add: once", "5", false, true, false, true, false, false, ""},
        {"edit: online with amount", "5", true, true, false, false, true, false, ""},
        {"edit: offline", "5", true, false, false, false, false, false, s.commonNeedsInternet()},
        {"edit: no amount", "", true, true, false, false, false, false, s.commonRequired()},
        {"edit: while saving", "5", true, true, true, false, false, true, ""},
    };
    for (const Case& c : cases) {
        WalletTxForm form(
            {.amount = c.amount, .currency = "EUR", .day = "2026-03-01", .today = "2026-03-01"});
        // Saving and submitted are separate states: saving shows the loading button, while
        // submitted just disables it. That keeps a second tap from adding the same transaction
        // twice.
        form.setSaving(c.saving);
        form.submitted = c.submitted;
        const WalletTxFooterState state = walletTxFooterState(form, s, false, c.editing, c.online);
        EXPECT_EQ(state.enabled, c.enabled) << c.name;
        EXPECT_EQ(state.loading, c.loading) << c.name;
        EXPECT_EQ(state.reason, c.reason) << c.name;
    }
}

// A fresh sheet keeps one draft per user for the wallet it belongs to.
TEST(WalletTxSheet, DraftsBelongToTheirWallet) {
    // The store holds one wallet transaction draft under one key, and the draft itself records its
    // wallet id. Both offering and clearing must therefore compare that id, or text typed for one
    // wallet would turn up in another.
    ui::FormDraftStore drafts;
    WalletTxForm typed({.direction = "expense", .amount = "12", .currency = "EUR", .day = "2026-02-02"});
    typed.note().setText("cinema");
    // Settling is what happens to the form's content when the sheet is done with it. This form has
    // typed text and is neither submitted nor discarded, so it is stored with its direction,
    // currency and day.
    settleWalletTxDraft(drafts, typed, "w1");
    ASSERT_TRUE(offeredWalletTxDraft(drafts, "w1"));
    EXPECT_EQ(*offeredWalletTxDraft(drafts, "w1"),
              (WalletTxFormDraft{"w1", "expense", "12", "EUR", std::nullopt, "cinema", "2026-02-02"}));
    EXPECT_FALSE(offeredWalletTxDraft(drafts, "w2"));

    // Saving in another wallet leaves this wallet's draft alone.
    WalletTxForm other({.amount = "3", .currency = "EUR", .day = "2026-03-01"});
    // The submitted form belongs to w2 while the stored draft belongs to w1. Clearing the shared
    // key without looking at the wallet id would lose the unfinished entry of w1.
    other.submitted = true;
    settleWalletTxDraft(drafts, other, "w2");
    EXPECT_TRUE(offeredWalletTxDraft(drafts, "w1"));

    // An untouched form changes nothing; a saved or discarded one clears its wallet's draft.
    WalletTxForm untouched({.currency = "EUR", .day = "2026-03-01"});
    settleWalletTxDraft(drafts, untouched, "w1");
    EXPECT_TRUE(offeredWalletTxDraft(drafts, "w1"));
    WalletTxForm discarded({.amount = "9", .currency = "EUR", .day = "2026-03-01"});
    // The discarded flag outweighs the typed "9": nothing new is stored, and the old draft of w1
    // goes too. The next check looks at the key itself, so it also rules out a draft left behind
    // for some other wallet.
    discarded.discarded = true;
    settleWalletTxDraft(drafts, discarded, "w1");
    EXPECT_FALSE(drafts.contains(kWalletTxDraftKey));
}

// Being offline is decided first, because the entry is then only queued, whatever the wallet's
// kind. Online, a savings wallet gets one neutral text and a personal wallet gets a text by
// direction.
TEST(WalletTxSheet, AddedToasts) {
    const l10n::Strings& s = stateEnglish();
    EXPECT_EQ(walletTxAddedText(s, false, "income", false), s.pwaOfflineQueued());
    EXPECT_EQ(walletTxAddedText(s, true, "income", false), s.pwaOfflineQueued());
    EXPECT_EQ(walletTxAddedText(s, false, "income", true), s.walletMoneyAdded());
    EXPECT_EQ(walletTxAddedText(s, false, "expense", true), s.walletMoneyTaken());
    EXPECT_EQ(walletTxAddedText(s, true, "expense", true), s.walletTransactionAdded());
}

// The amount is optional but must be readable if given. Blank text and "abc" both give nullopt
// cents, so the footer cannot decide from amountCents() alone: the first leaves the button enabled
// and the second disables it. A typed "0" is a valid amount of 0, unlike in the transaction sheet.
TEST(NewWalletSheet, CreateNeedsANameAndAReadableAmount) {
    const l10n::Strings& s = stateEnglish();
    struct Case {
        QString name;
        QString amount;
        bool enabled;
        std::optional<qint64> cents;
    };
    const Case cases[] = {
        {"", "", false, std::nullopt},      {"   ", "10", false, 1000}, {"Trip", "", true, std::nullopt},
        {"Trip", "25.5", true, 2550},       {"Trip", "0", true, 0},     {"Trip", "abc", false, std::nullopt},
        {"Trip", "  ", true, std::nullopt},
    };
    for (const Case& c : cases) {
        NewWalletForm form;
        form.name().setText(c.name);
        form.amount().setText(c.amount);
        const NewWalletFooterState state = newWalletFooterState(form, s);
        EXPECT_EQ(state.enabled, c.enabled) << c.name.toStdString() << "|" << c.amount.toStdString();
        // A reason must be present exactly when the button is disabled, so a blocked user is told
        // why.
        EXPECT_EQ(state.reason.isEmpty(), c.enabled) << c.name.toStdString() << "|" << c.amount.toStdString();
        EXPECT_EQ(form.amountCents(), c.cents) << c.amount.toStdString();
    }
    NewWalletForm form;
    EXPECT_FALSE(form.dirty());
    // An amount alone makes the form dirty, even without a name.
    form.amount().setText(" 5 ");
    EXPECT_TRUE(form.dirty());
    // Until the user picks a currency the first of the offered ones is shown. An explicit choice
    // then wins over that order, as EUR does here although USD comes first.
    EXPECT_EQ(form.shownCurrency({"USD", "EUR"}), "USD");
    form.setCurrency("EUR");
    EXPECT_EQ(form.shownCurrency({"USD", "EUR"}), "EUR");
    // The flag switches what the amount means: a target for a savings wallet, a starting amount
    // otherwise. Both labels say that it is optional.
    EXPECT_EQ(newWalletAmountLabel(s, true), s.walletTarget() + " (" + s.commonOptional() + ")");
    EXPECT_EQ(newWalletAmountLabel(s, false), s.walletStartingAmount() + " (" + s.commonOptional() + ")");
}

TEST(WalletListScreen, WhatTheListShows) {
    const l10n::Strings& s = stateEnglish();
    // An error without any earlier data, which is why the list shows the error body and not old
    // rows.
    data::QueryState<QList<api::WalletSummary>> failed;
    failed.status = data::QueryStatus::error;
    // Shared by several checks below. Two active wallets hold 500 and 0, and the one archived
    // wallet holds 0, so the active total is 500 and the archived count is 1.
    const auto twoActiveOneArchived =
        answered({summary("a", false, 500), summary("b", true), summary("c", false)});
    struct Case {
        const char* name;
        std::optional<data::QueryState<QList<api::WalletSummary>>> query;
        // `showArchived` is what the user asked for, and `showingArchived` further down is what
        // the list really does. They differ when no archived wallet exists: the list then falls
        // back to the active rows, so the user is not stuck on an empty page without a switch.
        bool showArchived;
        int ghosts;
        WalletListBody body;
        // `empty` looks at wallets the query returned and not at queued ones. With no wallets and
        // one queued it is therefore true together with `showGhosts`.
        bool empty;
        bool showSwitch;
        bool showingArchived;
        bool showGhosts;
        QStringList rows;
    };
    const Case cases[] = {
        {"before the first answer",
         std::nullopt,
         false,
         0,
         WalletListBody::loading,
         false,
         false,
         false,
         false,
         {}},
        {"first load failed", failed, false, 0, WalletListBody::error, false, false, false, false, {}},
        {"no wallets", answered({}), false, 0, WalletListBody::content, true, false, false, false, {}},
        {"no wallets, one queued",
         answered({}),
         false,
         1,
         WalletListBody::content,
         true,
         false,
         false,
         true,
         {}},
        {"active with queued",
         twoActiveOneArchived,
         false,
         1,
         WalletListBody::content,
         false,
         true,
         false,
         true,
         {"a", "c"}},
        {"archived hide the queued card",
         twoActiveOneArchived,
         true,
         1,
         WalletListBody::content,
         false,
         true,
         true,
         false,
         {"b"}},
        {"asking for archived without any",
         answered({summary("a", false)}),
         true,
         0,
         WalletListBody::content,
         false,
         false,
         false,
         false,
         {"a"}},
    };
    for (const Case& c : cases) {
        const WalletListState state = walletListState(c.query, "EUR", c.showArchived, c.ghosts, s);
        EXPECT_EQ(state.body, c.body) << c.name;
        EXPECT_EQ(state.empty, c.empty) << c.name;
        EXPECT_EQ(state.showSwitch, c.showSwitch) << c.name;
        EXPECT_EQ(state.showingArchived, c.showingArchived) << c.name;
        EXPECT_EQ(state.showGhosts, c.showGhosts) << c.name;
        // Only the ids are compared, in order, so a failure shows which wallets were filtered
        // wrongly or moved.
        QStringList ids;
        for (const api::WalletSummary& row : state.rows) {
            ids.append(row.id());
        }
        EXPECT_EQ(ids, c.rows) << c.name;
    }
    const WalletListState archived = walletListState(twoActiveOneArchived, "EUR", true, 0, s);
    EXPECT_EQ(archived.archivedLabel, s.commonArchived() + " (1)");
    // Totals follow the active wallets whatever the switch shows; none gives 0 at home.
    ASSERT_EQ(archived.totals.size(), 1);
    EXPECT_EQ(archived.totals.first().cents(), 500);
    // The archived 900 is in EUR and the home currency is USD. If archived wallets were counted, a
    // EUR total would appear in place of the single USD total of 0.
    const WalletListState onlyArchived =
        walletListState(answered({summary("b", true, 900)}), "USD", false, 0, s);
    ASSERT_EQ(onlyArchived.totals.size(), 1);
    EXPECT_EQ(onlyArchived.totals.first().currency(), "USD");
    EXPECT_EQ(onlyArchived.totals.first().cents(), 0);

    // Refreshing needs a query that has already ended in data or an error, so a failed first load
    // can be tried again. Before that there is nothing to refresh, and a false second argument
    // forbids it even after a failure.
    EXPECT_FALSE(canRefreshWallets(std::nullopt, true));
    EXPECT_TRUE(canRefreshWallets(failed, true));
    EXPECT_FALSE(canRefreshWallets(failed, false));
    EXPECT_TRUE(canRefreshWallets(twoActiveOneArchived, true));
}

TEST(WalletListScreen, CardsAndTheirMenus) {
    const l10n::Strings& s = stateEnglish();
    // 5000 of 20000 gives a fill of 0.25 and a text of 25 percent. The round target is written as
    // 200 with the euro sign and no decimals.
    const WalletCardState quarter =
        walletCardState(summary("a", false, 5000, 20000, "savings_group"), true, s, "en");
    EXPECT_TRUE(quarter.showProgress);
    EXPECT_DOUBLE_EQ(quarter.fill, 0.25);
    EXPECT_EQ(quarter.progressText, s.walletTargetProgress(25, QStringLiteral("\u20AC200")));
    EXPECT_EQ(quarter.kindLabel, s.walletKindSavings());
    EXPECT_EQ(quarter.semanticLabel, "Wallet a, " + s.walletKindSavings());
    EXPECT_TRUE(quarter.selected);

    // A balance below zero is treated differently in the bar and the text: -1000 of 20000 is -5
    // percent, which the text keeps, while the fill stops at 0 because a bar cannot be drawn
    // shorter than empty.
    const WalletCardState below =
        walletCardState(summary("a", false, -1000, 20000, "savings_group"), false, s, "en");
    EXPECT_DOUBLE_EQ(below.fill, 0);
    EXPECT_EQ(below.progressText, s.walletTargetProgress(-5, QStringLiteral("\u20AC200")));

    // Progress depends on having a target and not on the kind of wallet, so a personal wallet
    // shows it too. The language is Arabic but the strings are still English, which keeps the
    // labels comparable while the number formatting changes.
    const WalletCardState personal = walletCardState(summary("p", true, 100, 1000), false, s, "ar");
    EXPECT_TRUE(personal.showProgress);
    EXPECT_EQ(personal.kindLabel, s.walletArchivedLabel() + " · " + s.walletKindPersonal());
    // These are invisible Unicode marks that steer text direction. Number formatting for a
    // right-to-left language can add them, and the progress text must come out without them.
    for (const QChar mark : {QChar(0x200E), QChar(0x200F), QChar(0x061C), QChar(0x2066), QChar(0x2069)}) {
        EXPECT_FALSE(personal.progressText.contains(mark));
    }
    EXPECT_FALSE(walletCardState(summary("n", false, 100), false, s, "en").showProgress);

    // The menu holds opening first and then one action, archive for an active wallet and restore
    // for an archived one. Only archiving has a hint. Without a connection the second entry is
    // disabled with a reason, while opening stays available.
    const QList<WalletMenuEntry> online = walletCardMenu(summary("a", false), true, s);
    // The size is asserted and not just expected, because indexing past the end of a QList is not
    // a recoverable failure.
    ASSERT_EQ(online.size(), 2);
    EXPECT_EQ(online[0].label, s.desktopOpen());
    EXPECT_EQ(online[1].kind, WalletMenuEntry::Kind::archive);
    EXPECT_EQ(online[1].hint, s.walletArchiveHint());
    EXPECT_TRUE(online[1].disabledReason.isEmpty());
    const QList<WalletMenuEntry> offline = walletCardMenu(summary("a", true), false, s);
    EXPECT_EQ(offline[1].kind, WalletMenuEntry::Kind::restore);
    EXPECT_TRUE(offline[1].hint.isEmpty());
    EXPECT_EQ(offline[1].disabledReason, s.commonNeedsInternet());
    EXPECT_TRUE(offline[0].disabledReason.isEmpty());
}

namespace {

// Stands in for the server call. The attempt is recorded before the failure is thrown, so failed
// calls count as well. The id is taken by value because a coroutine keeps its own copy of such
// parameters, whereas the list is only pointed to and must outlive the task.
QCoro::Task<> recordArchive(QList<std::pair<QString, bool>>* calls, QString id, bool archived, bool fail) {
    calls->append({id, archived});
    if (fail) {
        throw api::ApiError(QStringLiteral("notOwner"), 403, QStringLiteral("not yours"));
    }
    co_return;
}

}  // namespace

// Archiving offers one undo; the undo's own toast offers none; a failure says why.
TEST(WalletListScreen, ArchiveWithOneUndo) {
    const l10n::Strings& s = stateEnglish();
    ui::ToastController toasts;
    QList<std::pair<QString, bool>> calls;
    bool fail = false;
    ArchiveContext context;
    // `fail` is captured by reference and read at each call, so changing it later affects the next
    // call without building a new context. The lambda only hands over to the coroutine function
    // and has no state of its own to keep alive.
    context.setArchived = [&calls, &fail](QString id, bool archived) {
        return recordArchive(&calls, id, archived, fail);
    };
    context.toasts = &toasts;
    context.strings = s;

    runTask(setWalletArchived(context, "w1", true));
    ASSERT_TRUE(toasts.current());
    EXPECT_EQ(toasts.current()->text, s.walletArchivedToast());
    EXPECT_EQ(toasts.current()->actionLabel, s.assistantUndo());
    ASSERT_TRUE(toasts.current()->onAction);
    // The action returns nothing to wait on, so the undo runs on its own and the result has to be
    // polled for. The second recorded call must be the restore, with false for the same wallet.
    toasts.current()->onAction();
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1], (std::pair<QString, bool>{"w1", false}));
    // The toast follows the recorded call, so it needs its own wait. Until it arrives the current
    // toast may still be the one for archiving.
    ASSERT_TRUE(waitUntil([&] { return toasts.current()->text == s.walletRestoredToast(); }));
    EXPECT_TRUE(toasts.current()->actionLabel.isEmpty());

    fail = true;
    runTask(setWalletArchived(context, "w1", true));
    EXPECT_EQ(toasts.current()->kind, ui::ToastKind::error);
    EXPECT_FALSE(toasts.current()->text.isEmpty());
    EXPECT_TRUE(toasts.current()->actionLabel.isEmpty());
}

// With one currency there is nothing to choose: the picker shows nothing and the wallet takes it.
TEST(NewWalletSheet, OneCurrencyOffersNoPicker) {
    // The window owns the widgets placed in it and sits on the stack, so they are deleted when the
    // test ends. The strings are attached to it before the body is created, so the body has texts
    // to show from the start.
    QWidget window;
    new l10n::StringsScope(
        std::make_shared<l10n::Translator>(l10n::BundledCatalogs::load().value(QStringLiteral("en")),
                                           std::nullopt, false, QStringLiteral("en")),
        &window);
    auto* form = new NewWalletForm();
    auto* body = new NewWalletBody(form, nullptr, &window);
    // Built with a null second argument, the body ends up with EUR as the only currency. The
    // picker widget still exists but holds no chips, so callers can use it without a special case.
    EXPECT_EQ(body->userCurrencies(), QStringList{"EUR"});
    ASSERT_NE(body->currencies(), nullptr);
    EXPECT_TRUE(body->currencies()->chips().isEmpty());
    EXPECT_EQ(form->shownCurrency(body->userCurrencies()), "EUR");
    // The kind switch keeps the typed amount in a field made anew.
    form->amount().setText("12");
    form->setSavings(true);
    // The object name ends in the savings flag, which shows that the field now belongs to the new
    // kind. The field is asked for again after the switch because the earlier one has been
    // replaced.
    EXPECT_EQ(body->amountField()->objectName(), "wallet-amount-true");
    EXPECT_EQ(body->amountField()->text(), "12");
}

/*
 * Checks the logic that turns a wallet's detail into what its page offers: labels, footer layout,
 * commands, menus, paging, progress and failure texts. Where a test needs a wallet, it builds an
 * `api::WalletDetail`, wraps it in a `WalletView` with a range choice, a user id and the fixed day
 * 10 March 2025, and hands that view to a free function. Expected texts mostly come from the same
 * `Strings` object the function receives, so rewording a catalog does not break them. The tests
 * share no state that changes, only the English strings, and can run in any order.
 */
#include <gtest/gtest.h>

#include "api/src/errors.h"
#include "features/wallet/src/state/wallet_detail_state.h"
#include "features/wallet/tests/wallet_test_support.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/bidi/text_direction.h"

namespace tobrix::wallet {
namespace {

using testing_support::local;
using testing_support::member;
using testing_support::tx;

// The strings are built on the first call and kept until the program ends, so the returned
// reference stays valid and later calls do not load the catalogs again.
const l10n::Strings& detailEnglish() {
    static const l10n::Strings strings(
        std::make_shared<l10n::Translator>(l10n::BundledCatalogs::load().value(QStringLiteral("en")),
                                           std::nullopt, false, QStringLiteral("en")));
    return strings;
}

// Gives a wallet with zero totals and no members, so the user "me" is not a member of it. Tests
// that depend on membership build a second detail and take just the wallet from this one. The
// totals stay zero even when transactions are passed in.
api::WalletDetail detailOf(const QString& kind, bool archived, QList<api::WalletTx> txs = {}) {
    return api::WalletDetail({.wallet = api::WalletInfo({.id = QStringLiteral("w1"),
                                                         .name = QStringLiteral("Home"),
                                                         .kind = kind,
                                                         .currency = QStringLiteral("EUR"),
                                                         .targetAmountCents = std::nullopt,
                                                         .archived = archived}),
                              .balanceCents = 0,
                              .incomeCents = 0,
                              .expenseCents = 0,
                              .members = QList<api::WalletMember>(),
                              .pendingInvites = QList<api::PendingWalletInvite>(),
                              .viewScope = QStringLiteral("all"),
                              .transactions = std::move(txs)});
}

// The day is fixed so that ranges relative to the present, such as the month, do not depend on the
// clock. Leaving out `choice` gives the range of all entries, as the page key "w1|all|||all"
// further down shows.
WalletView viewOf(const QString& kind, bool archived, WalletRangeChoice choice = {}) {
    return WalletView(detailOf(kind, archived), choice, QStringLiteral("me"), local(2025, 3, 10));
}

TEST(WalletDetailState, RangeLabelNamesThePresetOrTheCustomDays) {
    const l10n::Strings& s = detailEnglish();
    EXPECT_EQ(walletRangeLabel(s.translator(), {.range = WalletRange::days30}, "en"), s.walletRangeDays30());
    // A custom range without both days reads as its name.
    EXPECT_EQ(walletRangeLabel(s.translator(),
                               {.range = WalletRange::custom, .from = QStringLiteral("2025-01-02")}, "en"),
              s.walletRangeCustom());
    // Only the spaced en dash between the days and the year are checked, which leaves the exact
    // date format free to change.
    const QString both = walletRangeLabel(s.translator(),
                                          {.range = WalletRange::custom,
                                           .from = QStringLiteral("2025-01-02"),
                                           .to = QStringLiteral("2025-02-03")},
                                          "en");
    EXPECT_TRUE(both.contains(QStringLiteral(" \u2013 "))) << both.toStdString();
    EXPECT_TRUE(both.contains(QStringLiteral("2025"))) << both.toStdString();
}

TEST(WalletDetailState, SubtitleFooterAndPageKeyFollowTheWallet) {
    const l10n::Strings& s = detailEnglish();
    struct Case {
        QString kind;
        bool archived;
        int width;
        int buttonWidth;  // what each of the two buttons needs for its label
        WalletFooterLayout footer;
    };
    // Two rules meet for a personal wallet: below 300 the pair is compact whatever the labels
    // need, and from 300 on each label must fit its half. At 300, two buttons of 145 take 290 and
    // leave 10 over, which still fits, while two of 146 take 292 and do not. A savings group
    // ignores both numbers, even 200 against 400, and an archived wallet has no footer whatever
    // its kind.
    const Case cases[] = {
        {"personal", false, 299, 100, WalletFooterLayout::personalCompact},
        {"personal", false, 300, 100, WalletFooterLayout::personalPair},
        {"personal", false, 300, 145, WalletFooterLayout::personalPair},
        // A label that would not fit its half keeps the compact pair.
        {"personal", false, 300, 146, WalletFooterLayout::personalCompact},
        {"personal", false, 380, 180, WalletFooterLayout::personalPair},
        {"savings_group", false, 200, 400, WalletFooterLayout::savings},
        {"personal", true, 400, 100, WalletFooterLayout::none},
        {"savings_group", true, 400, 100, WalletFooterLayout::none},
    };
    for (const Case& c : cases) {
        const WalletView view = viewOf(c.kind, c.archived);
        EXPECT_EQ(walletFooterLayout(view, c.width, c.buttonWidth), c.footer)
            << c.kind.toStdString() << c.width << "/" << c.buttonWidth;
        // Comparing the result of `endsWith` with the flag covers both directions: archived
        // wallets carry the suffix and the others must not.
        EXPECT_EQ(walletDetailSubtitle(view, s).endsWith(QStringLiteral(" · ") + s.walletArchivedLabel()),
                  c.archived);
    }
    const WalletView all = viewOf("personal", false);
    const WalletView month = viewOf("personal", false, {.range = WalletRange::month});
    // Archiving a wallet leaves its key alone, so the rows already revealed are not reset by it.
    EXPECT_EQ(walletDetailPageKey(all), walletDetailPageKey(viewOf("personal", true)));
    EXPECT_NE(walletDetailPageKey(all), walletDetailPageKey(month));
    // The key has five parts split by bars: the wallet's id, then "all" twice, for the range and
    // for the view scope, with two empty parts between them because no custom days are set.
    EXPECT_EQ(walletDetailPageKey(all), QStringLiteral("w1|all|||all"));
}

TEST(WalletDetailState, RowsAreRevealedTwentyAtATime) {
    data::PagedList page = walletTxPaging();
    // Round brackets make a list of 45 zeros. Braces would make a list with the single element 45.
    const QList<int> rows(45);
    std::vector<qsizetype> steps;
    steps.push_back(page.visible(rows).size());
    // The first size is taken before any `loadMore`, so 45 rows give 20, then 40, then 45. The
    // last step is cut to the rows that exist instead of reaching 60.
    while (page.hasMore(rows.size())) {
        page.loadMore();
        steps.push_back(page.visible(rows).size());
    }
    EXPECT_EQ(steps, (std::vector<qsizetype>{20, 40, 45}));
    EXPECT_EQ(walletTxPaging().visible(QList<int>(3)).size(), 3);
    // Exactly one full page has nothing more to load, so the boundary lies at 21 rows.
    EXPECT_FALSE(walletTxPaging().hasMore(20));
}

// The page's desktop commands follow the wallet, the range and the user's membership.
TEST(WalletDetailState, CommandsFollowTheRangeTheWalletAndTheMembership) {
    // The view below uses the month range on 10 March 2025, so this entry of 9 March counts as
    // inside it.
    const QList<api::WalletTx> inRange{
        tx({.id = "a", .cents = 500, .occurredAt = "2025-03-09T12:00:00.000Z"})};
    // Only an entry from last year: nothing in the range of this month.
    const QList<api::WalletTx> outside{
        tx({.id = "b", .cents = 500, .occurredAt = "2024-01-09T12:00:00.000Z"})};
    const QList<api::WalletMember> withMe{member("me", true, true), member("bo", false, false)};
    // The last flag marks a member as archived. Here it is set on the user's own row, while "bo"
    // stays active.
    const QList<api::WalletMember> meArchived{member("bo", true, false), member("me", false, true, true)};
    const QList<api::WalletMember> others{member("bo", true, false), member("cy", false, false)};
    struct Case {
        const char* name;
        QList<api::WalletTx> txs;
        QList<api::WalletMember> members;
        bool archived;
        QString me;
        WalletDetailCommands commands;
    };
    // Export asks only for an entry in the range, so it survives an archived wallet or a lost
    // membership. A new entry needs a wallet in use and an active membership but no existing
    // entries. Commands left out of a row are expected to be off.
    const Case cases[] = {
        {"entries in the range", inRange, withMe, false, "me", {.exportPdf = true, .newWalletEntry = true}},
        {"entries only outside the range", outside, withMe, false, "me", {.newWalletEntry = true}},
        {"archived wallet", inRange, withMe, true, "me", {.exportPdf = true}},
        {"archived membership", inRange, meArchived, false, "me", {.exportPdf = true}},
        {"not among the members", inRange, others, false, "", {.exportPdf = true}},
    };
    // Without a view there is nothing to act on, and the function must accept null and turn every
    // command off.
    EXPECT_EQ(walletDetailCommands(nullptr), WalletDetailCommands{});
    for (const Case& c : cases) {
        // `detailOf` takes no members, so its wallet is copied into a second detail that has them.
        const api::WalletDetail plain = detailOf("personal", c.archived, c.txs);
        const api::WalletDetail detail({.wallet = plain.wallet(),
                                        .balanceCents = 0,
                                        .incomeCents = 0,
                                        .expenseCents = 0,
                                        .members = c.members,
                                        .pendingInvites = QList<api::PendingWalletInvite>(),
                                        .viewScope = QStringLiteral("all"),
                                        .transactions = c.txs});
        const WalletView view(detail, {.range = WalletRange::month}, c.me, local(2025, 3, 10));
        EXPECT_EQ(walletDetailCommands(&view), c.commands) << c.name;
    }
}

// The target bar fills from the start of the reading direction and never past its ends.
TEST(WalletDetailState, ProgressFillsFromTheStartSide) {
    const QRectF track(0, 0, 200, 10);
    struct Case {
        qint64 percent;
        bool rtl;
        QRectF fill;
    };
    // On a track 200 wide, 25 percent is 50. Read from left to right it starts at 0, and from
    // right to left at 200 - 50 = 150. 140 percent is held at the full 200, and -5 becomes a width
    // of 0, which sits at x = 200 from right to left because that is where filling begins.
    const Case cases[] = {
        {25, false, QRectF(0, 0, 50, 10)},  {25, true, QRectF(150, 0, 50, 10)},
        {100, true, QRectF(0, 0, 200, 10)}, {140, false, QRectF(0, 0, 200, 10)},
        {-5, true, QRectF(200, 0, 0, 10)},  {0, false, QRectF(0, 0, 0, 10)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walletProgressFill(track, c.percent, c.rtl), c.fill)
            << c.percent << (c.rtl ? " rtl" : " ltr");
    }
}

// The revealed rows start over for another range or view scope, and only then.
TEST(WalletDetailState, PageKeyChangesWithTheRangeTheDaysAndTheScope) {
    // Uses the shared `walletDetail` helper because `detailOf` always has the view scope "all",
    // and the scope must vary here.
    const auto keyOf = [](WalletRangeChoice choice, const QString& scope) {
        const WalletView view(testing_support::walletDetail({}, "personal", "EUR", scope), choice,
                              QStringLiteral("me"), local(2025, 3, 10));
        return walletDetailPageKey(view);
    };
    const QString base = keyOf({.range = WalletRange::month}, "all");
    // Equal choices must give equal keys even from separately built views, otherwise each rebuild
    // of the page would look like a new range.
    EXPECT_EQ(base, keyOf({.range = WalletRange::month}, "all"));
    // The two custom ranges differ only in their last day, which shows that the days themselves
    // are part of the key and not just the kind of range.
    const QString others[] = {
        keyOf({.range = WalletRange::year}, "all"),
        keyOf({.range = WalletRange::month}, "mine"),
        keyOf({.range = WalletRange::custom,
               .from = QStringLiteral("2025-03-01"),
               .to = QStringLiteral("2025-03-05")},
              "all"),
        keyOf({.range = WalletRange::custom,
               .from = QStringLiteral("2025-03-01"),
               .to = QStringLiteral("2025-03-06")},
              "all"),
    };
    // Each key is compared with all earlier ones, not just with the base, so two of the other
    // choices cannot share a key unnoticed.
    QStringList seen{base};
    for (const QString& key : others) {
        EXPECT_FALSE(seen.contains(key)) << key.toStdString();
        seen.append(key);
    }
}

TEST(WalletDetailState, MenusOnlineAndOffline) {
    const l10n::Strings& s = detailEnglish();
    using Kind = WalletDetailMenuEntry::Kind;
    // Reduces a menu to its kinds in their given order, so the comparisons below also pin the
    // order of the entries.
    auto kinds = [](const QList<WalletDetailMenuEntry>& entries) {
        std::vector<Kind> out;
        for (const WalletDetailMenuEntry& e : entries) {
            out.push_back(e.kind);
        }
        return out;
    };
    EXPECT_EQ(kinds(walletDetailMenu(viewOf("personal", false), true, s)),
              (std::vector<Kind>{Kind::rename, Kind::archive}));
    // An archived wallet offers restore in the place of archive, and a savings group adds the
    // entry for its target.
    EXPECT_EQ(kinds(walletDetailMenu(viewOf("savings_group", true), true, s)),
              (std::vector<Kind>{Kind::rename, Kind::editTarget, Kind::restore}));
    // Going offline does not remove entries. They stay in the menu and carry the reason why they
    // cannot be used.
    for (const WalletDetailMenuEntry& e : walletDetailMenu(viewOf("savings_group", false), false, s)) {
        EXPECT_EQ(e.disabledReason, s.commonNeedsInternet());
    }
    for (const WalletDetailMenuEntry& e : walletDetailMenu(viewOf("savings_group", false), true, s)) {
        EXPECT_TRUE(e.disabledReason.isEmpty());
    }
    EXPECT_EQ(kinds(walletTxMenu(true, true, s)),
              (std::vector<Kind>{Kind::open, Kind::editTx, Kind::copyAmount, Kind::archiveTx}));
    // Other members' rows can still be opened and their amount copied.
    EXPECT_EQ(kinds(walletTxMenu(false, false, s)), (std::vector<Kind>{Kind::open, Kind::copyAmount}));
    for (const WalletDetailMenuEntry& e : walletTxMenu(true, false, s)) {
        // Only the two entries that change the transaction need a connection. Opening it and
        // copying its amount stay usable offline, so their reason must be empty.
        const bool writes = e.kind == Kind::editTx || e.kind == Kind::archiveTx;
        EXPECT_EQ(e.disabledReason.isEmpty(), !writes);
    }
}

TEST(WalletDetailState, WriteFailuresNameTheirCause) {
    const l10n::Strings& s = detailEnglish();
    struct Case {
        std::exception_ptr failure;
        QString text;
    };
    // A known error code gets its own text and a missing connection gets the one about the
    // internet. An unknown code and an exception that is not an API error both fall back to the
    // general title, so a failure of an unforeseen type still gives the user a text.
    const Case cases[] = {
        {std::make_exception_ptr(api::ApiError(QStringLiteral("ownerRemove"), 400)),
         s.walletOwnerCantLeave()},
        {std::make_exception_ptr(api::OfflineError()), s.commonNeedsInternet()},
        {std::make_exception_ptr(api::ApiError(QStringLiteral("somethingUnheardOf"), 500)),
         s.commonErrorTitle()},
        {std::make_exception_ptr(std::runtime_error("boom")), s.commonErrorTitle()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walletWriteFailureText(s, c.failure), c.text);
    }
}

TEST(WalletDetailState, TargetInput) {
    using Kind = WalletTargetChange::Kind;
    // `cents` alone is not enough to read a result: it is empty for an unchanged text, for an
    // unreadable one and for a target to be cleared. `kind` has to be looked at first.
    struct Case {
        QString text;
        QString initial;
        Kind kind;
        std::optional<qint64> cents;
    };
    // The text is in whole units and the result in cents, so "750" gives 75000 and "12.5" gives
    // 1250. Zero and negative input count as a change to no target. A text equal to the initial
    // one is no change, and that includes two empty texts.
    const Case cases[] = {
        {"500", "500", Kind::unchanged, std::nullopt},
        {"", "", Kind::unchanged, std::nullopt},
        {"750", "500", Kind::set, 75000},
        {"12.5", "", Kind::set, 1250},
        {"0", "500", Kind::set, std::nullopt},
        {"-3", "500", Kind::set, std::nullopt},
        // A typo sends nothing instead of clearing the target.
        {"abc", "500", Kind::unreadable, std::nullopt},
    };
    for (const Case& c : cases) {
        const WalletTargetChange change = walletTargetChange(c.text, c.initial);
        EXPECT_EQ(change.kind, c.kind) << c.text.toStdString();
        EXPECT_EQ(change.cents, c.cents) << c.text.toStdString();
    }
}

// What a member row's menu offers, online and offline: the owner can never leave, the other
// entries need a connection, and a row without an action has no menu.
TEST(WalletDetailState, MemberMenuFollowsTheRowsAction) {
    const l10n::Strings& s = detailEnglish();
    using Kind = WalletDetailMenuEntry::Kind;
    // An empty `kind` stands for a row that must have no menu at all, in which case the label and
    // the reason are not compared.
    struct Case {
        MemberAction action;
        bool online;
        std::optional<Kind> kind;
        QString label;
        QString disabledReason;
    };
    // For an owner the ownership reason wins over the missing connection, so both the online and
    // the offline row expect the same text. Going online would not let the owner leave.
    const Case cases[] = {
        {MemberAction::none, true, std::nullopt, {}, {}},
        {MemberAction::none, false, std::nullopt, {}, {}},
        {MemberAction::leave, true, Kind::leave, s.walletLeaveWallet(), {}},
        {MemberAction::leave, false, Kind::leave, s.walletLeaveWallet(), s.commonNeedsInternet()},
        {MemberAction::ownerCantLeave, true, Kind::leave, s.walletLeaveWallet(), s.walletOwnerCantLeave()},
        {MemberAction::ownerCantLeave, false, Kind::leave, s.walletLeaveWallet(), s.walletOwnerCantLeave()},
        {MemberAction::archive, true, Kind::archiveMember, s.walletArchiveMember(), {}},
        {MemberAction::archive, false, Kind::archiveMember, s.walletArchiveMember(), s.commonNeedsInternet()},
    };
    for (const Case& c : cases) {
        const QList<WalletDetailMenuEntry> menu = walletMemberMenu(c.action, c.online, s);
        const std::string name = toString(c.action).toStdString() + (c.online ? " online" : " offline");
        if (!c.kind) {
            EXPECT_TRUE(menu.isEmpty()) << name;
            continue;
        }
        // The assertion ends the test on a wrong size, which keeps the `menu[0]` reads below from
        // going past the end of an empty list.
        ASSERT_EQ(menu.size(), 1) << name;
        EXPECT_EQ(menu[0].kind, *c.kind) << name;
        EXPECT_EQ(menu[0].label, c.label) << name;
        EXPECT_EQ(menu[0].disabledReason, c.disabledReason) << name;
    }
    const QList<WalletDetailMenuEntry> revoke = walletInviteMenu(true, s);
    ASSERT_EQ(revoke.size(), 1);
    EXPECT_EQ(revoke[0].kind, Kind::revokeInvite);
    EXPECT_TRUE(revoke[0].disabledReason.isEmpty());
    // The invite's entry follows the same rule as the other writing entries: offline it is still
    // listed, with the connection as its reason.
    EXPECT_EQ(walletInviteMenu(false, s)[0].disabledReason, s.commonNeedsInternet());
}

TEST(WalletDetailState, InviteNameIsTheNameThenTheEmailThenAGenericLabel) {
    const l10n::Strings& s = detailEnglish();
    struct Case {
        QString name;
        std::optional<QString> email;
        QString shown;
    };
    // Name and email are trimmed before they are judged, so a name of one space counts as missing
    // and gives way to the email. An email of blanks alone is passed over in the same way as an
    // absent one, leaving the generic label.
    const Case cases[] = {
        {QStringLiteral("  Bo  "), QStringLiteral("bo@example.com"), QStringLiteral("Bo")},
        {QStringLiteral(" "), QStringLiteral("  bo@example.com "), QStringLiteral("bo@example.com")},
        {QString(), std::nullopt, s.walletPendingInvite()},
        {QString(), QStringLiteral("   "), s.walletPendingInvite()},
    };
    for (const Case& c : cases) {
        const api::PendingWalletInvite invite({.id = QStringLiteral("i1"),
                                               .token = QStringLiteral("t"),
                                               .name = c.name,
                                               .email = c.email,
                                               .viewScope = QStringLiteral("all"),
                                               .createdAt = QStringLiteral("2025-01-01T00:00:00Z")});
        EXPECT_EQ(inviteName(s, invite), c.shown) << c.name.toStdString();
    }
}

// Archived members come back only through an active member of a wallet still in use.
TEST(WalletDetailState, ArchivedMembersComeBackOnlyThroughAnActiveMemberOfAWalletInUse) {
    const l10n::Strings& s = detailEnglish();
    struct Case {
        const char* name;
        bool meArchived;
        bool walletArchived;
        bool canRestore;
    };
    // All four combinations are listed, since either kind of archiving is enough on its own to
    // block restoring.
    const Case cases[] = {
        {"active member, wallet in use", false, false, true},
        {"active member, archived wallet", false, true, false},
        {"archived member, wallet in use", true, false, false},
        {"archived member, archived wallet", true, true, false},
    };
    for (const Case& c : cases) {
        // This first detail only supplies the wallet. It is replaced by one with two members,
        // where "bo" is archived in each case so that there is someone to bring back.
        api::WalletDetail detail = detailOf(QStringLiteral("personal"), c.walletArchived);
        detail = api::WalletDetail(
            {.wallet = detail.wallet(),
             .balanceCents = 0,
             .incomeCents = 0,
             .expenseCents = 0,
             .members = QList<api::WalletMember>{member(QStringLiteral("me"), true, true, c.meArchived),
                                                 member(QStringLiteral("bo"), false, false, true)},
             .pendingInvites = QList<api::PendingWalletInvite>(),
             .viewScope = QStringLiteral("all"),
             .transactions = QList<api::WalletTx>()});
        const WalletView view(detail, {}, QStringLiteral("me"), local(2025, 3, 10));
        EXPECT_EQ(walletCanRestoreMembers(view), c.canRestore) << c.name;
    }
    // Only the user's own row says so.
    EXPECT_EQ(
        walletMemberTitle(s, member(QStringLiteral("me"), true, true), QStringLiteral("me")),
        l10n::isolate(QStringLiteral("me")) + QStringLiteral(" (") + s.commonYou() + QStringLiteral(")"));
    // A Latin name does not turn the Arabic line left to right: its first letter outside the name is
    // the Arabic "you".
    static const l10n::Strings arabic(std::make_shared<l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("ar")), std::nullopt, true, QStringLiteral("ar")));
    // The title is built for the user's own row, because that is the one where a Latin name and
    // the Arabic word stand in the same line.
    const QString title =
        walletMemberTitle(arabic, member(QStringLiteral("me"), true, true), QStringLiteral("me"));
    EXPECT_EQ(ui::detectTextDirection(title), Qt::RightToLeft) << title.toStdString();
    // Another member's title is the bare name, without the isolating marks, as no other text
    // stands beside it.
    EXPECT_EQ(walletMemberTitle(s, member(QStringLiteral("bo"), false, false), QStringLiteral("me")),
              QStringLiteral("bo"));
}

// The picker offers every range once, in order; a range without entries still shows its currency.
TEST(WalletDetailState, RangePickerAndFlowsCoverEveryRange) {
    QList<WalletRange> offered;
    for (const WalletRangeOption& option : walletRangeOptions(detailEnglish().translator())) {
        offered.append(option.range);
        EXPECT_FALSE(option.label.isEmpty()) << toString(option.range).toStdString();
        EXPECT_FALSE(option.icon.isEmpty()) << toString(option.range).toStdString();
    }
    // Comparing the whole list at once catches a missing range, a repeated one and a wrong order.
    EXPECT_EQ(offered, walletRanges());
    // With no transactions to take a currency from, the single row uses the wallet's own EUR with
    // both amounts at zero, so the list is not empty.
    EXPECT_EQ(walletFlowRows(viewOf(QStringLiteral("personal"), false)),
              (QList<CurrencyFlow>{{QStringLiteral("EUR"), 0, 0}}));
}

}  // namespace
}  // namespace tobrix::wallet

/*
 * Exercises the state behind the expense form, from construction through typing, ticking people
 * and loading members to the split and reprice it yields. Helpers build a form for a new expense
 * or for a stored one; the tests then drive it through its public calls and text controllers and
 * read back issue, splits, dirty and touched. Dirty compares the form with a snapshot and can
 * return to false, while touched stays set after a value is put back. Group members may arrive
 * after construction, so several tests repeat a scenario before and after that load. The last test
 * compares the form's split with one computed afresh after a series of changes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "api/src/dto/details_records.h"
#include "core/src/time/zone_rules.h"
#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/state/text_controller.h"

using namespace tobrix;
using namespace tobrix::expense;

namespace {

// Differs from the day of the stored expense, 2026-02-20, so a form showing the wrong one of the
// two is noticed.
const QString kToday = QStringLiteral("2026-03-01");

Participant member(const QString& ref, const QString& name) {
    if (ref.startsWith(QLatin1String("e:"))) {
        return Participant{ref, std::nullopt, ref.mid(2), name};
    }
    return Participant{ref, ref, std::nullopt, name};
}

const Participant kAna = member(QStringLiteral("u1"), QStringLiteral("Ana"));  // the user
const Participant kBo = member(QStringLiteral("u2"), QStringLiteral("Bo"));
const Participant kCy = member(QStringLiteral("u3"), QStringLiteral("Cy"));
const Participant kDee = member(QStringLiteral("e:dee@example.org"), QStringLiteral("Dee"));

// With the default empty list the form counts its members as not loaded yet and waits for
// setGroupMembers. A queuedId makes it the edit of an expense still waiting to be sent, which has
// no draft.
std::unique_ptr<ExpenseForm> newForm(QList<Participant> members = {},
                                     std::optional<ExpensePrefill> prefill = {},
                                     std::optional<QString> queuedId = {},
                                     QString language = QStringLiteral("en")) {
    return ExpenseForm::create({.currency = QStringLiteral("EUR"),
                                .groupId = QStringLiteral("g1"),
                                .languageCode = std::move(language),
                                .myId = QStringLiteral("u1"),
                                .members = std::move(members),
                                .prefill = std::move(prefill),
                                .queuedId = std::move(queuedId),
                                .today = kToday});
}

// A stored expense as the detail gives it; splits are (userId or "e:"+email or "" for name-only, name,
// cents).
struct Line {
    QString ref;
    QString name;
    qint64 cents;
};

// Builds the splits as JSON and reads them back through the record's own parser, so they take the
// path of a real detail. A line with an empty ref gets neither userId nor inviteEmail, which makes
// it name-only. isYou is tied to u1, whatever myId the form is later given.
EditingExpense stored(qint64 amount, const QList<Line>& lines,
                      std::optional<QString> groupId = QStringLiteral("g1")) {
    core::Json splits = core::Json::array();
    for (const Line& l : lines) {
        core::Json split = core::Json::object();
        if (l.ref.startsWith(QLatin1String("e:"))) {
            split["inviteEmail"] = l.ref.mid(2).toStdString();
        } else if (!l.ref.isEmpty()) {
            split["userId"] = l.ref.toStdString();
        }
        split["name"] = l.name.toStdString();
        split["amountCents"] = l.cents;
        split["isYou"] = l.ref == QLatin1String("u1");
        splits.push_back(split);
    }
    EditingExpense editing;
    editing.id = QStringLiteral("e1");
    editing.groupId = std::move(groupId);
    editing.amountCents = amount;
    editing.currency = QStringLiteral("EUR");
    editing.description = QStringLiteral("Dinner");
    editing.category = QStringLiteral("food");
    editing.occurredAt = QStringLiteral("2026-02-20T12:00:00.000Z");
    editing.paidById = QStringLiteral("u1");
    editing.paidByName = QStringLiteral("Ana");
    // Keeps the order of the lines, which matters because the position of a name-only line becomes
    // part of its ref, as in "n:3:Sam".
    for (const auto& split : splits) {
        editing.splits.append(api::ExpenseSplitDetail::fromJson(split));
    }
    return editing;
}

std::unique_ptr<ExpenseForm> editForm(EditingExpense editing, QList<Participant> members = {kAna, kBo, kCy},
                                      QString myId = QStringLiteral("u1")) {
    // Static, because the form is handed the address of this zone and outlives this call.
    static const core::FixedOffsetZone utc(0);
    // The description callback returns its input unchanged, so the stored text reaches the form as
    // it is.
    return ExpenseForm::edit({.editing = std::move(editing),
                              .languageCode = QStringLiteral("en"),
                              .myId = std::move(myId),
                              .members = std::move(members),
                              .realDescription = [](const QString& d, const QString&) { return d; },
                              .today = kToday,
                              .youLabel = QStringLiteral("You"),
                              .zone = &utc});
}

// A one-to-one expense with the friend f1 (Fay), paid by payer.
EditingExpense direct(const QString& payer, qint64 amount = 2000) {
    // The missing group id makes this a one-to-one expense. Fay carries the whole amount and the
    // user 0, whichever of them is passed as payer; the payer alters paidById and paidByName
    // alone.
    EditingExpense editing = stored(amount,
                                    {{QStringLiteral("u1"), QStringLiteral("Ana"), 0},
                                     {QStringLiteral("f1"), QStringLiteral("Fay"), amount}},
                                    std::nullopt);
    editing.paidById = payer;
    editing.paidByName = payer == QLatin1String("u1") ? QStringLiteral("Ana") : QStringLiteral("Fay");
    editing.friendId = QStringLiteral("f1");
    editing.friendName = QStringLiteral("Fay");
    return editing;
}

// Counts the notifications sent while the action runs. The lambda holds a reference to the local
// counter, so the connection has to be cut before returning; otherwise a later change would write
// to a dead variable.
int countChanges(ExpenseForm& form, const std::function<void()>& action) {
    int count = 0;
    const auto connection = QObject::connect(&form, &ExpenseForm::changed, [&count] { ++count; });
    action();
    QObject::disconnect(connection);
    return count;
}

// Keyed by ref, so comparisons ignore the order of the splits. People without a part in the split
// are absent, which differs from taking part with 0.
QMap<QString, qint64> shares(const ExpenseForm& form) {
    QMap<QString, qint64> out;
    for (const ParticipantShare& share : form.splits()) {
        out.insert(share.member.ref, share.cents);
    }
    return out;
}

// Aliases an empty owner, so the pointer is not null yet nothing is owned or deleted. It must not
// be dereferenced, as an int lies behind it. Repeated calls give the same address.
std::shared_ptr<const platform::PickedImage> someReceipt() {
    // The form only keeps the image; any non-empty handle stands for one.
    static int anchor = 0;
    return std::shared_ptr<const platform::PickedImage>(
        std::shared_ptr<int>(), reinterpret_cast<const platform::PickedImage*>(&anchor));
}

}  // namespace

TEST(ExpenseForm, PrefilledAmountsAreFormattedForTheLanguage) {
    struct Case {
        std::optional<qint64> cents;
        std::optional<QString> currency;
        const char* language;
        const char* text;
        const char* formCurrency;
    };
    // A prefill of 0 shows as an empty field, the same as no amount. Amounts are in hundredths
    // even for a currency shown without decimals: 120000 in JPY reads 1200. The decimal separator
    // follows the language, and without a prefilled currency the form keeps its own EUR.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "en", "", "EUR"}, {0, std::nullopt, "en", "", "EUR"},
        {1250, std::nullopt, "en", "12.50", "EUR"},    {1250, std::nullopt, "de", "12,50", "EUR"},
        {1000, std::nullopt, "en", "10.00", "EUR"},    {120000, QStringLiteral("JPY"), "en", "1200", "JPY"},
    };
    for (const Case& c : cases) {
        ExpensePrefill prefill;
        prefill.amountCents = c.cents;
        prefill.currency = c.currency;
        const auto form = newForm({}, prefill, std::nullopt, QString::fromLatin1(c.language));
        EXPECT_EQ(form->amountController().text(), QString::fromUtf8(c.text)) << c.cents.value_or(-1);
        EXPECT_EQ(form->currency(), QString::fromLatin1(c.formCurrency));
        // A prefill belongs to the starting snapshot, so leaving a prefilled form at once is not a
        // loss of input.
        EXPECT_FALSE(form->dirty());
        EXPECT_FALSE(form->touched());
    }
}

TEST(ExpenseForm, NewExpenseDefaults) {
    const auto form = newForm();
    EXPECT_EQ(form->category(), "general");
    EXPECT_EQ(form->day(), kToday);
    EXPECT_EQ(form->payerId(), "u1");
    EXPECT_TRUE(form->createdByMe());
    EXPECT_TRUE(form->pricingEditable());
    // There is no stored price to change in a new expense, so reprice is false although the
    // pricing is editable.
    EXPECT_FALSE(form->reprice());

    ExpensePrefill prefill;
    prefill.description = QStringLiteral("Taxi");
    prefill.note = QStringLiteral("late");
    prefill.category = QStringLiteral("transport");
    prefill.day = QStringLiteral("2026-02-27");
    // The payer is taken from the prefill although no members are loaded that could confirm it.
    prefill.paidById = QStringLiteral("u2");
    const auto filled = newForm({}, prefill);
    EXPECT_EQ(filled->descriptionController().text(), "Taxi");
    EXPECT_EQ(filled->noteController().text(), "late");
    EXPECT_EQ(filled->category(), "transport");
    EXPECT_EQ(filled->day(), "2026-02-27");
    EXPECT_EQ(filled->payerId(), "u2");
    EXPECT_NE(form->chipsKey(), filled->chipsKey());
}

TEST(ExpenseForm, MembersArrivingLaterIncludeEveryoneWithoutMakingTheFormDirty) {
    const auto form = newForm();
    form->amountController().setText(QStringLiteral("30"));
    // Loading is reported once the amount is valid and the members are what is still missing.
    EXPECT_EQ(form->issue(), ExpenseIssue::loading);
    EXPECT_TRUE(form->dirty());  // the amount was typed

    const auto untouched = newForm();
    // The first load ticks everyone, yet sends a single notification and leaves the form clean,
    // since the user did nothing. The missing amount is then the next issue.
    EXPECT_EQ(countChanges(*untouched, [&] { untouched->setGroupMembers({kAna, kBo, kCy}); }), 1);
    EXPECT_EQ(untouched->included(), (QStringList{"u1", "u2", "u3"}));
    EXPECT_TRUE(untouched->locked().isEmpty());
    EXPECT_FALSE(untouched->dirty());
    EXPECT_EQ(untouched->issue(), ExpenseIssue::amount);

    // The load must not swallow the amount typed before it: the form stays dirty, and 3000 cents
    // over three people give 1000 each.
    form->setGroupMembers({kAna, kBo, kCy});
    EXPECT_TRUE(form->dirty());
    EXPECT_FALSE(form->issue().has_value());
    EXPECT_EQ(shares(*form), (QMap<QString, qint64>{{"u1", 1000}, {"u2", 1000}, {"u3", 1000}}));
}

TEST(ExpenseForm, ZeroAmountIsReportedBeforeMissingMembers) {
    const auto form = newForm();
    form->amountController().setText(QStringLiteral("0"));
    EXPECT_EQ(form->issue(), ExpenseIssue::amount);
    // Text that does not read as a number counts as 0 and so gives the same issue as a typed 0.
    form->amountController().setText(QStringLiteral("abc"));
    EXPECT_EQ(form->amountCents(), 0);
    EXPECT_EQ(form->issue(), ExpenseIssue::amount);
    // Twenty nines exceed the range of qint64 even before conversion to cents. The result is 0,
    // not a wrapped or clamped number.
    form->amountController().setText(QStringLiteral("99999999999999999999"));
    EXPECT_EQ(form->amountCents(), 0);
}

TEST(ExpenseForm, PrefilledSharesApplyWhenTheMembersArrive) {
    ExpensePrefill prefill;
    prefill.amountCents = 3000;
    // The order matters: included and locked below keep it, so it is the order of insertion and
    // not a sorted one. The 700 for the unknown ref would bring the sum to 3700 if it were
    // counted.
    prefill.shares = RefMap<qint64>{{"u2", 1000}, {"nobody", 700}, {"e:dee@example.org", 2000}};
    const auto form = newForm({}, prefill);
    EXPECT_EQ(form->issue(), ExpenseIssue::loading);
    // Prefilled shares replace the usual ticking of everyone: Ana and Cy stay out, and those named
    // are locked at their cents.
    form->setGroupMembers({kAna, kBo, kCy, kDee});
    EXPECT_EQ(form->included(), (QStringList{"u2", "nobody", "e:dee@example.org"}));
    EXPECT_EQ(form->locked(), (QStringList{"u2", "nobody", "e:dee@example.org"}));
    EXPECT_EQ(form->shareText(QStringLiteral("u2")), "10.00");
    EXPECT_EQ(form->shareText(QStringLiteral("e:dee@example.org")), "20.00");
    // The unknown ref takes no part; the two members cover the amount.
    EXPECT_EQ(shares(*form), (QMap<QString, qint64>{{"u2", 1000}, {"e:dee@example.org", 2000}}));
    EXPECT_FALSE(form->issue().has_value());
    // Pending shares are used up by the load, so a later load cannot apply them a second time.
    EXPECT_FALSE(form->pendingShares().has_value());
    EXPECT_FALSE(form->dirty());
}

TEST(ExpenseForm, IssuesComeInTheirOrder) {
    struct Case {
        const char* name;
        std::function<void(ExpenseForm&)> setUp;
        std::optional<ExpenseIssue> expected;
    };
    const QList<Participant> everyone{kAna, kBo, kCy};
    // The amount is 3000 cents wherever it is typed. Locks of 10, 10 and 11 make 3100 and are
    // over; 10, 10 and 9.99 make 2999, and with nobody unlocked to take the last cent the split is
    // short. With 12.5 locked, the other two share the remaining 1750 at 875 each.
    const Case cases[] = {
        {"no amount", [](ExpenseForm&) {}, ExpenseIssue::amount},
        {"nobody ticked",
         [](ExpenseForm& f) {
             f.amountController().setText("30");
             // A new form starts with all its members ticked, so one toggle each unticks them.
             for (const char* ref : {"u1", "u2", "u3"}) {
                 f.toggle(QString::fromLatin1(ref));
             }
         },
         ExpenseIssue::people},
        {"locked above the amount",
         [](ExpenseForm& f) {
             f.amountController().setText("30");
             f.setShare("u1", "31");
         },
         ExpenseIssue::lockedOver},
        {"everyone locked above the amount is still locked-over",
         [](ExpenseForm& f) {
             f.amountController().setText("30");
             f.setShare("u1", "10");
             f.setShare("u2", "10");
             f.setShare("u3", "11");
         },
         ExpenseIssue::lockedOver},
        {"everyone locked below the amount",
         [](ExpenseForm& f) {
             f.amountController().setText("30");
             f.setShare("u1", "10");
             f.setShare("u2", "10");
             f.setShare("u3", "9.99");
         },
         ExpenseIssue::sharesShort},
        {"one share typed, the rest shared",
         [](ExpenseForm& f) {
             f.amountController().setText("30");
             f.setShare("u1", "12.5");
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto form = newForm(everyone);
        c.setUp(*form);
        EXPECT_EQ(form->issue(), c.expected) << c.name;
        EXPECT_EQ(form->ready(), !c.expected.has_value()) << c.name;
    }

    // Being busy is no issue to report, but it still keeps the form from being ready, so the two
    // must be asked separately.
    const auto busy = newForm(everyone);
    busy->amountController().setText("30");
    busy->setBusy(true);
    EXPECT_FALSE(busy->issue().has_value());
    EXPECT_FALSE(busy->ready());
}

TEST(ExpenseForm, TypingAShareLocksItUntilUnlocked) {
    const auto form = newForm({kAna, kBo, kCy});
    form->amountController().setText("30");
    // The lock takes 1200 of 3000, and the other 1800 are split between the two unlocked members.
    form->setShare("u2", "12");
    EXPECT_EQ(shares(*form), (QMap<QString, qint64>{{"u1", 900}, {"u2", 1200}, {"u3", 900}}));
    form->setShare("u2", "");  // deleted: still locked, now 0
    EXPECT_EQ(form->locked(), QStringList{"u2"});
    EXPECT_EQ(form->shareText("u2"), "");
    EXPECT_EQ(shares(*form), (QMap<QString, qint64>{{"u1", 1500}, {"u2", 0}, {"u3", 1500}}));
    // Unlocking also drops the typed text, so u2 goes back to an equal third instead of staying at
    // 0.
    form->unlock("u2");
    EXPECT_TRUE(form->locked().isEmpty());
    EXPECT_EQ(shares(*form), (QMap<QString, qint64>{{"u1", 1000}, {"u2", 1000}, {"u3", 1000}}));

    // Toggled off and on again, a locked member comes back sharing the rest equally.
    form->setShare("u3", "20");
    // Unticking and ticking again must forget the lock, or the old 20 would return without the
    // user typing it.
    form->toggle("u3");
    EXPECT_EQ(form->shareText("u3"), "");  // excluded
    form->toggle("u3");
    EXPECT_FALSE(form->locked().contains("u3"));
    EXPECT_EQ(form->shareText("u3"), "10.00");

    // Two locks are set first, so that resetLocks is seen to clear all of them and not just the
    // last.
    form->setShare("u1", "5");
    form->setShare("u2", "5");
    form->resetLocks();
    EXPECT_TRUE(form->locked().isEmpty());
    EXPECT_TRUE(form->typedShares().isEmpty());
    EXPECT_TRUE(form->equalSplit());
}

TEST(ExpenseForm, LaterMemberLoadsMergeWithoutTickingNewPeople) {
    const auto form = newForm({kAna, kBo});
    // A load that changes nothing stays silent, so repeated refreshes do not notify listeners for
    // nothing.
    EXPECT_EQ(countChanges(*form, [&] { form->setGroupMembers({kAna, kBo}); }), 0);
    // The new order is taken over and Cy is listed but not ticked. Ticking newcomers here would
    // change a split the user has already seen.
    EXPECT_EQ(countChanges(*form, [&] { form->setGroupMembers({kAna, kCy, kBo}); }), 1);
    EXPECT_EQ(form->members(), (QList<Participant>{kAna, kCy, kBo}));
    EXPECT_EQ(form->included(), (QStringList{"u1", "u2"}));
    // Bo left the group: still listed, still included.
    form->setGroupMembers({kAna, kCy});
    EXPECT_EQ(form->members(), (QList<Participant>{kAna, kCy, kBo}));
    // Member loads after the first do not count as the user's edits, even when the list itself
    // changes.
    EXPECT_FALSE(form->dirty());
}

TEST(ExpenseForm, AddedMembersStartIncluded) {
    const auto form = newForm({kAna, kBo, kCy});
    // Sets up the contrast below: when the refreshed list lacks someone, being ticked decides
    // whether that person stays.
    form->toggle("u3");  // Cy unticked
    const Participant sam = member(QStringLiteral("u9"), QStringLiteral("Sam"));
    // The refreshed list lacks Bo (included, so kept) and Cy (not included, so dropped).
    form->addedMembers({kAna, sam, kDee});
    EXPECT_EQ(form->members(), (QList<Participant>{kAna, sam, kDee, kBo}));
    EXPECT_EQ(form->included(), (QStringList{"u1", "u2", "u9", "e:dee@example.org"}));
    EXPECT_TRUE(form->touched());
}

TEST(ExpenseForm, DirtyFollowsTheSnapshotOnly) {
    const auto form = newForm({kAna, kBo});
    // These run one after another on the same form, so their combined effect has to leave it clean
    // too. They cover view state, a busy spell with an error text, the caret and a later member
    // load.
    const std::function<void(ExpenseForm&)> neutral[] = {
        [](ExpenseForm& f) { f.setSplitOpen(true); },
        [](ExpenseForm& f) { f.setBusy(true, QStringLiteral("failed")); },
        [](ExpenseForm& f) { f.setBusy(false); },
        [](ExpenseForm& f) { f.amountController().setSelection(0, 0); },
        [](ExpenseForm& f) {
            f.setGroupMembers({kAna, kBo, kCy});
        },
    };
    for (const auto& action : neutral) {
        action(*form);
        EXPECT_FALSE(form->dirty());
    }
    const std::function<void(ExpenseForm&)> changing[] = {
        [](ExpenseForm& f) { f.setReceipt(someReceipt()); },
        [](ExpenseForm& f) { f.setDay(QStringLiteral("2026-02-01")); },
        [](ExpenseForm& f) { f.setCategory(QStringLiteral("food")); },
        [](ExpenseForm& f) { f.addressController().setText(QStringLiteral("Main St")); },
        [](ExpenseForm& f) { f.toggle(QStringLiteral("u2")); },
        [](ExpenseForm& f) { f.setPayer(QStringLiteral("u2")); },
    };
    for (const auto& action : changing) {
        // Every change gets a form of its own; on a shared one the first change would hide a later
        // one that fails to count.
        const auto fresh = newForm({kAna, kBo});
        action(*fresh);
        EXPECT_TRUE(fresh->dirty());
    }

    // Setting and clearing the receipt, typing and deleting an amount: back to clean.
    form->setReceipt(someReceipt());
    form->setReceipt(nullptr);
    form->amountController().setText(QStringLiteral("4"));
    form->amountController().setText(QString());
    EXPECT_FALSE(form->dirty());
    EXPECT_TRUE(form->touched());

    // A receipt handed over right after construction is not in the first snapshot.
    const auto scanned = newForm({kAna});
    scanned->setReceipt(someReceipt());
    EXPECT_TRUE(scanned->dirty());
}

TEST(ExpenseForm, DescriptionNoteAndCaretChangesNotifyWithoutTouching) {
    const auto form = newForm({kAna});
    EXPECT_EQ(countChanges(*form, [&] { form->descriptionController().setText("Lunch"); }), 1);
    EXPECT_EQ(countChanges(*form, [&] { form->noteController().setText("ab"); }), 1);
    // Moving the caret in the note notifies, whereas the same move in the amount field, a few
    // lines down, does not. The text "ab" has to be set first to give the selection something to
    // cover.
    EXPECT_EQ(countChanges(*form, [&] { form->noteController().setSelection(0, 1); }), 1);
    EXPECT_EQ(countChanges(*form, [&] { form->amountController().setSelection(0, 0); }), 0);
    // Description and note edits notify without marking the form touched; typing an amount does
    // both.
    EXPECT_FALSE(form->touched());
    EXPECT_EQ(countChanges(*form, [&] { form->amountController().setText("5"); }), 1);
    EXPECT_TRUE(form->touched());
}

TEST(ExpenseForm, DraftsAreForNewGroupExpensesOnly) {
    const auto fresh = newForm({kAna, kBo});
    fresh->amountController().setText("12");
    fresh->setShare("u2", "5");
    // A draft keeps the texts as typed, "12" and "5", not cents, so restoring it shows what the
    // user left.
    const auto draft = fresh->toDraft();
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->groupId, "g1");
    EXPECT_EQ(draft->amount, "12");
    EXPECT_EQ(draft->included, (QStringList{"u1", "u2"}));
    EXPECT_EQ(draft->locked, QStringList{"u2"});
    EXPECT_EQ(draft->typedShares, (RefMap<QString>{{"u2", "5"}}));

    // Neither a queued expense nor a stored one gives a draft, as both already exist elsewhere
    // under an id.
    EXPECT_FALSE(newForm({}, {}, QStringLiteral("c1"))->toDraft().has_value());
    EXPECT_FALSE(editForm(stored(900, {{"u1", "Ana", 900}}))->toDraft().has_value());
}

TEST(ExpenseForm, RestoringADraftAfterTheMembersDropsFormerMembers) {
    // The person "gone" appears in included, locked and typedShares, so leaving out the filter for
    // one of the three lists shows up below.
    GroupExpenseDraft draft{.groupId = "g1",
                            .amount = "40",
                            .description = "Boat",
                            .note = "",
                            .category = "entertainment",
                            .day = "2026-02-28",
                            .currency = "USD",
                            .payerId = "u2",
                            .included = {"u1", "u2", "gone"},
                            .locked = {"u2", "gone"},
                            .typedShares = RefMap<QString>{{"u2", "30"}, {"gone", "5"}}};
    const auto form = newForm({kAna, kBo, kCy});
    // Members are already known, so refs that are not among them are dropped at once. Of 4000
    // cents u2 is locked at 3000, which leaves 1000 for u1; Cy is a member but not in the draft
    // and gets nothing.
    form->restore(draft);
    EXPECT_EQ(form->included(), (QStringList{"u1", "u2"}));
    EXPECT_EQ(form->locked(), QStringList{"u2"});
    EXPECT_EQ(form->typedShares(), (RefMap<QString>{{"u2", "30"}}));
    EXPECT_EQ(form->currency(), "USD");
    EXPECT_EQ(form->payerId(), "u2");
    EXPECT_EQ(shares(*form), (QMap<QString, qint64>{{"u1", 1000}, {"u2", 3000}}));
    // A restored draft is unsaved work: the snapshot stays that of the empty form, so leaving
    // again is noticed.
    EXPECT_TRUE(form->touched());
    EXPECT_TRUE(form->dirty());
}

// A draft continued before the members arrive keeps who pays: the first load includes the
// draft's people that are members, not everyone.
TEST(ExpenseForm, RestoringADraftBeforeTheMembersKeepsItsPeople) {
    // Has the same people as the draft above except for a lock on "gone", but is restored while
    // the member list is still empty.
    GroupExpenseDraft draft{.groupId = "g1",
                            .amount = "40",
                            .description = "",
                            .note = "",
                            .category = "general",
                            .day = kToday,
                            .currency = "EUR",
                            .payerId = "u1",
                            .included = {"u1", "u2", "gone"},
                            .locked = {"u2"},
                            .typedShares = RefMap<QString>{{"u2", "30"}}};
    const auto form = newForm();
    form->restore(draft);
    // Before the load there is nothing to check refs against, so "gone" is kept for now. Filtering
    // here would drop everybody.
    EXPECT_EQ(form->included(), (QStringList{"u1", "u2", "gone"}));
    // The filter runs now. Cy stays unticked, although a first load without a restored draft would
    // have ticked him.
    form->setGroupMembers({kAna, kBo, kCy});
    EXPECT_EQ(form->included(), (QStringList{"u1", "u2"}));
    EXPECT_EQ(form->locked(), QStringList{"u2"});
    EXPECT_EQ(shares(*form), (QMap<QString, qint64>{{"u1", 1000}, {"u2", 3000}}));
    EXPECT_FALSE(form->issue().has_value());
    EXPECT_TRUE(form->dirty());
}

TEST(ExpenseForm, EditStartsFromTheStoredShares) {
    struct Case {
        const char* name;
        qint64 amount;
        QList<Line> lines;
        QStringList locked;
        bool splitOpen;
    };
    // Locks are inferred from the stored cents. 334, 333, 333 is what an equal split of 1000
    // gives, so nothing is locked. With 500, 250, 250 the last two are an equal split of the
    // remaining 500, so u1 alone is locked. 500 and 300 miss 1000 and fit no such pattern, so both
    // are locked.
    const Case cases[] = {
        {"equal split", 1000, {{"u1", "Ana", 334}, {"u2", "Bo", 333}, {"u3", "Cy", 333}}, {}, false},
        {"one typed share", 1000, {{"u1", "Ana", 500}, {"u2", "Bo", 250}, {"u3", "Cy", 250}}, {"u1"}, true},
        {"shares that do not add up", 1000, {{"u1", "Ana", 500}, {"u2", "Bo", 300}}, {"u1", "u2"}, true},
    };
    for (const Case& c : cases) {
        const auto form = editForm(stored(c.amount, c.lines));
        EXPECT_EQ(form->locked(), c.locked) << c.name;
        EXPECT_EQ(form->splitOpen(), c.splitOpen) << c.name;
        EXPECT_TRUE(form->membersLoaded());
        EXPECT_FALSE(form->dirty()) << c.name;
        // Holds for the third case too, where 800 of 1000 are covered: stored shares are not
        // checked while the pricing is untouched.
        EXPECT_FALSE(form->issue().has_value()) << c.name;
    }
}

TEST(ExpenseForm, EditShowsStoredSharesUntilThePricingChanges) {
    const auto form =
        editForm(stored(1000, {{"u1", "Ana", 500}, {"u2", "Bo", 167}, {"u3", "Cy", 167}, {"", "Sam", 166}}));
    // The unmatched name-only line joins the members.
    EXPECT_EQ(form->members().last().ref, "n:3:Sam");
    EXPECT_EQ(form->included(), (QStringList{"u1", "u2", "u3", "n:3:Sam"}));
    EXPECT_EQ(form->amountController().text(), "10.00");
    EXPECT_EQ(form->day(), "2026-02-20");
    EXPECT_EQ(form->locked(), QStringList{"u1"});
    // The stored cents are shown as they are. Besides u1 at 500 they are 167, 167 and 166, an
    // equal split of the other 500, which is why u1 is the only lock.
    EXPECT_EQ(form->shareText("u2"), "1.67");
    EXPECT_EQ(form->shareText("n:3:Sam"), "1.66");
    EXPECT_TRUE(form->pristineCustom());

    // Changing the amount ends the use of the stored cents as they stand. 1600 less the locked 500
    // leaves 1100, or 366 each for three people with 2 cents over; those go to u2 and u3, whose
    // stored 167 is above Sam's 166.
    form->amountController().setText("16");
    EXPECT_FALSE(form->pristineEdit());
    EXPECT_EQ(form->shareText("u1"), "5.00");  // locked: as typed
    // The rest is shared by the others; the extra cent goes to the largest stored share.
    EXPECT_EQ(shares(*form),
              (QMap<QString, qint64>{{"u1", 500}, {"u2", 367}, {"u3", 367}, {"n:3:Sam", 366}}));
    EXPECT_EQ(form->shareText("n:3:Sam"), "3.66");
    EXPECT_TRUE(form->reprice());
    const auto value = form->repriceValue();
    ASSERT_TRUE(std::holds_alternative<GroupReprice>(value));
    EXPECT_EQ(std::get<GroupReprice>(value).amountCents, 1600);
    // The reprice carries the very split the form shows, so what is sent cannot differ from what
    // was seen.
    EXPECT_EQ(std::get<GroupReprice>(value).splits, form->splits());
}

TEST(ExpenseForm, EditingOnlyTheDescriptionNeedsNoBalancedShares) {
    // The stored shares make 800 of 1000 on purpose. As soon as the pricing took part, this form
    // would have an issue.
    const auto form = editForm(stored(1000, {{"u1", "Ana", 500}, {"u2", "Bo", 300}}));
    form->descriptionController().setText("Lunch");
    form->setDay("2026-02-21");
    EXPECT_FALSE(form->issue().has_value());
    EXPECT_TRUE(form->ready());
    EXPECT_FALSE(form->reprice());
    // With NoReprice the update leaves the money fields out, so the uneven shares stay as stored.
    EXPECT_TRUE(std::holds_alternative<NoReprice>(form->repriceValue()));
}

TEST(ExpenseForm, SomeoneElsesGroupExpenseKeepsItsPricing) {
    // An equal split in someone else's expense. What closes the pricing is createdByYou being
    // false, not the payer.
    EditingExpense editing = stored(900, {{"u1", "Ana", 300}, {"u2", "Bo", 300}, {"u3", "Cy", 300}});
    editing.createdByYou = false;
    editing.paidById = "u2";
    const auto form = editForm(editing);
    EXPECT_FALSE(form->pricingEditable());
    // A typed 0 is normally an amount issue. Here the amount is not going to be sent, so it
    // neither blocks the form nor causes a reprice.
    form->amountController().setText("0");
    EXPECT_FALSE(form->reprice());
    EXPECT_FALSE(form->issue().has_value());
    EXPECT_FALSE(form->splitOpen());
}

TEST(ExpenseForm, OneToOneEditChecksTheAmountOnly) {
    // The empty member list is deliberate: a one-to-one edit does not wait for a group load and
    // reports no loading or people issue.
    const auto form = editForm(direct("u1"), {});
    EXPECT_TRUE(form->directEditable());
    EXPECT_TRUE(form->pricingEditable());
    EXPECT_FALSE(form->issue().has_value());
    form->amountController().setText("");
    EXPECT_EQ(form->issue(), ExpenseIssue::amount);
    form->amountController().setText("25");
    EXPECT_FALSE(form->issue().has_value());

    // Without a name for the friend the party is still listed, with "?" in its place, so there are
    // two people to choose from.
    EditingExpense nameless = direct("u1");
    nameless.friendName.reset();
    EXPECT_EQ(editForm(nameless, {})->directParties().last(), (DirectParty{"f1", "?"}));
}

TEST(ExpenseForm, YouGivePicksThePayerAmongTheTwoParties) {
    struct Case {
        const char* name;
        QString payer;
        QString myId;
        QList<DirectParty> parties;
        QString whenGiving;
        QString whenGetting;
    };
    // The stored payer comes first, the other party second. The user appears as "Ana" when the
    // name comes from the stored payer and as "You" when it is filled in from youLabel. In the
    // last row u9 is neither party, so both choices leave u1 as the payer.
    const Case cases[] = {
        {"the user paid", "u1", "u1", {{"u1", "Ana"}, {"f1", "Fay"}}, "u1", "f1"},
        // The friend paid: the user is the other party, so either side can be picked.
        {"the friend paid", "f1", "u1", {{"f1", "Fay"}, {"u1", "You"}}, "u1", "f1"},
        {"no party is the user", "u1", "u9", {{"u1", "Ana"}, {"f1", "Fay"}}, "u1", "u1"},
    };
    for (const Case& c : cases) {
        const auto form = editForm(direct(c.payer), {}, c.myId);
        EXPECT_EQ(form->directParties(), c.parties) << c.name;
        // Giving makes the user the payer and getting makes it the other party. Both are set on
        // the same form in turn, so the second also shows that the choice can be reversed.
        form->setYouGive(true);
        EXPECT_EQ(form->payerId(), c.whenGiving) << c.name;
        form->setYouGive(false);
        EXPECT_EQ(form->payerId(), c.whenGetting) << c.name;
    }
}

// The reprice of a one-to-one edit names both people, never the friend twice.
TEST(ExpenseForm, OneToOneRepriceNamesTheOtherParty) {
    const auto friendPaid = editForm(direct("f1"), {});
    // A changed amount is needed for a reprice to be produced. The fields are amount, currency,
    // payer and the other person, and here the friend stays the payer.
    friendPaid->amountController().setText("30");
    EXPECT_EQ(friendPaid->repriceValue(), Reprice(DirectReprice{3000, "EUR", "f1", "u1"}));
    // Switching the payer swaps the two ids; replacing just the payer would name u1 twice.
    friendPaid->setYouGive(true);
    EXPECT_EQ(friendPaid->repriceValue(), Reprice(DirectReprice{3000, "EUR", "u1", "f1"}));

    const auto mine = editForm(direct("u1"), {});
    // The currency alone is enough for a reprice, and the amount is sent along unchanged at 2000.
    mine->setCurrency("USD");
    EXPECT_EQ(mine->repriceValue(), Reprice(DirectReprice{2000, "USD", "u1", "f1"}));
}

// The form keeps what a split reads (who is checked, the locks, the typed cents) between changes:
// after every kind of change its split must equal one computed afresh from what it holds now.
TEST(ExpenseForm, EveryChangeReachesTheNextSplit) {
    const Participant sam = member(QStringLiteral("u9"), QStringLiteral("Sam"));
    // Computes the expected split from public state alone, so anything the form remembers
    // internally and fails to update shows as a difference. People are taken in member order, not
    // in the order they were ticked, because the result is compared as a list.
    const auto fresh = [](const ExpenseForm& form) {
        const QSet<QString> included(form.included().begin(), form.included().end());
        QList<Participant> checked;
        for (const Participant& m : form.members()) {
            if (included.contains(m.ref)) {
                checked.append(m);
            }
        }
        QHash<QString, QString> typed;
        for (const auto& [ref, text] : form.typedShares()) {
            typed.insert(ref, text);
        }
        // Stored cents are passed only if there are some. A new expense has none and passes no
        // value at all instead of an empty map.
        std::optional<QHash<QString, qint64>> previous;
        if (!form.storedCents().isEmpty()) {
            previous.emplace();
            for (const auto& [ref, cents] : form.storedCents()) {
                previous->insert(ref, cents);
            }
        }
        return core::computeSplits(
            checked, form.amountCents(), typed, previous, [](const Participant& p) { return p.ref; },
            QSet<QString>(form.locked().begin(), form.locked().end()));
    };
    struct Step {
        const char* name;
        std::function<void(ExpenseForm&)> change;
    };
    // The steps build on one another, so their order matters. Sam must be added before a share can
    // be typed for u9, and the later load lacks him yet keeps him because he is ticked. Retyping a
    // share that is already locked changes its cents but not the set of locks, so it catches a
    // form that refreshes on new locks alone.
    const QList<Step> steps{
        {"amount", [](ExpenseForm& f) { f.amountController().setText("31"); }},
        {"a share typed", [](ExpenseForm& f) { f.setShare("u2", "12"); }},
        {"the same share retyped", [](ExpenseForm& f) { f.setShare("u2", "7,5"); }},
        {"a share emptied", [](ExpenseForm& f) { f.setShare("u2", ""); }},
        {"another share", [](ExpenseForm& f) { f.setShare("u3", "4"); }},
        {"a locked member unticked", [](ExpenseForm& f) { f.toggle("u3"); }},
        {"ticked again", [](ExpenseForm& f) { f.toggle("u3"); }},
        {"unlocked", [](ExpenseForm& f) { f.unlock("u2"); }},
        {"a person added",
         [&](ExpenseForm& f) {
             f.addedMembers({kAna, kBo, kCy, sam});
         }},
        {"a later member load",
         [](ExpenseForm& f) {
             f.setGroupMembers({kAna, kBo, kCy, kDee});
         }},
        {"a share for the new person", [](ExpenseForm& f) { f.setShare("u9", "1"); }},
        {"locks reset", [](ExpenseForm& f) { f.resetLocks(); }},
        {"a draft restored",
         [](ExpenseForm& f) {
             f.restore(
                 GroupExpenseDraft{"g1",
                                   "20",
                                   "",
                                   "",
                                   "general",
                                   kToday,
                                   "EUR",
                                   "u1",
                                   {"u1", "u2"},
                                   {"u2"},
                                   withEntry(RefMap<QString>(), QStringLiteral("u2"), QStringLiteral("3"))});
         }},
    };
    const auto check = [&](ExpenseForm& form) {
        // Comparing after each step, not just at the end, names the change that was missed and
        // keeps a later one from covering it up.
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // Read before the change, so that whatever the form keeps is in place when it changes.
            (void)form.splits();
            step.change(form);
            EXPECT_EQ(form.splits(), fresh(form));
        }
    };
    {
        SCOPED_TRACE("new expense");
        // With no stored cents, the split rests on the amount, the ticks and the typed shares.
        const auto form = newForm({kAna, kBo, kCy});
        check(*form);
    }
    {
        SCOPED_TRACE("edit of uneven stored shares");
        const auto form = editForm(stored(1000, {{"u1", "Ana", 500}, {"u2", "Bo", 250}, {"u3", "Cy", 250}}));
        // Guards the purpose of this run: without stored cents it would take the same path as the
        // new expense. The shares 500, 250 and 250 also start the steps with u1 locked.
        ASSERT_FALSE(form->storedCents().isEmpty());
        check(*form);
    }
}

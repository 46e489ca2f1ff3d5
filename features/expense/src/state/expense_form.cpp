/*
 * Holds the values of an expense being entered or edited and derives from them the shares, the
 * reason it cannot be saved yet and the price change to send. create and edit fill a form and
 * finish with listen, which connects the texts and takes the snapshot that dirty compares against.
 * The mutators change fields and emit changed, and those that alter the money also set touched_,
 * on which an edit's repricing depends. Members, included people, locks and typed shares feed
 * cached lookups, so they are replaced through the private setters that drop the matching cache.
 */
#include "features/expense/src/state/expense_form.h"

#include <QHash>
#include <algorithm>
#include <atomic>

#include "core/src/format/amount_input.h"
#include "core/src/format/money_format.h"
#include "core/src/rules/splits.h"
#include "core/src/time/zone_rules.h"
#include "features/expense/src/state/text_controller.h"
#include "features/people/public/friend_view.h"

namespace tobrix::expense {

namespace {

// Appends ref unless the list has it already.
void appendOnce(QStringList& list, const QString& ref) {
    if (!list.contains(ref)) {
        list.append(ref);
    }
}

QStringList uniqueRefs(const QStringList& refs) {
    QStringList out;
    for (const QString& ref : refs) {
        appendOnce(out, ref);
    }
    return out;
}

// Keeps the order of refs, not that of the set, and drops repeats.
QStringList refsIn(const QStringList& refs, const QSet<QString>& allowed) {
    QStringList out;
    for (const QString& ref : refs) {
        if (allowed.contains(ref)) {
            appendOnce(out, ref);
        }
    }
    return out;
}

QSet<QString> refSet(const QList<Participant>& members) {
    QSet<QString> refs;
    for (const Participant& member : members) {
        refs.insert(member.ref);
    }
    return refs;
}

// Takes its own copy to sort, so the caller's order stays as it is.
QString sortedJoined(QStringList refs) {
    std::sort(refs.begin(), refs.end());
    return refs.join(QLatin1Char(','));
}

const QString& refOf(const Participant& participant) {
    return participant.ref;
}

// Each form takes the next number in its constructor, so two forms in one run get different keys.
std::atomic<quint64> nextChipsKey{1};

}  // namespace

QString toString(ExpenseIssue issue) {
    switch (issue) {
        case ExpenseIssue::amount:
            return QStringLiteral("amount");
        case ExpenseIssue::loading:
            return QStringLiteral("loading");
        case ExpenseIssue::people:
            return QStringLiteral("people");
        case ExpenseIssue::lockedOver:
            return QStringLiteral("lockedOver");
        case ExpenseIssue::sharesShort:
            return QStringLiteral("sharesShort");
        case ExpenseIssue::sharesOver:
            return QStringLiteral("sharesOver");
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn about an issue without a name.
    return {};
}

ExpenseForm::ExpenseForm()
    : amount_(new TextController(QString(), this)),
      description_(new TextController(QString(), this)),
      note_(new TextController(QString(), this)),
      address_(new TextController(QString(), this)),
      chipsKey_(nextChipsKey.fetch_add(1)) {}

ExpenseForm::~ExpenseForm() = default;

std::unique_ptr<ExpenseForm> ExpenseForm::create(CreateArgs args) {
    std::unique_ptr<ExpenseForm> form(new ExpenseForm());
    ExpenseForm& f = *form;
    f.myId_ = args.myId;
    f.groupId_ = args.groupId;
    f.currency_ = args.currency;
    f.today_ = args.today;
    f.languageCode_ = args.languageCode;
    f.queuedId_ = args.queuedId;
    f.createdByMe_ = true;

    const ExpensePrefill prefill = args.prefill.value_or(ExpensePrefill{});
    // An amount under one cent leaves the field empty, since issue() would refuse it anyway.
    if (prefill.amountCents && *prefill.amountCents >= 1) {
        f.amount_->setText(core::formatAmountInput(
            *prefill.amountCents, prefill.currency.value_or(args.currency), f.languageCode_));
    }
    f.description_->setText(prefill.description.value_or(QString()));
    f.note_->setText(prefill.note.value_or(QString()));
    f.category_ = prefill.category.value_or(QStringLiteral("general"));
    f.day_ = prefill.day.value_or(f.today_);
    f.payerId_ = prefill.paidById.value_or(f.myId_);
    // Must come before setGroupMembers, which writes the prefilled shares as text in currency_.
    if (prefill.currency) {
        f.currency_ = *prefill.currency;
    }
    f.pendingShares_ = prefill.shares;
    // With no members yet, membersLoaded_ stays false and pendingShares_ waits for the first
    // setGroupMembers call. With members, this runs before listen(), so the first snapshot already
    // holds them.
    if (!args.members.isEmpty()) {
        f.setGroupMembers(args.members);
    }
    f.listen();
    return form;
}

std::unique_ptr<ExpenseForm> ExpenseForm::edit(EditArgs args) {
    std::unique_ptr<ExpenseForm> form(new ExpenseForm());
    ExpenseForm& f = *form;
    const EditingExpense& editing = args.editing;
    f.myId_ = args.myId;
    f.today_ = args.today;
    f.languageCode_ = args.languageCode;
    f.editing_ = editing;
    f.groupId_ = editing.groupId;
    f.createdByMe_ = editing.createdByYou;

    if (editing.friendId) {
        // The parties are the payer and the other person. When the friend paid, the other
        // person is the user: naming the friend twice would leave the user out of the expense.
        f.directParties_.append(DirectParty{editing.paidById, editing.paidByName});
        if (*editing.friendId != editing.paidById) {
            f.directParties_.append(
                DirectParty{*editing.friendId, editing.friendName.value_or(QStringLiteral("?"))});
        } else {
            f.directParties_.append(DirectParty{args.myId, args.youLabel});
        }
    }

    // Set before the amount and the share loop below, as formatCents reads currency_.
    f.currency_ = editing.currency;
    f.amount_->setText(core::formatAmountInput(editing.amountCents, f.currency_, f.languageCode_));
    f.description_->setText(args.realDescription ? args.realDescription(editing.description, editing.category)
                                                 : editing.description);
    f.note_->setText(editing.note.value_or(QString()));
    f.address_->setText(editing.address.value_or(QString()));
    f.category_ = editing.category;
    const core::ZoneRules& zone = args.zone ? *args.zone : core::ZoneRules::system();
    f.day_ = people::localDayOf(core::DateValue(editing.occurredAt), core::SystemClock::instance(), zone);
    f.payerId_ = editing.paidById;

    const QList<StoredShare> stored = storedShares(editing.splits, args.members);
    QList<Participant> storedPeople;
    QStringList storedRefs;
    QList<core::SplitEntry> entries;
    // Each stored share is kept three ways: as text for the untouched edit to show, as cents for
    // later splits, and as an entry from which the locks are inferred.
    for (const StoredShare& share : stored) {
        storedPeople.append(share.participant);
        storedRefs.append(share.participant.ref);
        entries.append(core::SplitEntry{share.participant.ref, share.amountCents});
        f.setTypedShares(withEntry(f.typedShares_, share.participant.ref, f.formatCents(share.amountCents)));
        f.storedCents_ = withEntry(f.storedCents_, share.participant.ref, share.amountCents);
    }
    // Without stored shares previousCents_ stays unset instead of holding an empty table.
    if (!f.storedCents_.isEmpty()) {
        QHash<QString, qint64> previous;
        for (const auto& [ref, value] : f.storedCents_) {
            previous.insert(ref, value);
        }
        f.previousCents_ = std::move(previous);
    }
    f.setMembers(mergeMembers(args.members, storedPeople));
    f.membersLoaded_ = true;
    f.setIncluded(uniqueRefs(storedRefs));
    f.setLocked(uniqueRefs(core::inferSplitLocks(entries, editing.amountCents)));
    // pristineCustom reads the members, the included people and the locks, so all three must be
    // set by now. The editor starts open only for the user's own group expense in which someone
    // included has a locked share.
    f.splitOpen_ = f.createdByMe_ && f.groupId_ && f.pristineCustom();
    f.listen();
    return form;
}

QString ExpenseForm::formatCents(qint64 cents) const {
    return core::formatAmountInput(cents, currency_, languageCode_);
}

// Builds the set on first use after setLocked. The reference points into the cache, so do not hold
// it across a call that changes the locks.
const QSet<QString>& ExpenseForm::lockedSet() const {
    if (!lockedSet_) {
        lockedSet_ = QSet<QString>(locked_.cbegin(), locked_.cend());
    }
    return *lockedSet_;
}

void ExpenseForm::setMembers(QList<Participant> members) {
    members_ = std::move(members);
    checked_.reset();
}

void ExpenseForm::setIncluded(QStringList refs) {
    included_ = std::move(refs);
    checked_.reset();
}

void ExpenseForm::setLocked(QStringList refs) {
    locked_ = std::move(refs);
    lockedSet_.reset();
}

// Reads all typed texts once and keeps the result until setTypedShares; setShare updates a single
// entry in place.
const core::TypedCents& ExpenseForm::typedCents() const {
    if (!typedCents_) {
        core::TypedCents cents;
        cents.reserve(static_cast<qsizetype>(typedShares_.size()));
        for (const auto& [ref, text] : typedShares_) {
            cents.insert(ref, core::typedShareCents(text));
        }
        typedCents_ = std::move(cents);
    }
    return *typedCents_;
}

void ExpenseForm::setTypedShares(RefMap<QString> typed) {
    typedShares_ = std::move(typed);
    typedCents_.reset();
}

// The texts are filled before these connections exist, so filling them neither emits changed nor
// sets touched_. The snapshot comes last because it is the state that dirty() measures from.
void ExpenseForm::listen() {
    listening_ = true;
    lastAmountText_ = amount_->text();
    connect(amount_, &TextController::changed, this, &ExpenseForm::amountChanged);
    connect(description_, &TextController::changed, this, &ExpenseForm::changed);
    connect(note_, &TextController::changed, this, &ExpenseForm::changed);
    connect(address_, &TextController::changed, this, &ExpenseForm::changed);
    initial_ = snapshot();
}

void ExpenseForm::amountChanged() {
    // A change of the caret alone is no change of the amount.
    if (amount_->text() == lastAmountText_) {
        return;
    }
    lastAmountText_ = amount_->text();
    touched_ = true;
    Q_EMIT changed();
}

// Lists are sorted because their order has no meaning to the user: with a, b and c included,
// taking b out and putting it back gives a, c, b, which must still equal the start. Of the receipt
// only its presence counts, so swapping one image for another does not change the snapshot.
QString ExpenseForm::snapshot() const {
    QString typed;
    QList<std::pair<QString, QString>> entries(typedShares_.begin(), typedShares_.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [ref, text] : entries) {
        typed += ref + QLatin1Char('=') + text;
    }
    const QStringList parts{amount_->text(),
                            description_->text(),
                            note_->text(),
                            address_->text(),
                            currency_,
                            category_,
                            day_,
                            payerId_,
                            sortedJoined(included_),
                            sortedJoined(locked_),
                            typed,
                            receipt_ ? QStringLiteral("receipt") : QString()};
    return parts.join(QChar(u'\0'));
}

// ---- derived values ----

qint64 ExpenseForm::amountCents() const {
    // Text that does not parse counts as 0, which issue() reports as a missing amount.
    return core::parseAmountToCents(amount_->text()).value_or(0);
}

QList<Participant> ExpenseForm::checkedList() const {
    // Kept until the members or who is included change: the sheet asks for it several times per
    // keystroke, and among hundreds of members building it was most of the cost of a split.
    if (!checked_) {
        const QSet<QString> included(included_.cbegin(), included_.cend());
        QList<Participant> checked;
        checked.reserve(included.size());
        // The result follows the order of members_, not the order of ticking, and an included ref
        // without a member is left out.
        for (const Participant& member : members_) {
            if (included.contains(member.ref)) {
                checked.append(member);
            }
        }
        checked_ = std::move(checked);
    }
    return *checked_;
}

QList<Participant> ExpenseForm::payers() const {
    QList<Participant> out;
    for (const Participant& member : members_) {
        if (member.userId) {
            out.append(member);
        }
    }
    return out;
}

// The inputs are cached but the result is not, so each call computes the whole split again; keep
// the list if you need it more than once.
QList<ParticipantShare> ExpenseForm::splits() const {
    return core::computeSplits(checkedList(), amountCents(), typedCents(), previousCents_, refOf,
                               lockedSet());
}

qint64 ExpenseForm::splitSum() const {
    qint64 sum = 0;
    for (const ParticipantShare& share : splits()) {
        // Saturating, so huge shares stop at the limit of the type instead of wrapping round to a
        // sum that looks too small.
        sum = core::detail::saturatingAdd(sum, share.cents);
    }
    return sum;
}

// Only locks of included people count; one left on somebody outside the split does not make it
// unequal.
bool ExpenseForm::equalSplit() const {
    const QSet<QString>& locks = lockedSet();
    for (const Participant& member : checkedList()) {
        if (locks.contains(member.ref)) {
            return false;
        }
    }
    return true;
}

// No mutator clears touched_. Changing the amount from 12.00 to 13.00 and back makes dirty() false
// again, but the edit is no longer pristine.
bool ExpenseForm::pristineEdit() const {
    return editing_.has_value() && !touched_;
}

bool ExpenseForm::pristineCustom() const {
    return pristineEdit() && !equalSplit();
}

// An expense outside a group can be repriced only when both parties are known, since repriceValue
// has to name a counterpart.
bool ExpenseForm::directEditable() const {
    return !groupId_ && directParties_.size() == 2 && createdByMe_;
}

bool ExpenseForm::pricingEditable() const {
    if (!editing_) {
        return true;
    }
    return groupId_ ? createdByMe_ : directEditable();
}

// Unlike pricingEditable, which tells whether the money may change, this tells whether an edit has
// changed it. A new expense is no reprice.
bool ExpenseForm::reprice() const {
    if (!editing_) {
        return false;
    }
    return touched_ && createdByMe_ && (groupId_.has_value() || directEditable());
}

// With an amount of 1000 cents and locked shares of 600 and 500, the locks take 1100 and the
// result is true. An empty list gives false, as there is nobody to hold a lock.
bool ExpenseForm::overByLocked() const {
    const QList<Participant> checked = checkedList();
    if (checked.isEmpty()) {
        return false;
    }
    return amountCents() < core::lockedTotal(checked, typedCents(), refOf, lockedSet());
}

// The first problem found wins, so the order matters. An edit that leaves the money alone passes
// at once, even if its stored shares would not add up.
std::optional<ExpenseIssue> ExpenseForm::issue() const {
    if (editing_ && !reprice()) {
        return std::nullopt;
    }
    const qint64 amount = amountCents();
    if (amount < 1) {
        return ExpenseIssue::amount;
    }
    // An edited expense between two people has no share list to check, so a valid amount is enough
    // for it.
    if (!editing_ || groupId_) {
        if (!membersLoaded_) {
            return ExpenseIssue::loading;
        }
        if (checkedList().isEmpty()) {
            return ExpenseIssue::people;
        }
        // Asked before the sums are compared, so that shares over the amount because of the locks
        // get the more exact reason.
        if (overByLocked()) {
            return ExpenseIssue::lockedOver;
        }
        // If the shares add up to 700 against an amount of 1000, the result is sharesShort; at
        // 1200 it is sharesOver.
        const qint64 sum = splitSum();
        if (sum < amount) {
            return ExpenseIssue::sharesShort;
        }
        if (sum > amount) {
            return ExpenseIssue::sharesOver;
        }
    }
    return std::nullopt;
}

bool ExpenseForm::ready() const {
    return !issue() && !busy_;
}

// Until listen() has taken the first snapshot there is nothing to compare with, and the form
// counts as unchanged.
bool ExpenseForm::dirty() const {
    return initial_ && snapshot() != *initial_;
}

// Works out the texts of everybody to return one; a caller that fills a whole list should call
// shareTexts() once.
QString ExpenseForm::shareText(const QString& ref) const {
    return shareTexts().value(ref);
}

QHash<QString, QString> ExpenseForm::shareTexts() const {
    QHash<QString, QString> texts;
    if (pristineEdit()) {
        // An untouched edit shows the shares as they were stored.
        for (const auto& [ref, text] : typedShares_) {
            texts.insert(ref, text);
        }
        return texts;
    }
    const QSet<QString>& locks = lockedSet();
    for (const ParticipantShare& share : splits()) {
        // Computed shares are written afresh from their cents. Doing that to a locked share would
        // rewrite a half-typed "5," under the user's hands.
        if (!locks.contains(share.member.ref)) {
            texts.insert(share.member.ref, formatCents(share.cents));
        }
    }
    // A locked share shows what was typed, as it was typed.
    for (const QString& ref : locked_) {
        if (const QString* typed = typedShares_.find(ref)) {
            texts.insert(ref, *typed);
        }
    }
    return texts;
}

Reprice ExpenseForm::repriceValue() const {
    if (!reprice()) {
        return NoReprice{};
    }
    if (!groupId_) {
        QString counterpart;
        bool found = false;
        // The counterpart is the first party that is not the payer: with parties A and B and payer
        // B, it is A.
        for (const DirectParty& party : directParties_) {
            if (party.id != payerId_) {
                counterpart = party.id;
                found = true;
                break;
            }
        }
        // Reached when both parties carry the payer's id; the second one then stands as the
        // counterpart.
        if (!found && directParties_.size() > 1) {
            counterpart = directParties_[1].id;
        }
        return DirectReprice{amountCents(), currency_, payerId_, counterpart};
    }
    return GroupReprice{amountCents(), currency_, payerId_, splits()};
}

// ---- mutators ----

void ExpenseForm::setGroupMembers(const QList<Participant>& fresh) {
    // A later refresh changes the member list but not who is included, so nobody is ticked behind
    // the user's back, and an unchanged list sends no signal.
    if (membersLoaded_) {
        const QList<Participant> merged = mergeMembers(fresh, members_);
        if (merged == members_) {
            return;
        }
        setMembers(merged);
        Q_EMIT changed();
        return;
    }
    // Has to be read before the fields below change, since dirty() compares the current values
    // with the first snapshot.
    const bool wasPristine = listening_ ? !dirty() : true;
    setMembers(fresh);
    membersLoaded_ = true;
    const QSet<QString> freshRefs = refSet(fresh);
    if (restoredBeforeMembers_) {
        // A continued draft keeps who pays: its people that are members, not everyone.
        setIncluded(refsIn(included_, freshRefs));
    } else if (!pendingShares_ || pendingShares_->isEmpty()) {
        // With neither a draft nor prefilled shares, everyone in the group takes part.
        QStringList all;
        for (const Participant& member : fresh) {
            appendOnce(all, member.ref);
        }
        setIncluded(all);
    } else {
        // Prefilled shares are locked and entered as typed text, so the split keeps these amounts
        // instead of working out its own.
        const QStringList refs = refsOf(*pendingShares_);
        setIncluded(refs);
        setLocked(refs);
        RefMap<QString> typed;
        for (const auto& [ref, cents] : *pendingShares_) {
            typed = withEntry(typed, ref, formatCents(cents));
        }
        setTypedShares(typed);
    }
    pendingShares_.reset();
    restoredBeforeMembers_ = false;
    // Members arriving are no change by the user, so an untouched form takes a new first snapshot.
    // A form already changed keeps the old one and stays dirty.
    if (listening_ && wasPristine) {
        initial_ = snapshot();
    }
    Q_EMIT changed();
}

// Unlike setGroupMembers, this includes the newcomers and counts as a change of the money. With
// members a, b, c, of whom a and b are included, a fresh list a, c, d gives members a, c, d, b and
// included a, b, d: b stays because it has a share, c stays unticked and d is new.
void ExpenseForm::addedMembers(const QList<Participant>& fresh) {
    const QSet<QString> before = refSet(members_);
    const QSet<QString> freshRefs = refSet(fresh);
    QList<Participant> merged = fresh;
    for (const Participant& member : members_) {
        if (!freshRefs.contains(member.ref) && included_.contains(member.ref)) {
            merged.append(member);
        }
    }
    touched_ = true;
    QStringList included = refsIn(included_, refSet(merged));
    for (const Participant& member : merged) {
        if (!before.contains(member.ref)) {
            appendOnce(included, member.ref);
        }
    }
    setIncluded(included);
    setMembers(merged);
    membersLoaded_ = true;
    Q_EMIT changed();
}

void ExpenseForm::setCategory(const std::optional<QString>& key) {
    // No key means the general category. touched_ is left alone, because a category does not
    // affect the price.
    category_ = key.value_or(QStringLiteral("general"));
    Q_EMIT changed();
}

void ExpenseForm::setDay(const QString& day) {
    day_ = day;
    Q_EMIT changed();
}

void ExpenseForm::setCurrency(const QString& code) {
    // Choosing the same currency again still signals but does not turn an edit into a reprice.
    if (code != currency_) {
        touched_ = true;
    }
    currency_ = code;
    Q_EMIT changed();
}

void ExpenseForm::setPayer(const QString& userId) {
    if (userId != payerId_) {
        touched_ = true;
    }
    payerId_ = userId;
    Q_EMIT changed();
}

void ExpenseForm::setYouGive(bool give) {
    const DirectParty* chosen = nullptr;
    for (const DirectParty& party : directParties_) {
        // True for the user when give is set and for the other party when it is not. With parties
        // friend and user, giving picks the user and receiving picks the friend.
        if ((party.id == myId_) == give) {
            chosen = &party;
            break;
        }
    }
    if (!chosen) {
        // If no party fits, giving takes the first and receiving the second; with too few parties
        // the payer stays as it was.
        const qsizetype fallback = give ? 0 : 1;
        if (fallback >= directParties_.size()) {
            return;
        }
        chosen = &directParties_[fallback];
    }
    setPayer(chosen->id);
}

void ExpenseForm::setShare(const QString& ref, const QString& text) {
    touched_ = true;
    // One keystroke reads only its own share again.
    typedShares_ = withEntry(typedShares_, ref, text);
    // Changes the cache in place, where setTypedShares would drop it and have every share parsed
    // again. If it is not built yet, typedCents() will read the new text from typedShares_.
    if (typedCents_) {
        typedCents_->insert(ref, core::typedShareCents(text));
    }
    // Typing a share locks it, so splits() treats it as fixed and shareTexts() shows the typed
    // text.
    if (!locked_.contains(ref)) {
        QStringList locked = locked_;
        locked.append(ref);
        setLocked(locked);
    }
    Q_EMIT changed();
}

void ExpenseForm::toggle(const QString& ref) {
    touched_ = true;
    QStringList included = included_;
    if (included.contains(ref)) {
        included.removeAll(ref);
    } else {
        included.append(ref);
    }
    setIncluded(included);
    // The lock and the typed text go in both directions, so a person who is put back starts with a
    // computed share, not the old amount.
    QStringList locked = locked_;
    locked.removeAll(ref);
    setLocked(locked);
    setTypedShares(withoutEntry(typedShares_, ref));
    Q_EMIT changed();
}

// The person stays included; only the fixed amount goes, and the next splits() computes the share
// again.
void ExpenseForm::unlock(const QString& ref) {
    touched_ = true;
    QStringList locked = locked_;
    locked.removeAll(ref);
    setLocked(locked);
    setTypedShares(withoutEntry(typedShares_, ref));
    Q_EMIT changed();
}

void ExpenseForm::resetLocks() {
    touched_ = true;
    setLocked(QStringList());
    setTypedShares(RefMap<QString>());
    Q_EMIT changed();
}

// Whether the editor is open is not part of snapshot(), so opening it does not make the form
// dirty.
void ExpenseForm::setSplitOpen(bool open) {
    splitOpen_ = open;
    Q_EMIT changed();
}

void ExpenseForm::setReceipt(std::shared_ptr<const platform::PickedImage> image) {
    receipt_ = std::move(image);
    Q_EMIT changed();
}

void ExpenseForm::setBusy(bool busy, std::optional<QString> error) {
    busy_ = busy;
    // Replaced on every call, so a new attempt passed without an error clears the previous
    // message.
    error_ = std::move(error);
    Q_EMIT changed();
}

// The first snapshot is not renewed, so a draft that differs from the fresh form makes it dirty.
void ExpenseForm::restore(const GroupExpenseDraft& draft) {
    amount_->setText(draft.amount);
    description_->setText(draft.description);
    note_->setText(draft.note);
    category_ = draft.category;
    day_ = draft.day;
    currency_ = draft.currency;
    payerId_ = draft.payerId;
    const QSet<QString> memberRefs = refSet(members_);
    // Before the members are loaded nobody can be ruled out, so every ref is kept; afterwards refs
    // of people who are no longer members are dropped.
    const auto keep = [&](const QString& ref) { return !membersLoaded_ || memberRefs.contains(ref); };
    QStringList included;
    for (const QString& ref : draft.included) {
        if (keep(ref)) {
            appendOnce(included, ref);
        }
    }
    QStringList locked;
    for (const QString& ref : draft.locked) {
        if (keep(ref)) {
            appendOnce(locked, ref);
        }
    }
    RefMap<QString> typed;
    for (const auto& [ref, text] : draft.typedShares) {
        if (keep(ref)) {
            typed = withEntry(typed, ref, text);
        }
    }
    setIncluded(included);
    setLocked(locked);
    setTypedShares(typed);
    // Tells the first setGroupMembers to narrow the draft's people to real members. Without it
    // that call would include the whole group and lose the draft's choice.
    if (!membersLoaded_) {
        restoredBeforeMembers_ = true;
    }
    Q_EMIT changed();
}

std::optional<GroupExpenseDraft> ExpenseForm::toDraft() const {
    // Only a new group expense without a queuedId_ can become a draft; edits and expenses outside
    // a group give nothing.
    if (editing_ || !groupId_ || queuedId_) {
        return std::nullopt;
    }
    return GroupExpenseDraft{
        *groupId_, amount_->text(), description_->text(), note_->text(), category_, day_, currency_, payerId_,
        included_, locked_,         typedShares_};
}

}  // namespace tobrix::expense

/*
 * Stateless rules that turn drafts, chat messages and composer facts into texts, numbers and
 * choices for the assistant's screens. The draft rules build on the kind tests at the top and on
 * one lookup path: an option's field leads to the draft's value, and that value to the label of
 * the matching choice. The composer and take rules work on plain flags, pixels and milliseconds.
 * The message rules branch on the type a message holds, and the last functions reduce drafts and
 * saved entries to link destinations.
 */
#include "features/assistant/src/state/view_rules.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "core/src/format/amount_input.h"
#include "core/src/time/dates.h"
#include "features/assistant/src/state/chat_rules.h"
#include "features/assistant/src/state/voice_take_controller.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::assistant {

using api::AssistantDraft;

namespace {

const QString kExpense = QStringLiteral("expense");

// An unset value and an empty one both count as absent; draftDetailsOf dereferences its ids only
// after this test has passed.
bool hasText(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

}  // namespace

bool isOneToOneExpense(const AssistantDraft& draft) {
    return draft.kind() == kExpense && draft.targetKind() == QStringLiteral("friend");
}

bool isGroupExpense(const AssistantDraft& draft) {
    return draft.kind() == kExpense && draft.targetKind() == QStringLiteral("group");
}

bool isSettlement(const AssistantDraft& draft) {
    return draft.kind() == QLatin1String("settlement");
}

bool isWalletTransaction(const AssistantDraft& draft) {
    return draft.kind() == QLatin1String("walletTx");
}

// A payer or direction other than the one tested takes the second label of its pair, so an unknown
// value reads as giving or as an expense. A group expense matches no branch, and draftPaidByLine
// describes it instead.
QString draftDirectionText(const AssistantDraft& draft, const l10n::Strings& s) {
    if (isOneToOneExpense(draft)) {
        return draft.payer() == QStringLiteral("person") ? s.expensesYouGet() : s.expensesYouGive();
    }
    if (isSettlement(draft)) {
        return draft.settleDirection() == QStringLiteral("they_paid_me") ? s.expensesYouGet()
                                                                         : s.expensesYouGive();
    }
    if (isWalletTransaction(draft)) {
        return draft.txDirection() == QStringLiteral("income") ? s.walletIncome() : s.walletExpense();
    }
    return {};
}

std::optional<api::AssistantOption> draftOption(const AssistantDraft& draft, const QString& field) {
    for (const api::AssistantOption& option : draft.options()) {
        if (option.field() == field) {
            return option;
        }
    }
    return std::nullopt;
}

std::optional<QString> draftValueFor(const AssistantDraft& draft, const QString& optionField) {
    // Going through draftFieldFor keeps the mapping from option names to draft fields in one
    // place. There is no default case, so a compiler can warn when a new DraftTargetField is not
    // handled here.
    switch (draftFieldFor(draft, optionField)) {
        case DraftTargetField::currency:
            return draft.currency();
        case DraftTargetField::walletId:
            return draft.walletId();
        case DraftTargetField::targetId:
            return draft.targetId();
        case DraftTargetField::counterpartyId:
            return draft.counterpartyId();
    }
    return std::nullopt;
}

std::optional<QString> chosenLabel(const AssistantDraft& draft, const api::AssistantOption& option) {
    const std::optional<QString> value = draftValueFor(draft, option.field());
    if (!value) {
        return std::nullopt;
    }
    // The draft stores an id, not a label. If it holds "w9" while the choices are "w1" and "w2",
    // nothing matches and the result is none.
    for (const api::AssistantChoice& choice : option.choices()) {
        if (choice.id() == *value) {
            return choice.label();
        }
    }
    return std::nullopt;
}

std::optional<QString> draftWhereLine(const AssistantDraft& draft) {
    for (const api::AssistantOption& option : draft.options()) {
        // A chosen currency would also yield a label and, if listed first, would show as the place
        // the draft goes to.
        if (option.field() == QLatin1String("currency")) {
            continue;
        }
        // An option without a matching choice does not end the search; the next one is tried, so
        // the order of the options decides which label wins.
        if (std::optional<QString> label = chosenLabel(draft, option)) {
            return label;
        }
    }
    if (draft.createTarget()) {
        return std::nullopt;
    }
    return draft.targetLabel();
}

std::optional<QString> draftPaidByLine(const AssistantDraft& draft, const l10n::Strings& s) {
    if (!isGroupExpense(draft)) {
        return std::nullopt;
    }
    std::optional<QString> name;
    if (draft.payer() == QStringLiteral("me")) {
        name = s.commonYou();
    } else {
        // draftOption returns a copy, and the named variable keeps it alive while the loop walks
        // its choices. A choice whose id equals counterpartyId supplies the name ahead of the
        // draft's own counterpartyLabel.
        if (const std::optional<api::AssistantOption> person = draftOption(draft, QStringLiteral("person"))) {
            for (const api::AssistantChoice& choice : person->choices()) {
                if (draft.counterpartyId() && choice.id() == *draft.counterpartyId()) {
                    name = choice.label();
                    break;
                }
            }
        }
        if (!name && hasText(draft.counterpartyLabel())) {
            name = draft.counterpartyLabel();
        }
    }
    if (!name) {
        return s.expensesPaidBy();
    }
    return s.expensesPaidBy() + QStringLiteral(": ") + *name;
}

bool draftShowsDate(const AssistantDraft& draft, const QString& todayIso) {
    // The dates are compared as text, so todayIso must be written in the same form as dateISO, or
    // today's date would show.
    return !draft.dateISO().isEmpty() && draft.dateISO() != todayIso;
}

QString draftMetaLine(const AssistantDraft& draft, const l10n::Strings& s, const QString& todayIso) {
    QStringList parts;
    const QString& category = draft.category();
    if (!isSettlement(draft) && !category.isEmpty() && category != QLatin1String("general")) {
        const QString key = QStringLiteral("categories.") + category;
        // A category this version does not know still shows, as its key.
        parts.append(s.translator().has(key) ? s.translator().t(key) : category);
    }
    if (draftShowsDate(draft, todayIso)) {
        // A date that does not parse is shown as the raw text rather than dropped. With neither
        // category nor date the joined line is empty.
        const QDate day = QDate::fromString(draft.dateISO(), Qt::ISODate);
        // Local noon: no time zone moves the day.
        const QString text = day.isValid()
                                 ? core::formatDate(QDateTime(day, QTime(12, 0)), s.translator().code())
                                 : draft.dateISO();
        parts.append(text);
    }
    return parts.join(QStringLiteral(" · "));
}

// These are bare keys; draftMetaLine adds the "categories." prefix to find their texts. Wallet
// transactions have "salary" but neither "accommodation" nor "utilities". Any kind that is neither
// a settlement nor a wallet transaction gets the last list.
QStringList draftCategories(const AssistantDraft& draft) {
    if (isSettlement(draft)) {
        return {};
    }
    if (isWalletTransaction(draft)) {
        return {QStringLiteral("general"),   QStringLiteral("salary"),    QStringLiteral("food"),
                QStringLiteral("groceries"), QStringLiteral("transport"), QStringLiteral("entertainment"),
                QStringLiteral("shopping"),  QStringLiteral("health"),    QStringLiteral("gift")};
    }
    return {QStringLiteral("general"),   QStringLiteral("food"),          QStringLiteral("groceries"),
            QStringLiteral("transport"), QStringLiteral("accommodation"), QStringLiteral("entertainment"),
            QStringLiteral("utilities"), QStringLiteral("shopping"),      QStringLiteral("health"),
            QStringLiteral("gift")};
}

AssistantDraft withAmountText(const AssistantDraft& draft, const QString& text) {
    return draft.withAmountCents(core::parseAmountToCents(text));
}

ComposerStatus composerStatus(bool online, bool tooShort, bool takeRunning, bool micUsable, bool hasText) {
    // The order of the tests is the priority. Being offline shows even during a take, while the
    // other two lines give way to a running one. Typed text also hides the missing recorder, since
    // the message can then be sent without it.
    if (!online) {
        return ComposerStatus::offline;
    }
    if (tooShort && !takeRunning) {
        return ComposerStatus::tooShort;
    }
    if (!micUsable && !hasText && !takeRunning) {
        return ComposerStatus::noRecorder;
    }
    return ComposerStatus::none;
}

ComposerButton composerButton(bool takeRunning, bool hasText, bool micUsable) {
    // A running take keeps the mic button even when the field has text, because the take is
    // controlled from it. With no text and no usable microphone the send button appears, and
    // composerState leaves it disabled.
    if (takeRunning || (!hasText && micUsable)) {
        return ComposerButton::mic;
    }
    return ComposerButton::send;
}

int composerMaxChars(const std::optional<api::AssistantStatus>& status) {
    return status ? status->maxTextChars() : kDefaultMaxTextChars;
}

double slideHintOpacity(double offset) {
    // Fades in step with the drag: 45 px gives 0.5. From 76.5 px on the floor of 0.15 holds, so
    // the hint stays faintly visible at the full range.
    return std::clamp(1.0 - offset / kSlideRange, 0.15, 1.0);
}

double slideHintShift(double offset) {
    // The hint moves at half the speed of the drag, so 60 px shifts it by 30; the limit of 40 is
    // reached at 80 px, before the slide range ends.
    return std::clamp(offset * 0.5, 0.0, 40.0);
}

double meterBarHeight(double level, double weight) {
    // Silence still draws an 8 px bar. Level 0.5 with weight 0.8 gives 20 px, and full level with
    // weight 1 gives 38.
    return 8 + 30 * level * weight;
}

bool takeTimerWarns(qint64 elapsedMs) {
    // Integer division drops the started second: 24999 ms counts as 24 and does not warn, 25000 ms
    // does.
    return elapsedMs / 1000 >= kWarnFromSeconds;
}

QString takeTimerText(qint64 elapsedMs) {
    const QString clock = voiceClock(elapsedMs);
    if (!takeTimerWarns(elapsedMs)) {
        return clock;
    }
    return clock + QStringLiteral(" · ") + QString::number(voiceSecondsLeft(elapsedMs));
}

QString bubbleClock(qint64 durationMs) {
    // Rounding comes before the split into minutes and seconds, so 59600 ms becomes 60 seconds and
    // reads "1:00", not "0:60".
    const qint64 seconds = std::llround(static_cast<double>(durationMs) / 1000.0);
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double thinkingDotOpacity(double t, int index) {
    const double raw = (1200.0 * t - 150.0 * index) / 900.0;
    // Subtracting the floor keeps the phase within 0..1 even when raw is negative. For index 2 at
    // t = 0, raw is about -0.33, the phase 0.67 and the opacity about 0.77. The triangle wave then
    // keeps the result between 0.3 and 1.
    const double phase = raw - std::floor(raw);
    const double wave = phase < 0.5 ? 2 * phase : 2 * (1 - phase);
    return 0.3 + 0.7 * wave;
}

QString chatErrorText(const l10n::Strings& s, ChatErrorCode code) {
    switch (code) {
        case ChatErrorCode::aiUnavailable:
            return s.errorsAiUnavailable();
        case ChatErrorCode::offline:
            return s.assistantOffline();
        case ChatErrorCode::aiConsentRequired:
            return s.errorsAiConsentRequired();
        case ChatErrorCode::generic:
            break;
    }
    return s.errorsGeneric();
}

QString chatFailedText(const l10n::Strings& s, const api::AssistantFailure& failure) {
    // A failed part carries its code as text rather than as a ChatErrorCode; anything but
    // "aiUnavailable" gets the generic text.
    return failure.error() == QLatin1String("aiUnavailable") ? s.errorsAiUnavailable() : s.errorsGeneric();
}

QString contextLine(const l10n::Strings& strings, const ui::AssistantContext& context) {
    const QString& name = context.name;
    if (context.kind == QLatin1String("group")) {
        return strings.exportGroupSubtitle(name);
    }
    if (context.kind == QLatin1String("wallet")) {
        return strings.exportWalletSubtitle(name);
    }
    // Any kind other than "group" and "wallet" ends here and is worded as a person.
    return strings.exportSubtitle(name);
}

QString announcementFor(const ChatMessage& message, const l10n::Strings& s) {
    if (message.is<NotUnderstoodMessage>()) {
        return s.assistantNotUnderstoodTitle() + QLatin1Char(' ') + s.assistantNotUnderstoodBody();
    }
    if (const auto* error = message.as<ErrorMessage>()) {
        return s.assistantFailedTitle() + QStringLiteral(". ") + chatErrorText(s, error->code);
    }
    if (const auto* failed = message.as<FailedMessage>()) {
        return s.assistantFailedTitle() + QStringLiteral(". ") + chatFailedText(s, failed->failure);
    }
    if (const auto* drafts = message.as<DraftsMessage>()) {
        return s.assistantReviewTitle() + QStringLiteral(" (") + QString::number(drafts->drafts.size()) +
               QStringLiteral("). ") + s.assistantReviewHint();
    }
    if (message.is<SavedMessage>()) {
        return s.assistantSavedIntro();
    }
    if (const auto* answer = message.as<AnswerMessage>()) {
        return answer->text;
    }
    // The user's own messages match no branch above and so are not announced.
    return {};
}

bool sameMessage(const ChatMessage& a, const ChatMessage& b) {
    // Equal variant indexes mean both messages hold the same type. The branches below rely on
    // this: once a.as<T>() has succeeded, they dereference b.as<T>() without a null test.
    if (a.id() != b.id() || a.body().index() != b.body().index()) {
        return false;
    }
    if (const auto* x = a.as<UserTextMessage>()) {
        return x->text == b.as<UserTextMessage>()->text;
    }
    if (const auto* x = a.as<UserVoiceMessage>()) {
        const auto* y = b.as<UserVoiceMessage>();
        return x->transcript == y->transcript && x->durationMs == y->durationMs;
    }
    if (const auto* x = a.as<AnswerMessage>()) {
        return x->text == b.as<AnswerMessage>()->text;
    }
    if (const auto* x = a.as<SavedMessage>()) {
        const auto* y = b.as<SavedMessage>();
        return x->saved == y->saved && x->undoneIds == y->undoneIds && x->state == y->state;
    }
    if (const auto* x = a.as<DraftsMessage>()) {
        const auto* y = b.as<DraftsMessage>();
        // The row counts must be known to match before the loop, which indexes both lists with the
        // same i.
        if (x->drafts != y->drafts || x->partial != y->partial || x->rows.size() != y->rows.size()) {
            return false;
        }
        for (qsizetype i = 0; i < x->rows.size(); ++i) {
            if (!(x->rows[i].saved == y->rows[i].saved) || x->rows[i].undone != y->rows[i].undone) {
                return false;
            }
        }
        return true;
    }
    if (const auto* x = a.as<FailedMessage>()) {
        return x->failure == b.as<FailedMessage>()->failure;
    }
    if (const auto* x = a.as<ErrorMessage>()) {
        const auto* y = b.as<ErrorMessage>();
        return x->code == y->code && x->retryOf == y->retryOf;
    }
    // Types without a branch are equal once id and type match. A new message type with content of
    // its own needs a branch, or its changes would go unnoticed here.
    return true;
}

int messageGap(const ChatMessage* previous, const ChatMessage& message) {
    if (previous == nullptr) {
        return 0;
    }
    return previous->fromUser() == message.fromUser() ? kGapSameSide : kGapSideChange;
}

int bubbleMaxWidth(int windowWidth) {
    // The share is cut to whole pixels: a 500 px window gives 410. From 635 px on the fixed
    // maximum applies.
    return std::min(static_cast<int>(windowWidth * kBubbleWidthShare), kBubbleMaxWidth);
}

bool followsEnd(int offset, int maximum) {
    // With a maximum of 1000, an offset of 920 still follows and 919 does not. A thread too short
    // to scroll has a maximum of 0 and follows at offset 0.
    return offset >= maximum - kFollowSlack;
}

DraftDetails draftDetailsOf(const AssistantDraft& draft) {
    // The order of the tests matters from here on, as the first match wins. A wallet transaction
    // without a wallet id is not finished here; it goes on to the target and counterparty tests.
    if (isWalletTransaction(draft) && hasText(draft.walletId())) {
        return WalletDetails{*draft.walletId()};
    }
    const bool group = draft.targetKind() == QStringLiteral("group") && hasText(draft.targetId());
    if (draft.kind() == kExpense && group) {
        GroupExpenseDetails details;
        details.groupId = *draft.targetId();
        details.currency = draft.currency();
        details.amountCents = draft.amountCents();
        details.description = draft.description();
        // Empty text leaves the field unset, so whoever reads the details has one way to tell that
        // there is no value.
        if (!draft.category().isEmpty()) {
            details.category = draft.category();
        }
        if (!draft.dateISO().isEmpty()) {
            details.day = draft.dateISO();
        }
        if (draft.payer() == QStringLiteral("person")) {
            details.paidById = draft.counterpartyId();
        }
        return details;
    }
    // Expenses in a group have returned above with their details, so this serves other kinds, such
    // as a settlement within a group.
    if (group) {
        return GroupDetails{*draft.targetId()};
    }
    // A group target with an id has already returned, so an id found here is taken as a friend's.
    // The counterparty is asked only when there is no target id.
    if (hasText(draft.targetId())) {
        return FriendDetails{*draft.targetId()};
    }
    if (hasText(draft.counterpartyId())) {
        return FriendDetails{*draft.counterpartyId()};
    }
    return std::monostate{};
}

SavedEntryRoute savedEntryRoute(const api::AssistantSaved& saved, bool edit) {
    // walletTx is the starting value and stays for any kind the two tests do not recognise.
    SavedEntryKind kind = SavedEntryKind::walletTx;
    if (saved.kind() == QLatin1String("expense")) {
        kind = SavedEntryKind::expense;
    } else if (saved.kind() == QLatin1String("settlement")) {
        kind = SavedEntryKind::settlement;
    }
    return {kind, saved.id(), edit};
}

}  // namespace tobrix::assistant

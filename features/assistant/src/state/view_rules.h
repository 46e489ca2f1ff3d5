#pragma once

// What the assistant's screens show, as plain rules: the lines of a draft card, the composer's
// status line and button, the texts of errors and announcements, the spacing of the thread and
// where its links lead. No widgets here.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <variant>

#include "api/src/dto/assistant_records.h"
#include "features/assistant/src/state/chat_model.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::assistant {

// Kinds of drafts the card tells apart.
bool isOneToOneExpense(const api::AssistantDraft& draft);
bool isGroupExpense(const api::AssistantDraft& draft);
bool isSettlement(const api::AssistantDraft& draft);
bool isWalletTransaction(const api::AssistantDraft& draft);

// The direction after the amount: paid or received, income or expense; empty for a group expense.
QString draftDirectionText(const api::AssistantDraft& draft, const l10n::Strings& strings);

// The label of the first option choice (currency aside) that the draft has chosen; else its
// target label unless a target is to be created; else none.
std::optional<QString> draftWhereLine(const api::AssistantDraft& draft);

// A group expense's payer line, "Paid by: name" (or the words alone without a name); none for
// other drafts.
std::optional<QString> draftPaidByLine(const api::AssistantDraft& draft, const l10n::Strings& strings);

// The category (unless a settlement or "general") and the date (unless today), joined by " · ".
QString draftMetaLine(const api::AssistantDraft& draft, const l10n::Strings& strings,
                      const QString& todayIso);

// The date shows only when set and not today.
bool draftShowsDate(const api::AssistantDraft& draft, const QString& todayIso);

// The categories offered for the draft's kind, in order; none for a settlement.
QStringList draftCategories(const api::AssistantDraft& draft);

// The draft's value in the field an option of that field edits.
std::optional<QString> draftValueFor(const api::AssistantDraft& draft, const QString& optionField);

// The label of the choice of an option whose id the draft holds in that option's field.
std::optional<QString> chosenLabel(const api::AssistantDraft& draft, const api::AssistantOption& option);

// The draft's option of that field, if any.
std::optional<api::AssistantOption> draftOption(const api::AssistantDraft& draft, const QString& field);

// The draft with the amount typed into its field; an empty or unreadable text clears it.
api::AssistantDraft withAmountText(const api::AssistantDraft& draft, const QString& text);

// The composer's line above the bar, by priority.
enum class ComposerStatus { none, offline, tooShort, noRecorder };
ComposerStatus composerStatus(bool online, bool tooShort, bool takeRunning, bool micUsable, bool hasText);

// The round button at the end of the bar.
enum class ComposerButton { mic, send };
ComposerButton composerButton(bool takeRunning, bool hasText, bool micUsable);

// The longest text the composer takes: the status's limit once it is known.
inline constexpr int kDefaultMaxTextChars = 1000;
int composerMaxChars(const std::optional<api::AssistantStatus>& status);

// The slide-to-cancel hint at a drag of `offset` px toward the reading start.
inline constexpr double kSlideRange = 90;
double slideHintOpacity(double offset);
double slideHintShift(double offset);

// One bar of the level meter: its height in px for a level of 0..1 and the bar's weight.
double meterBarHeight(double level, double weight);

// The timer of a running take: the clock, and from 25 s on " · " and the seconds left.
inline constexpr qint64 kWarnFromSeconds = 25;
bool takeTimerWarns(qint64 elapsedMs);
QString takeTimerText(qint64 elapsedMs);

// The duration of a sent voice message: whole seconds rounded half away from zero, "m:ss".
QString bubbleClock(qint64 durationMs);

// The opacity of thinking dot `index` (0..2) at the animation value t (0..1).
double thinkingDotOpacity(double t, int index);

// The text of a chat error code and of a failed part of an answer.
QString chatErrorText(const l10n::Strings& strings, ChatErrorCode code);
QString chatFailedText(const l10n::Strings& strings, const api::AssistantFailure& failure);

// The chip naming what the conversation is about: "Wallet: Everyday", "Group: Trip", "With Bo".
// The name goes in as it is given (the screen isolates its direction).
QString contextLine(const l10n::Strings& strings, const ui::AssistantContext& context);

// What screen readers hear when a message of the assistant arrives; empty for none.
QString announcementFor(const ChatMessage& message, const l10n::Strings& strings);

// Whether two versions of a message show the same thing.
bool sameMessage(const ChatMessage& a, const ChatMessage& b);

// The gap above a message: none for the first, small on the same side, larger when it changes.
inline constexpr int kGapSameSide = 9;
inline constexpr int kGapSideChange = 18;
int messageGap(const ChatMessage* previous, const ChatMessage& message);

// The widest a bubble gets in a window of that width.
inline constexpr double kBubbleWidthShare = 0.82;
inline constexpr int kBubbleMaxWidth = 520;
int bubbleMaxWidth(int windowWidth);

// The thread follows new messages while it is within this distance of its end.
inline constexpr int kFollowSlack = 80;
bool followsEnd(int offset, int maximum);

// Where the details link of a draft leads.
struct WalletDetails {
    QString walletId;
};
struct GroupExpenseDetails {
    QString groupId;
    QString currency;
    std::optional<qint64> amountCents;
    QString description;
    std::optional<QString> category;
    std::optional<QString> day;
    std::optional<QString> paidById;  // none: the user
};
struct GroupDetails {
    QString groupId;
};
struct FriendDetails {
    QString friendId;
};
using DraftDetails =
    std::variant<std::monostate, WalletDetails, GroupExpenseDetails, GroupDetails, FriendDetails>;
DraftDetails draftDetailsOf(const api::AssistantDraft& draft);

// The screen of a saved entry.
enum class SavedEntryKind { expense, settlement, walletTx };
struct SavedEntryRoute {
    SavedEntryKind kind = SavedEntryKind::expense;
    QString id;
    bool edit = false;
    bool operator==(const SavedEntryRoute&) const = default;
};
SavedEntryRoute savedEntryRoute(const api::AssistantSaved& saved, bool edit = false);

}  // namespace tobrix::assistant

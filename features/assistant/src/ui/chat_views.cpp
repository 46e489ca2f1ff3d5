/*
 * Builds the widget for one chat message and keeps it in step with the chat state. The message's
 * type picks the body: a bubble of text, dots, buttons or draft cards, or a faded-in card for
 * saved entries. A new state comes in through setMessage, which updates a drafts body in place,
 * leaves an unchanged message alone and rebuilds the body otherwise. The drafts body keeps its
 * cards by draft key across updates, while its header and saved rows are made anew. Taps go out
 * through the chat object and the navigation callbacks held in the context, and their results come
 * back as the next state.
 */
#include "features/assistant/src/ui/chat_views.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/state/view_rules.h"
#include "features/assistant/src/ui/assistant_parts.h"
#include "features/assistant/src/ui/draft_card.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/motion.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {

namespace {

constexpr int kViewBubblePadH = 14;
constexpr int kViewBubblePadV = 10;
constexpr int kViewBubbleGap = 6;
constexpr int kViewChipsGap = 8;
// Minimum height of saved rows and tappable bubbles; the thinking dots take half of it as their
// height.
constexpr int kViewTapMin = 44;
constexpr int kViewDot = 8;
constexpr int kViewDotGap = 5;
constexpr int kViewThinkingMs = 1200;
// Opacity of all three dots when looping motion is not allowed or the wave is not running.
constexpr double kViewStillDot = 0.6;
constexpr int kViewCheckDisc = 22;
constexpr int kViewCheckIcon = 14;
constexpr int kViewSmallIcon = 18;
constexpr int kViewRowGap = 8;
constexpr int kViewTitleWeight = 600;
constexpr qreal kViewBorder = 1;

const l10n::Strings stringsOf(const QObject* place) {
    return l10n::StringsScope::of(place);
}

// The colour is passed as a pointer to a token member, not as a QColor, so the label holds a role
// and not a fixed shade.
ui::TextLabel* wrapped(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                       QWidget* parent) {
    auto* label = new ui::TextLabel(text, style, parent);
    label->setColorRole(role);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

// Text a person wrote or the assistant answered, in the direction its own letters give.
ui::UserText* bubbleText(const QString& text, QColor ui::TokenColors::*role, QWidget* parent) {
    auto* label = new ui::UserText(text, ui::TobrixTypeScale::of(parent).subhead, parent);
    label->setObjectName(QStringLiteral("bubble-text"));
    label->setColorRole(role);
    label->setWordWrap(true);
    label->setMaxLines(0);
    // Its own direction decides where its lines start, whatever the layout.
    const std::optional<Qt::LayoutDirection> direction = ui::detectTextDirection(text);
    label->setTextDirection(direction);
    // Qt swaps left and right alignment in a right-to-left layout unless AlignAbsolute is set.
    // With it, right-to-left text stays at the right edge in both layouts. Text without a detected
    // direction keeps the label's default alignment.
    if (direction) {
        label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                            (*direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    }
    return label;
}

ui::TextLabel* bubbleTitle(const QString& text, QWidget* parent) {
    return wrapped(text, ui::TobrixTypeScale::of(parent).subhead.withWeight(kViewTitleWeight),
                   &ui::TokenColors::text, parent);
}

// Callers add to the box through layout(), which returns the plain QLayout, so widgets are
// appended from top to bottom without a stretch factor.
QWidget* column(QWidget* parent, int spacing = kViewBubbleGap) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

// The check in a saved card's header: muted once undone.
QWidget* checkDisc(bool undone, QWidget* parent) {
    auto* disc = new IconDisc(kViewCheckDisc, kViewCheckIcon, QStringLiteral("check"),
                              undone ? DiscLook::muted : DiscLook::positive, parent);
    disc->setObjectName(QStringLiteral("check-disc"));
    return disc;
}

// One saved entry: title, scope and amount on one line; tappable unless undone; an undo control
// when given one.
QWidget* savedRow(const api::AssistantSaved& saved, bool undone, std::function<void()> open,
                  std::function<void()> undo, bool busy, QWidget* parent) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(parent);
    const api::AssistantSavedSummary& summary = saved.summary();
    auto* row = new ui::Clickable(parent);
    row->setObjectName(QStringLiteral("saved-row-") + saved.id());
    row->setMinimumHeight(kViewTapMin);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kViewRowGap);
    // Collects the row's accessible name: the title, then the scope's name after two spaces if
    // there is one. The amount is not part of it.
    QString text = summary.title();
    auto* title = new ui::UserText(summary.title(), scale.subhead, row);
    title->setObjectName(QStringLiteral("saved-row-title"));
    title->setMaxLines(1);
    title->setStrikeOut(undone);
    if (undone) {
        title->setColorRole(&ui::TokenColors::textSecondary);
    }
    // The title takes no stretch. The scope, or an empty stretch in its place, takes the spare
    // width, so the amount and the undo control end up at the trailing edge either way.
    line->addWidget(title, 0);
    if (summary.scope()) {
        // Where the entry went, muted after the title.
        text += QStringLiteral("  ") + summary.scope()->name();
        auto* scope = new ui::UserText(summary.scope()->name(), scale.subhead, row);
        scope->setMaxLines(1);
        scope->setObjectName(QStringLiteral("saved-row-scope"));
        scope->setColorRole(&ui::TokenColors::textSecondary);
        scope->setStrikeOut(undone);
        line->addWidget(scope, 1);
    } else {
        line->addStretch(1);
    }
    ui::Money::Options money{.signStyle = ui::MoneySignStyle::signed_,
                             .size = ui::MoneySize::inline_,
                             .textStyle = scale.subhead.withWeight(kViewTitleWeight)};
    if (undone) {
        money.colorRole = &ui::TokenColors::textSecondary;
    }
    auto* amount = new ui::Money(summary.amountCents(), summary.currency(), money, row);
    line->addWidget(amount);
    row->setAccessibleName(text);
    // An undone row gets neither a tap handler nor an undo control, even when the caller passed
    // both.
    if (!undone) {
        row->onTap = std::move(open);
        // An empty function means no control at all; savedCard passes one because its undo covers
        // the whole card. DraftsStack passes a real one for each row.
        if (undo) {
            QWidget* control = nullptr;
            if (busy) {
                control = new ui::AppSpinner(kViewSmallIcon, row);
            } else {
                control =
                    new ui::IconGlyph(QStringLiteral("undo"), kViewSmallIcon, &ui::TokenColors::accent, row);
            }
            // While the undo runs, the spinner takes the icon's place and the target loses its
            // callback as well as its enabled state, so a second tap cannot start another undo.
            auto* target =
                new ui::TapTarget(stringsOf(parent).assistantUndo(), control, busy ? nullptr : undo, row);
            target->setObjectName(QStringLiteral("saved-row-undo"));
            target->setEnabledState(!busy);
            line->addWidget(target);
        }
    }
    // Comes last, once the handler, the name and the children are in place; the ChatBubble
    // constructor ends the same way.
    row->refresh();
    return row;
}

}  // namespace

// Adding the child to the layout makes the bubble its parent, so callers may create the child
// under another widget, such as the message view, and it still goes away with the bubble. The
// options decide once, here, whether the bubble is tappable.
ChatBubble::ChatBubble(QWidget* child, Options options, QWidget* parent)
    : ui::Clickable(parent), options_(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kViewBubblePadH, kViewBubblePadV, kViewBubblePadH, kViewBubblePadV);
    layout->addWidget(child);
    if (options_.onTap) {
        onTap = options_.onTap;
        setMinimumHeight(kViewTapMin);
        setAccessibleName(options_.semanticLabel);
        setAccessibleDescription(options_.tapHint);
        // Labels inside would otherwise receive the press themselves. Only tappable bubbles do
        // this: in the others the content may hold buttons that need their own mouse events.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        // A bubble without a tap is a surface: its content is read, not the bubble.
        setAccessibleRole(QAccessible::Grouping);
    }
    // The same radius as the painted large corners, so the ring follows the bubble's outline.
    setRingRadius(kRadius);
    refresh();
}

void ChatBubble::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path. Moving the path in by half a pixel keeps the border
    // inside the widget and on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The corner at the bottom of the sender's side is the small one.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // True when the small corner is at the bottom right. Left to right, the user's bubble gives
    // true != false, so right; right to left it gives true != true, so left. The assistant's
    // bubble is the opposite in both cases.
    const bool smallRight = options_.mine != rtl;
    const qreal bl = smallRight ? kRadius : kSenderRadius;
    const qreal br = smallRight ? kSenderRadius : kRadius;
    QPainterPath path;
    path.moveTo(r.left() + kRadius, r.top());
    path.lineTo(r.right() - kRadius, r.top());
    // Each corner is a quadratic curve whose control point is the rectangle's own corner, starting
    // and ending one radius away from it. The path runs clockwise from the top left.
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + kRadius));
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bl));
    path.lineTo(r.left(), r.top() + kRadius);
    path.quadTo(r.topLeft(), QPointF(r.left() + kRadius, r.top()));
    // A fill role from the options wins over the sender's default: accent for the user, the raised
    // surface for the assistant.
    QColor fill = options_.fill ? t.*(options_.fill) : (options_.mine ? t.accent : t.surfaceRaised);
    p.fillPath(path, fill);
    if (options_.border) {
        p.setPen(QPen(t.*(options_.border), kViewBorder));
        p.drawPath(path);
    }
}

// The wave starts at 0 and is not running yet; showEvent starts it, so dots that are not on screen
// cost no animation.
ThinkingDots::ThinkingDots(QWidget* parent) : QWidget(parent), wave_(this, 0) {
    setObjectName(QStringLiteral("thinking-dots"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ThinkingDots::sizeHint() const {
    // Three dots and two gaps give 3 * 8 + 2 * 5 = 34 pixels in width, and 44 / 2 = 22 in height.
    return {3 * kViewDot + 2 * kViewDotGap, kViewTapMin / 2};
}

// Asks for the motion setting at each call, so if loops are disallowed while the wave is running,
// the next paint already shows still dots.
double ThinkingDots::dotOpacity(int index) const {
    return ui::TobrixMotion::loopsAllowed() && wave_.isRunning() ? thinkingDotOpacity(wave_.value(), index)
                                                                 : kViewStillDot;
}

// Runs each time the dots appear and pairs with hideEvent, which stops the wave. The loop goes
// from 0 to 1 in 1200 ms at an even pace, and dotOpacity turns that position into one opacity per
// dot.
void ThinkingDots::showEvent(QShowEvent*) {
    if (ui::TobrixMotion::loopsAllowed()) {
        wave_.loop(0, 1, kViewThinkingMs, false, QEasingCurve::Linear);
    } else {
        wave_.jumpTo(0);
    }
}

void ThinkingDots::hideEvent(QHideEvent*) {
    wave_.stop();
}

void ThinkingDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor ink = ui::TobrixTokens::of(this).textSecondary;
    const qreal y = (height() - kViewDot) / 2.0;
    for (int i = 0; i < 3; ++i) {
        p.setOpacity(dotOpacity(i));
        p.setBrush(ink);
        // Dots start 0, 13 and 26 pixels from the leading edge. In a right-to-left layout the
        // mirrored position is the dot's right edge, so one dot width comes off to get the left
        // edge that drawEllipse needs.
        const qreal x = ui::rtl::x(layoutDirection(), width(), i * (kViewDot + kViewDotGap)) -
                        (layoutDirection() == Qt::RightToLeft ? kViewDot : 0);
        p.drawEllipse(QRectF(x, y, kViewDot, kViewDot));
    }
}

// Lays out three fixed layers from top to bottom: the header, the rows of saved entries and the
// draft cards. They stay for the life of the stack, and setMessage only changes what is in them.
DraftsStack::DraftsStack(const MessageViewContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("drafts-stack"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kViewRowGap);
    header_ = column(this);
    layout_->addWidget(header_);
    rows_ = column(this, 0);
    layout_->addWidget(rows_);
    auto* cards = new QWidget(this);
    cardsLayout_ = new QVBoxLayout(cards);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(kViewRowGap);
    layout_->addWidget(cards);
}

// Brings the stack to the given message and state, and may be called any number of times. The
// header and the rows hold nothing the user typed, so they are thrown away and made again; the
// cards are matched by key and reused.
void DraftsStack::setMessage(const QString& id, const DraftsMessage& message,
                             const AssistantChatState& state) {
    const l10n::Strings s = stringsOf(this);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    // deleteLater waits for the event loop, so the old widgets are hidden first to take them out
    // of sight and out of the layout's space at once. Only direct children are searched; deeper
    // ones go with their parents.
    for (QWidget* old : header_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    // No drafts left means the review is over, so the header turns into a check with the saved
    // count. Otherwise it is the review hint, with a note added when the message is partial.
    if (message.drafts.isEmpty()) {
        auto* line = new QWidget(header_);
        line->setObjectName(QStringLiteral("drafts-done"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(
            new ui::IconGlyph(QStringLiteral("check"), kViewSmallIcon, &ui::TokenColors::positive, line));
        const QString text =
            message.rows.size() == 1 ? s.assistantSavedOne() : s.assistantSavedMany(message.rows.size());
        row->addWidget(bubbleTitle(text, line), 1);
        line->setAccessibleName(text);
        header_->layout()->addWidget(line);
    } else {
        QString text = s.assistantReviewHint();
        if (message.partial) {
            text += QLatin1Char(' ') + s.assistantPartialNote();
        }
        auto* hint = wrapped(text, scale.footnote, &ui::TokenColors::textSecondary, header_);
        hint->setObjectName(QStringLiteral("drafts-hint"));
        header_->layout()->addWidget(hint);
    }
    // Deferred deletion matters here too: a tap on one of these rows starts an undo, and the state
    // that follows may arrive while that row's handler is still on the stack.
    for (QWidget* old : rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    AssistantChat* chat = context_.chat;
    for (const ChatSavedRow& row : message.rows) {
        const api::AssistantSaved saved = row.saved;
        // Captures copies of the navigation and the entry, because the row outlives this loop and
        // the message it reads from.
        auto open = [nav = context_.navigation, saved] {
            if (nav.openItem) {
                nav.openItem(saved);
            }
        };
        auto undo = [chat, id, saved] {
            if (chat) {
                core::spawn(chat->undoRow(id, saved), QStringLiteral("undo a saved row"));
            }
        };
        // The busy key of a single row is the message id, a colon and the entry id: row "s1" of
        // message "m1" is busy while undoBusy is "m1:s1". An undo of a whole saved card uses the
        // bare message id, so the two cannot be mixed up here.
        const bool busy = state.undoBusy == id + QLatin1Char(':') + saved.id();
        rows_->layout()->addWidget(savedRow(saved, row.undone, open, undo, busy, rows_));
    }
    // An empty but visible column would still cost one extra gap of 8 pixels between the header
    // and the cards.
    rows_->setVisible(!message.rows.isEmpty());
    // Cards: one per remaining draft, kept by key so that what the user typed stays.
    QMap<QString, QPointer<AssistantDraftCard>> kept;
    for (int i = 0; i < message.drafts.size(); ++i) {
        const api::AssistantDraft& draft = message.drafts.at(i);
        const QString key = draft.key();
        DraftCardActions actions;
        // The handlers hold the message id and the draft key, not a pointer to the draft, so the
        // chat looks the draft up in its own current state when they run.
        actions.onPatch = [chat, id](const api::AssistantDraft& next) {
            if (chat) {
                chat->patchDraft(id, next);
            }
        };
        actions.onConfirm = [chat, id, key] {
            if (chat) {
                core::spawn(chat->confirmDraft(id, key), QStringLiteral("confirm a draft"));
            }
        };
        actions.onIgnore = [chat, id, key] {
            if (chat) {
                chat->ignoreDraft(id, key);
            }
        };
        // Asked for again on each update, so the details action is made from the draft as it is
        // now. Without a provider the card gets no such action.
        if (context_.navigation.detailsFor) {
            actions.onDetails = context_.navigation.detailsFor(draft);
        }
        // Built like the row key above, but from the draft key and compared with confirmBusy, so
        // only the card being confirmed shows as busy.
        const bool busy = state.confirmBusy == id + QLatin1Char(':') + key;
        // Gives null for a new key and also for a card that has been destroyed meanwhile, since
        // the map holds QPointers. Both cases lead to a new card.
        AssistantDraftCard* card = cards_.value(key);
        if (card) {
            card->setDraft(draft, std::move(actions), busy);
        } else {
            card = new AssistantDraftCard(draft, std::move(actions), busy, context_.todayIso, this);
        }
        // Taking the card out and putting it back at index i makes the order follow the drafts.
        // With cards A, B, C and drafts B, C, the layout goes to B, A, C and then to B, C, A; A is
        // hidden below. For a new card the removal does nothing.
        cardsLayout_->removeWidget(card);
        cardsLayout_->insertWidget(i, card);
        kept.insert(key, card);
    }
    // Cards whose draft is no longer in the message are hidden at once and deleted later, as a
    // card's own confirm or ignore may be what led here.
    for (auto it = cards_.begin(); it != cards_.end(); ++it) {
        if (it.value() && !kept.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
        }
    }
    cards_ = kept;
}

// The first body is built right away, so the state passed in must already be the current one.
ChatMessageView::ChatMessageView(const ChatMessage& message, const AssistantChatState& state,
                                 MessageViewContext context, QWidget* parent)
    : QWidget(parent), message_(message), context_(std::move(context)) {
    setObjectName(QStringLiteral("message-") + message.id());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild(state);
}

// Takes one of three ways: a drafts message with a live stack is updated in place, a message that
// looks the same is left alone, and anything else gets a new body.
void ChatMessageView::setMessage(const ChatMessage& message, const AssistantChatState& state) {
    // Compared before message_ is overwritten, or the message would be compared with itself.
    const bool same = sameMessage(message_, message);
    message_ = message;
    // Goes ahead even when the message is unchanged, because a busy key in the state may have
    // changed. A message that has only now become a drafts message has no stack yet and goes on to
    // the rebuild.
    if (const auto* drafts = message.as<DraftsMessage>(); drafts && drafts_) {
        drafts_->setMessage(message.id(), *drafts, state);
        return;
    }
    // Only saved cards show the undo state. For other types both this and busyKey_ stay empty, so
    // a running undo does not rebuild them.
    std::optional<QString> busy;
    if (message.is<SavedMessage>()) {
        busy = state.undoBusy;
    }
    if (same && busy == busyKey_) {
        return;
    }
    rebuild(state);
}

void ChatMessageView::rebuild(const AssistantChatState& state) {
    // The drafts stack lives inside the body, so its pointer is cleared together with it;
    // otherwise setMessage would update a widget that is waiting to be deleted. The deletion is
    // deferred because a button in the old body may still be running its handler.
    if (body_) {
        body_->hide();
        body_->deleteLater();
        body_ = nullptr;
        drafts_ = nullptr;
    }
    // Must follow the same rule as in setMessage, which compares against this value to decide on
    // the next rebuild.
    busyKey_ = message_.is<SavedMessage>() ? state.undoBusy : std::nullopt;
    body_ = build(state);
    place();
}

// Puts the body into the row: across the full width, or at the sender's side with a limited width.
void ChatMessageView::place() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (row->count() > 0) {
        // Deletes only the layout items, meaning the stretch and the old body's entry. The widgets
        // belong to their parents and are not touched.
        delete row->takeAt(0);
    }
    // Null for a body that is not itself a bubble, such as the fade around a saved card or the
    // empty fallback. Those take the full width.
    const auto* bubble = qobject_cast<ChatBubble*>(body_);
    const bool mine = bubble && bubble->options().mine;
    const bool full = !bubble || bubble->options().fullWidth;
    if (full) {
        row->addWidget(body_, 1);
        return;
    }
    // A stretch before the bubble pushes the user's messages to the trailing side, one after it
    // keeps the assistant's at the leading side. QHBoxLayout mirrors both in a right-to-left
    // layout.
    if (mine) {
        row->addStretch(1);
    }
    row->addWidget(body_, 0);
    if (!mine) {
        row->addStretch(1);
    }
    if (QWidget* top = window()) {
        // The limit comes from the width of the top-level window, not of this view. Full-width
        // bodies have returned above and get no limit.
        body_->setMaximumWidth(bubbleMaxWidth(top->width()));
    }
}

// Tests the message type case by case and returns the finished body. Handlers capture the chat
// pointer and the id by value instead of this view, so they do not depend on a body that a rebuild
// replaces.
QWidget* ChatMessageView::build(const AssistantChatState& state) {
    const l10n::Strings s = stringsOf(this);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    AssistantChat* chat = context_.chat;
    const QString id = message_.id();
    // Null when the context offers no chips; the caller has to check before adding the result.
    auto chipsBelow = [this](QWidget* parent) -> QWidget* {
        return context_.chips ? context_.chips(parent) : nullptr;
    };

    if (const auto* text = message_.as<UserTextMessage>()) {
        ChatBubble::Options options{.mine = true,
                                    .onTap = [chat, id] { chat->editIntoComposer(id); },
                                    .tapHint = s.assistantTapToEdit(),
                                    .semanticLabel = text->text};
        return new ChatBubble(bubbleText(text->text, &ui::TokenColors::onAccent, this), options, this);
    }
    if (const auto* voice = message_.as<UserVoiceMessage>()) {
        // A voice message with recognised words looks and acts like a typed one, and a tap puts it
        // back into the composer. Without a transcript, or with an empty one, there is nothing to
        // edit, so the bubble shows the length and has no tap.
        if (voice->transcript && !voice->transcript->isEmpty()) {
            const QString words = *voice->transcript;
            ChatBubble::Options options{.mine = true,
                                        .onTap = [chat, id] { chat->editIntoComposer(id); },
                                        .tapHint = s.assistantTapToEdit(),
                                        .semanticLabel = words};
            return new ChatBubble(bubbleText(words, &ui::TokenColors::onAccent, this), options, this);
        }
        auto* content = new QWidget(this);
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kViewBubbleGap);
        row->addWidget(
            new ui::IconGlyph(QStringLiteral("mic"), kViewSmallIcon, &ui::TokenColors::onAccent, content));
        auto* label = new ui::TextLabel(
            s.assistantVoiceMessage() + QStringLiteral(" · ") + bubbleClock(voice->durationMs), scale.subhead,
            content);
        label->setObjectName(QStringLiteral("voice-label"));
        label->setColorRole(&ui::TokenColors::onAccent);
        row->addWidget(label);
        return new ChatBubble(content, {.mine = true}, this);
    }
    if (message_.is<ThinkingMessage>()) {
        auto* dots = new ThinkingDots(this);
        auto* bubble = new ChatBubble(dots, {}, this);
        bubble->setAccessibleName(s.assistantThinking());
        // The constructor made this bubble a mere grouping, as it has no tap. The dots carry no
        // text, so the bubble itself must be the element that is read, with the name set above.
        bubble->setAccessibleRole(QAccessible::StaticText);
        return bubble;
    }
    if (message_.is<GreetingMessage>() || message_.is<NotUnderstoodMessage>()) {
        QWidget* content = column(this, kViewChipsGap);
        if (message_.is<GreetingMessage>()) {
            content->layout()->addWidget(bubbleText(s.assistantGreeting(), &ui::TokenColors::text, content));
        } else {
            content->layout()->addWidget(bubbleTitle(s.assistantNotUnderstoodTitle(), content));
            content->layout()->addWidget(wrapped(s.assistantNotUnderstoodBody(), scale.subhead,
                                                 &ui::TokenColors::textSecondary, content));
        }
        if (QWidget* chips = chipsBelow(content)) {
            content->layout()->addWidget(chips);
        }
        return new ChatBubble(content, {}, this);
    }
    if (const auto* answer = message_.as<AnswerMessage>()) {
        return new ChatBubble(bubbleText(answer->text, &ui::TokenColors::text, this), {}, this);
    }
    if (const auto* error = message_.as<ErrorMessage>()) {
        QWidget* content = column(this);
        content->layout()->addWidget(bubbleTitle(s.assistantFailedTitle(), content));
        content->layout()->addWidget(
            wrapped(chatErrorText(s, error->code), scale.subhead, &ui::TokenColors::textSecondary, content));
        auto* retry = new ui::AppButton(
            s.commonRetry(), [chat, id] { chat->retry(id); },
            ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary, .size = ui::AppButtonSize::sm},
            content);
        retry->setObjectName(QStringLiteral("assistant-retry"));
        content->layout()->addWidget(retry);
        // Without an alignment the column would stretch the button over its whole width.
        // AlignLeading puts it on the right in a right-to-left layout.
        content->layout()->setAlignment(retry, Qt::AlignLeading);
        return new ChatBubble(content, {}, this);
    }
    if (const auto* failed = message_.as<FailedMessage>()) {
        QWidget* content = column(this);
        content->layout()->addWidget(bubbleTitle(s.assistantFailedTitle(), content));
        // The quote is left out when the failure carries no source text, so no empty pair of
        // quotation marks appears.
        if (!failed->failure.sourceText().isEmpty()) {
            // The type scale has no italic style: the quotation marks set the words apart.
            auto* quote =
                new ui::UserText(QStringLiteral("“") + failed->failure.sourceText() + QStringLiteral("”"),
                                 scale.footnote, content);
            quote->setObjectName(QStringLiteral("failed-quote"));
            // Detected from the bare words, without the quotation marks added around them.
            quote->setTextDirection(ui::detectTextDirection(failed->failure.sourceText()));
            quote->setColorRole(&ui::TokenColors::textSecondary);
            quote->setWordWrap(true);
            quote->setMaxLines(2);
            content->layout()->addWidget(quote);
        }
        content->layout()->addWidget(wrapped(chatFailedText(s, failed->failure), scale.subhead,
                                             &ui::TokenColors::textSecondary, content));
        return new ChatBubble(content, {}, this);
    }
    if (message_.is<MicBlockedMessage>()) {
        QWidget* content = column(this);
        auto* head = new QWidget(content);
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kViewBubbleGap);
        row->addWidget(
            new ui::IconGlyph(QStringLiteral("mic_off"), kViewSmallIcon, &ui::TokenColors::danger, head));
        row->addWidget(bubbleTitle(s.assistantMicBlockedTitle(), head), 1);
        content->layout()->addWidget(head);
        content->layout()->addWidget(
            wrapped(s.assistantMicBlockedBody(), scale.subhead, &ui::TokenColors::textSecondary, content));
        auto* settings = new ui::AppButton(
            s.assistantOpenSettings(),
            [open = context_.openOsSettings] {
                if (open) {
                    open();
                }
            },
            ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary, .size = ui::AppButtonSize::sm},
            content);
        settings->setObjectName(QStringLiteral("assistant-open-settings"));
        content->layout()->addWidget(settings);
        content->layout()->setAlignment(settings, Qt::AlignLeading);
        return new ChatBubble(content, {}, this);
    }
    if (const auto* drafts = message_.as<DraftsMessage>()) {
        drafts_ = new DraftsStack(context_, this);
        // Filled while the stack is still a direct child of this view; the bubble on the next line
        // then takes it over.
        drafts_->setMessage(id, *drafts, state);
        return new ChatBubble(drafts_, {.fullWidth = true}, this);
    }
    if (const auto* saved = message_.as<SavedMessage>()) {
        // Compares with the bare message id, so only an undo of the whole card marks it as busy.
        return savedCard(*saved, state.undoBusy == id);
    }
    // An unhandled type gets an empty widget, so rebuild and place can count on a body that is not
    // null.
    return new QWidget(this);
}

// Builds the card in the look of its state: open with buttons, settled without them, or undone
// with muted, struck-out rows. It is not patched afterwards; a change of the message or of
// undoBusy leads to a new card through rebuild.
QWidget* ChatMessageView::savedCard(const SavedMessage& saved, bool busy) {
    const l10n::Strings s = stringsOf(this);
    AssistantChat* chat = context_.chat;
    const QString id = message_.id();
    const bool undone = saved.state == SavedState::undone;
    const QList<api::AssistantSaved> live = saved.live();
    // Edit needs one clear target, so it is offered only while the card is open and live() gives
    // exactly one entry. The entry is copied, since the button outlives this call.
    const std::optional<api::AssistantSaved> single =
        saved.state == SavedState::open && live.size() == 1 ? std::optional(live.first()) : std::nullopt;
    QWidget* content = column(this, kViewRowGap);
    content->setObjectName(QStringLiteral("saved-card"));
    auto* head = new QWidget(content);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(kViewRowGap);
    headRow->addWidget(checkDisc(undone, head));
    const QString headText = undone ? s.assistantUndone() : s.assistantSavedIntro();
    auto* title = bubbleTitle(headText, head);
    title->setObjectName(QStringLiteral("saved-title"));
    headRow->addWidget(title, 1);
    head->setAccessibleName(headText);
    content->layout()->addWidget(head);
    for (const api::AssistantSaved& entry : saved.saved) {
        // A row counts as undone when the whole card is, or when its own id is among undoneIds, so
        // an open card can show a mix of both.
        const bool rowUndone = undone || saved.undoneIds.contains(entry.id());
        auto open = [nav = context_.navigation, entry] {
            if (nav.openItem) {
                nav.openItem(entry);
            }
        };
        content->layout()->addWidget(savedRow(entry, rowUndone, open, {}, false, content));
    }
    if (saved.state == SavedState::open) {
        auto* buttons = new QWidget(content);
        auto* flow = new ui::FlowLayout(buttons, kViewRowGap, kViewRowGap);
        flow->setContentsMargins(0, 0, 0, 0);
        if (single) {
            auto* edit = new ui::AppButton(
                s.commonEdit(),
                [nav = context_.navigation, entry = *single] {
                    if (nav.editItem) {
                        nav.editItem(entry);
                    }
                },
                ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary,
                                       .size = ui::AppButtonSize::sm,
                                       .icon = QStringLiteral("edit")},
                buttons);
            edit->setObjectName(QStringLiteral("saved-edit"));
            flow->addWidget(edit);
        }
        auto* undo = new ui::AppButton(
            s.assistantUndo(),
            [chat, id] { core::spawn(chat->undoSaved(id), QStringLiteral("undo saved entries")); },
            ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary,
                                   .size = ui::AppButtonSize::sm,
                                   .loading = busy,
                                   .icon = QStringLiteral("undo")},
            buttons);
        undo->setObjectName(QStringLiteral("saved-undo"));
        flow->addWidget(undo);
        // While the undo runs, the button gets an empty handler, so the entries cannot be kept in
        // the middle of being undone. The empty std::function is spelled out to give both branches
        // of the condition a common type.
        auto* keep = new ui::AppButton(
            s.assistantOk(), busy ? std::function<void()>() : [chat, id] { chat->keepSaved(id); },
            ui::AppButton::Options{.variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::sm},
            buttons);
        keep->setObjectName(QStringLiteral("saved-keep"));
        flow->addWidget(keep);
        content->layout()->addWidget(buttons);
    }
    ChatBubble::Options options{.fullWidth = true};
    // An undone card falls back to the assistant's plain surface without a border, because neither
    // role is set.
    if (!undone) {
        options.fill = &ui::TokenColors::positiveSoft;
        options.border = &ui::TokenColors::positive;
    }
    auto* bubble = new ChatBubble(content, options, this);
    bubble->setObjectName(QStringLiteral("saved-bubble"));
    // The fade becomes the message's body in place of the bubble, so place() does not see the
    // bubble's options and gives the card the full width because the cast fails.
    auto* fade = new ui::MountFade(bubble, this);
    return fade;
}

}  // namespace tobrix::assistant

/*
 * Shows the comments of one entry with a composer below, and sends and deletes comments. Watches
 * on the connection, the session, the comments query and the queued rows store their latest value
 * in a member and call apply(), which computes the next state and rebuilds the body only when that
 * differs from the one shown. Sending goes through the outbox and deleting straight to the api.
 * Both run as tasks that may outlive the widget, so they reach it through weak pointers and report
 * back with offerBack() and finishDelete().
 */
#include "features/entry/public/comment_thread.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/outbox/outbox_request.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/entry/public/entry_providers.h"
#include "features/entry/public/entry_queries.h"
#include "features/entry/src/state/comment_thread_state.h"
#include "features/entry/src/ui/entry_parts.h"
#include "features/invite/public/invite.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/desktop/clock_provider.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::entry {

namespace {

constexpr int kThreadGap = 12;
constexpr int kBubbleGap = 14;
constexpr int kAvatarSize = 34;
constexpr int kHeaderIcon = 20;
constexpr int kNoticeIcon = 20;
constexpr int kCardPadding = 16;
constexpr int kSendSize = 48;
constexpr int kSendIcon = 22;
constexpr int kDeleteIcon = 18;
constexpr int kBadgePadding = 8;
constexpr int kBadgeHeight = 22;
constexpr qreal kDimmed = 0.7;
constexpr int kMaxComposerLines = 4;
// Added to the height of the text lines in fitComposer(), so the editor is a little taller than
// its lines.
constexpr int kComposerInset = 8;

QVBoxLayout* threadColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* threadRow(QWidget* widget, int spacing) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The circular send button: filled with the accent while it can send, grey otherwise.
class CommentSendButton final : public ui::Clickable {
  public:
    explicit CommentSendButton(QWidget* parent) : ui::Clickable(parent) {
        setFixedSize(kSendSize, kSendSize);
        // Half the size, 24 for a 48 button, so the ring follows the circle.
        setRingRadius(kSendSize / 2.0);
        onHover = [this](bool) { update(); };
    }
    // The tap action stays put (it may be running when the text empties); only the state flips.
    void setSendable(bool sendable) {
        // Colour and input change together: paintEvent() picks its colours from isActive(), hence
        // the repaint.
        setInputEnabled(sendable);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        const bool active = isActive();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(active ? tokens.accent : tokens.surfaceStrong);
        painter.drawEllipse(QRectF(rect()));
        // (48 - 22) / 2 = 13 on each side centres the icon.
        const qreal inset = (kSendSize - kSendIcon) / 2.0;
        if (layoutDirection() == Qt::RightToLeft) {
            // The arrow points the way the text runs.
            painter.translate(width(), 0);
            // Mirroring maps x to width - x. As the icon is centred, its span from 13 to 35 lands
            // on itself and only the drawing flips.
            painter.scale(-1, 1);
        }
        ui::paintIcon(painter, QStringLiteral("send"), QRectF(inset, inset, kSendIcon, kSendIcon),
                      active ? tokens.onAccent : tokens.textTertiary);
    }
};

// A bubble whose secondary click opens its delete menu while that is possible.
class CommentBubbleView final : public QWidget {
  public:
    CommentBubbleView(std::function<void(QPoint)> onMenu, QWidget* parent)
        : QWidget(parent), onMenu_(std::move(onMenu)) {}

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        // Without a menu the base class ignores the event, so Qt passes it on to the parent
        // widget.
        if (onMenu_) {
            onMenu_(event->globalPos());
            event->accept();
            return;
        }
        QWidget::contextMenuEvent(event);
    }

  private:
    std::function<void(QPoint)> onMenu_;
};

// Equal stretches on both sides keep the icon and text centred as a pair. The key names the box,
// and the key with "-text" names its label, so tests or lookups can find either.
QWidget* notice(const QString& icon, const QString& text, const QString& key, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(key);
    auto* row = threadRow(box, 8);
    row->addStretch(1);
    row->addWidget(new ui::IconGlyph(icon, kNoticeIcon, &ui::TokenColors::textTertiary, box));
    auto* label = new ui::TextLabel(text, ui::TobrixTypeScale::of(parent).subhead, box);
    label->setColorRole(&ui::TokenColors::textSecondary);
    label->setWordWrap(true);
    label->setMaxLines(0);
    label->setObjectName(key + QStringLiteral("-text"));
    row->addWidget(label);
    row->addStretch(1);
    return box;
}

QWidget* placeholderRows(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("comments-loading"));
    auto* column = threadColumn(box, kBubbleGap);
    // Two rows shaped like bubbles: a 34 px circle (radius 17) and a bar of the same height that
    // takes the remaining width.
    for (int i = 0; i < 2; ++i) {
        auto* line = new QWidget(box);
        auto* row = threadRow(line, kThreadGap);
        row->addWidget(new ui::Skeleton(kAvatarSize, kAvatarSize, kAvatarSize / 2.0, line));
        row->addWidget(new ui::Skeleton(std::nullopt, kAvatarSize, kAvatarSize / 4.0, line), 1);
        column->addWidget(line);
    }
    return box;
}

// Each call takes a new client id, so sending the same text twice makes two separate requests.
data::OutboxRequest commentRequest(const QString& text, const data::CommentTarget& target) {
    return data::OutboxRequest::addComment(text, target.first, target.second, data::newClientId());
}

// Outlives the thread: it holds only values, long-lived services and weak pointers.
QCoro::Task<> submitComment(data::Outbox* outbox, data::OutboxRequest request, QPointer<CommentThread> thread,
                            QPointer<ui::ToastController> toasts, QString text, QString failedText,
                            QString notKeptText) {
    data::SubmitResult result;
    bool stored = true;
    try {
        auto submission = outbox->submit(request);
        result = co_await std::move(submission);
    } catch (...) {
        // The row could not even be stored; nothing to hand back.
        stored = false;
    }
    if (!stored) {
        // The store refused the row (a full disk, a read-only folder): the text goes back into
        // the field and the user hears why.
        if (thread) {
            thread->offerBack(text);
        }
        toastOn(toasts, notKeptText, ui::ToastKind::error);
        co_return;
    }
    // For the other outcomes nothing is left to do here: the composer is already empty, and a
    // comment still queued is shown through the ghost rows.
    if (result.outcome != data::SubmitOutcome::rejected) {
        co_return;
    }
    // The rejected row is dropped before its text is offered back, so that the comment does not
    // sit in the outbox and in the field at once. A failing discard is swallowed and must not keep
    // the user from getting the text back.
    auto discard = core::ignoringFailure(outbox->discard(request.id()), "the toast tells");
    co_await std::move(discard);
    if (thread) {
        thread->offerBack(text);
    }
    toastOn(toasts, failedText, ui::ToastKind::error);
}

// Takes its arguments by value because they must survive the suspension. The copied function also
// keeps alive what it captured, here the api and the event sink.
QCoro::Task<> deleteOneComment(std::function<QCoro::Task<>(QString, data::CommentTarget)> remove, QString id,
                               data::CommentTarget target, QPointer<CommentThread> thread,
                               QPointer<ui::ToastController> toasts, l10n::Strings strings) {
    std::exception_ptr failure;
    try {
        auto call = remove(id, target);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is caught and told in a toast, so the code below runs either way and the bubble
    // does not stay dimmed after a failed delete.
    if (failure) {
        toastOn(toasts,
                people::writeErrorText(strings.translator(), failure, strings.txdetailCommentFailed()),
                ui::ToastKind::error);
    }
    if (thread) {
        thread->finishDelete(id);
    }
}

data::CacheEvent commentChanged(const QString& id, const data::CommentTarget& target) {
    return data::EntityChanged{data::ChangedKind::comment, id, std::nullopt, target};
}

// The event is sent only once the delete has succeeded, as an exception from the call leaves
// before it. The task ends after the sink has finished, so the bubble stays dimmed until then. The
// shared pointers keep both services alive across the waits.
QCoro::Task<> deleteAndRefetch(std::shared_ptr<api::TobrixApi> api,
                               std::shared_ptr<invite::CacheEventSink> sink, QString id,
                               data::CommentTarget target) {
    auto call = api->deleteComment(id);
    co_await std::move(call);
    const data::CacheEvent event = commentChanged(id, target);
    co_await (*sink)(event);
}

}  // namespace

// The pill with the number of loaded comments.
class CommentBadge final : public QWidget {
  public:
    explicit CommentBadge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("comments-badge"));
        auto* row = threadRow(this, 0);
        row->setContentsMargins(kBadgePadding, 0, kBadgePadding, 0);
        // Starts empty; the thread keeps the badge hidden until apply() has a count for it.
        label_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(parent).footnoteStrong, this);
        label_->setColorRole(&ui::TokenColors::textSecondary);
        row->addWidget(label_);
        setFixedHeight(kBadgeHeight);
    }
    void setCount(int count) {
        label_->setText(QString::number(count));
        setAccessibleName(QString::number(count));
    }
    QString text() const { return label_->text(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::TobrixTokens::of(this).surfaceStrong);
        // A radius of half the height, 11 for 22, rounds the ends fully whatever the width of the
        // number.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

  private:
    ui::TextLabel* label_;
};

// Outbox, connection, clock and session are kept as plain pointers, so the services own none of
// them. The container must outlive the thread, and the outbox also has to outlive any send still
// running. The delete function is different: it shares ownership of the api and the sink.
CommentServices CommentServices::from(platform::ProviderContainer& container) {
    CommentServices services;
    services.container = &container;
    services.outbox = container.read(data::outboxProvider).get();
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.clock = container.read(platform::clockProvider).get();
    services.session = auth::sessionSourceOf(container).get();
    std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    std::shared_ptr<invite::CacheEventSink> sink = container.read(invite::cacheEventSinkProvider);
    services.deleteComment = [api, sink](QString id, data::CommentTarget target) {
        return deleteAndRefetch(api, sink, std::move(id), std::move(target));
    };
    return services;
}

// Builds the widgets first and starts the watches last, because their callbacks run apply(), which
// needs the badge, the card and the strings. The state starts as a default value so that apply()
// has something to compare with.
CommentThread::CommentThread(data::CommentTarget target, CommentServices services, QWidget* parent)
    : QWidget(parent),
      target_(std::move(target)),
      services_(std::move(services)),
      state_(std::make_unique<CommentThreadState>()) {
    setObjectName(QStringLiteral("comments-") + commentEntityValueName(target_.first));
    auto* column = threadColumn(this, kThreadGap);

    auto* header = new QWidget(this);
    auto* headerRow = threadRow(header, 8);
    headerRow->addWidget(new ui::IconGlyph(QStringLiteral("chat_bubble_outline"), kHeaderIcon,
                                           &ui::TokenColors::textSecondary, header));
    auto* title = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).headline, header);
    title->setObjectName(QStringLiteral("comments-title"));
    title->setAccessibleDescription(QStringLiteral("header"));
    headerRow->addWidget(title);
    badge_ = new CommentBadge(header);
    badge_->hide();
    headerRow->addWidget(badge_);
    headerRow->addStretch(1);
    column->addWidget(header);

    card_ = new QWidget;
    // apply() adds each new body through card_->layout(), so the layout has to exist before the
    // first call.
    threadColumn(card_, 0);
    auto* card = new ui::AppCard(
        card_, {.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding)}, this);
    card->setObjectName(QStringLiteral("comments-card"));
    column->addWidget(card);

    auto* composer = new QWidget(this);
    auto* composerRow = threadRow(composer, 8);
    ui::AppTextField::Options field;
    field.kind = ui::FieldKind::text;
    field.minLines = 1;
    field.maxLines = kMaxComposerLines;
    field.maxLength = kMaxLength;
    field.textCapitalization = ui::TextCapitalization::sentences;
    field.keyboardType = Qt::ImhMultiLine;
    // One line high when empty, growing with the text up to four.
    field.compact = true;
    input_ = new ui::AppTextField(field, composer);
    input_->setObjectName(QStringLiteral("comment-input"));
    composerRow->addWidget(input_, 1, Qt::AlignBottom);
    auto* send = new CommentSendButton(composer);
    send->setObjectName(QStringLiteral("comment-send"));
    // The local variable send hides the method of that name, hence the explicit this.
    send->onTap = [this] { this->send(); };
    send_ = send;
    composerRow->addWidget(send_, 0, Qt::AlignBottom);
    column->addWidget(composer);
    connect(input_, &ui::AppTextField::textChanged, this, [this] { applySend(); });
    // Enter breaks the line; Control+Enter (Command+Enter on macOS) sends.
    input_->editor()->installEventFilter(this);
    if (QPlainTextEdit* edit = input_->textEdit()) {
        // Follows the layout rather than the text, so a line that wraps because the field became
        // narrower also changes the height.
        connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitComposer(); });
    }
    fitComposer();

    // This callback uses the input and the send button, so both must be built before it is bound.
    // It ends with apply() because the body holds translated words too: notices, "you", relative
    // times and the status of queued comments.
    l10n::StringsScope::bind(this, [this, title](const l10n::Strings& s) {
        title->setText(s.txdetailComments());
        title->setAccessibleName(s.txdetailComments());
        input_->setHint(s.txdetailAddComment());
        input_->setAccessibleName(s.txdetailAddComment());
        input_->editor()->setAccessibleName(s.txdetailAddComment());
        send_->setAccessibleName(s.txdetailSend());
        send_->setToolTip(s.txdetailSend());
        apply();
    });

    // Each service may be null. Its watch is then skipped and the member keeps its initial value.
    if (services_.online) {
        onlineWatch_ = services_.online->value(this, [this](const bool& online) {
            online_ = online;
            apply();
        });
    }
    if (services_.session) {
        sessionWatch_ = services_.session->sessionValue(this, [this](const api::SessionState& session) {
            // Without a user the name is cleared, and the avatars of queued comments fall back to
            // the word for "you".
            myName_ = session.user ? session.user->name() : std::nullopt;
            apply();
        });
    }
    if (services_.container) {
        commentsWatch_ = commentsProvider(*services_.container, target_, this,
                                          [this](const data::QueryState<QList<api::TxComment>>& state) {
                                              // The whole query state is kept, not just the list,
                                              // since the error status decides between a notice
                                              // and the placeholder.
                                              comments_ = state;
                                              apply();
                                          });
        // Looked up with the parts of the same key that commentsQuery() uses, so loaded and queued
        // comments belong to the same target.
        ghosts_ = services_.container->read(offline::ghostRowsProvider,
                                            data::QueryKeys::comments(target_.first, target_.second).parts());
        ghostsWatch_ = ghosts_->rows().value(this, [this](const QList<data::GhostEntry>& rows) {
            queued_ = rows;
            apply();
        });
    }
    // The field starts empty, so this leaves the button disabled until the first text change.
    applySend();
}

// Defined here, where CommentThreadState is a complete type, as deleting it through its owning
// pointer requires.
CommentThread::~CommentThread() = default;

bool CommentThread::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && input_ && watched == input_->editor()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return is the main key and Enter the one on the keypad.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // On macOS Qt reports Command as ControlModifier and the Control key as MetaModifier, so
        // both are accepted.
        if (enter && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            send();
            // Consuming the event keeps the editor from adding a line break as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sets the editor's height from its line count, between one and four lines. With a line height of
// 20, three lines give 60 + 8 = 68. From the fifth line on the height stays at that of four.
void CommentThread::fitComposer() {
    QPlainTextEdit* edit = input_->textEdit();
    if (!edit) {
        return;
    }
    const ui::TextStyle& style = input_->textStyle();
    // A style without a line height of its own falls back to the spacing of its font.
    const qreal line =
        style.lineHeight > 0 ? style.shownLineHeight() : QFontMetricsF(style.font()).lineSpacing();
    // A plain-text layout measures its height in lines.
    const int lines =
        std::clamp(static_cast<int>(std::ceil(edit->document()->size().height())), 1, kMaxComposerLines);
    edit->setFixedHeight(static_cast<int>(std::ceil(line * lines)) + kComposerInset);
}

void CommentThread::applySend() {
    // The cast is unchecked: send_ must stay the CommentSendButton the constructor created.
    static_cast<CommentSendButton*>(send_)->setSendable(canSendComment(input_->text()));
}

// The one place where the shown thread changes. It gathers the members into inputs, computes the
// next state and swaps the body if needed. Calling it too often is harmless, so callers simply
// store their value and call it.
void CommentThread::apply() {
    const l10n::StringsScope* scope = l10n::StringsScope::find(this);
    // With no strings in reach nothing can be worded, so the call does nothing and a later one
    // does the work.
    if (!scope) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    CommentThreadInputs inputs;
    inputs.comments = comments_;
    inputs.queued = queued_;
    inputs.online = online_;
    inputs.deleting = deleting_;
    inputs.myName = myName_;
    inputs.now = services_.clock ? services_.clock->now() : QDateTime::currentDateTimeUtc();
    inputs.languageCode = s.translator().code();
    CommentThreadState next = commentThreadState(inputs, s);
    // The badge sits in the header, outside the body, so it is set before the early return below.
    if (next.badge) {
        badge_->setCount(*next.badge);
    }
    badge_->setVisible(next.badge.has_value());
    // The first state computed may equal the default one, a placeholder, so equality alone must
    // not end the call while no body exists. Relative times are part of the comparison: a comment
    // whose time text has changed causes a rebuild.
    if (body_ && next == *state_) {
        return;
    }
    *state_ = std::move(next);
    if (body_) {
        // Gone from lookups at once; deleted when the loop comes round.
        body_->setObjectName(QString());
        body_->hide();
        body_->setParent(nullptr);
        // The delete button lives in this body and its tap comes here through remove(). Deleting
        // at once would destroy the button, and the id its handler captured, while that handler is
        // still running.
        body_->deleteLater();
    }
    body_ = body(card_);
    card_->layout()->addWidget(body_);
}

// Reads the stored state, so apply() must assign it before calling.
QWidget* CommentThread::body(QWidget* parent) {
    const CommentThreadState& state = *state_;
    switch (state.body) {
        case CommentBody::notice:
            // The offline and the error notice both come here; they differ in their text alone.
            return notice(QStringLiteral("cloud_off"), state.noticeText, QStringLiteral("comments-offline"),
                          parent);
        case CommentBody::placeholder:
            return placeholderRows(parent);
        case CommentBody::empty:
            return notice(QStringLiteral("chat_bubble_outline"), state.noticeText,
                          QStringLiteral("comments-empty"), parent);
        case CommentBody::bubbles:
            break;
    }
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("comments-list"));
    auto* column = threadColumn(list, kBubbleGap);
    for (const CommentBubble& bubble : state.bubbles) {
        // The loop variable hides the method of the same name, hence the explicit this.
        column->addWidget(this->bubble(bubble, list));
    }
    return list;
}

QWidget* CommentThread::bubble(const CommentBubble& bubble, QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    // Stays empty for comments of others, for queued ones, when offline and during a delete; a
    // secondary click then goes to the base class.
    std::function<void(QPoint)> menu;
    if (bubble.deletable && bubble.deleteEnabled) {
        // Copied because the menu can stay open across a rebuild, when the bubble this reference
        // points to is gone.
        const QString id = bubble.commentId;
        const QString label = s.commonDelete();
        menu = [this, id, label](QPoint at) {
            ui::MenuAction action;
            action.label = label;
            action.icon = QStringLiteral("delete");
            action.destructive = true;
            // Not a coroutine: remove() runs completely within the call, and the returned task
            // only satisfies the signature.
            action.onSelected = [this, id]() -> QCoro::Task<> {
                remove(id);
                return core::ready();
            };
            // Anchored to the thread and not to the bubble, as apply() may replace the bubble
            // while the menu is open.
            core::spawn(ui::showAnchoredMenu(this, {action}, at), QStringLiteral("comment menu"));
        };
    }
    auto* view = new CommentBubbleView(std::move(menu), parent);
    view->setObjectName(bubble.key);
    auto* row = threadRow(view, kThreadGap);
    row->addWidget(new ui::Avatar(bubble.avatarName, kAvatarSize, view), 0, Qt::AlignTop);

    auto* texts = new QWidget(view);
    auto* column = threadColumn(texts, 2);
    auto* nameLine = new QWidget(texts);
    auto* nameRow = threadRow(nameLine, 8);
    auto* name = new ui::UserText(bubble.name, type.subhead.withWeight(600), nameLine);
    name->setObjectName(QStringLiteral("comment-name"));
    nameRow->addWidget(name);
    auto* time = new ui::TextLabel(bubble.time, type.footnote, nameLine);
    time->setColorRole(&ui::TokenColors::textSecondary);
    time->setObjectName(QStringLiteral("comment-time"));
    nameRow->addWidget(time);
    nameRow->addStretch(1);
    column->addWidget(nameLine);
    auto* body = new ui::UserText(bubble.body, type.subhead, texts);
    body->setObjectName(QStringLiteral("comment-body"));
    body->setWordWrap(true);
    body->setMaxLines(0);
    // A comment reads in its own direction (an English one keeps its full stop at its end in Arabic).
    body->setTextDirection(ui::detectTextDirection(bubble.body));
    column->addWidget(body);
    // Loaded comments have no status line; it tells a comment still waiting from one that needs
    // attention.
    if (bubble.queued) {
        auto* status = new ui::TextLabel(bubble.status, type.footnote, texts);
        status->setObjectName(QStringLiteral("comment-status"));
        status->setColorRole(bubble.statusDanger ? &ui::TokenColors::danger
                                                 : &ui::TokenColors::textSecondary);
        column->addWidget(status);
    }
    row->addWidget(texts, 1);

    if (bubble.deletable) {
        const QString id = bubble.commentId;
        auto* glyph =
            new ui::IconGlyph(QStringLiteral("delete"), kDeleteIcon, &ui::TokenColors::textSecondary);
        // Inside this lambda the plain name would mean the local button, so the method is called
        // through this. The id is captured by value, as the state's bubbles are replaced on the
        // next change.
        auto* remove = new ui::TapTarget(
            s.commonDelete(), glyph, [this, id] { this->remove(id); }, view);
        remove->setObjectName(QStringLiteral("comment-delete-") + id);
        remove->setTooltip(s.commonDelete());
        // While disabled the button keeps its place, so the text beside it does not reflow when a
        // delete starts or the connection drops.
        remove->setEnabledState(bubble.deleteEnabled);
        row->addWidget(remove, 0, Qt::AlignTop);
    }
    if (bubble.dimmed) {
        // Applies to the whole bubble, including its avatar, status and delete button. The view
        // takes ownership of the effect.
        auto* effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(kDimmed);
        view->setGraphicsEffect(effect);
    }
    return view;
}

// Takes the trimmed text, empties the field and hands the comment to the outbox, online or not.
// The text check is repeated here because Control+Enter arrives without passing through the
// button.
void CommentThread::send() {
    const QString text = input_->text().trimmed();
    if (text.isEmpty() || !services_.outbox) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    const bool online = !services_.online || services_.online->value();
    const data::OutboxRequest request = commentRequest(text, target_);
    // The field is cleared before the task is created. QCoro tasks run eagerly, so a quick failure
    // could call offerBack() at once, and that fills an empty field only.
    input_->setText(QString());
    input_->editor()->setFocus(Qt::OtherFocusReason);
    applySend();
    QPointer<ui::ToastController> toasts = ui::Toast::of(this);
    // The messages are worded now, while the strings are in reach; the task may finish after the
    // thread is gone.
    core::spawn(submitComment(services_.outbox, request, QPointer<CommentThread>(this), toasts, text,
                              s.txdetailCommentFailed(), s.pwaNotKept()),
                QStringLiteral("send comment"));
    // The comment has already been handed over; this only tells the user that it will go out
    // later.
    if (!online) {
        ui::Toast::show(this, s.pwaOfflineQueued(), ui::ToastKind::info);
    }
}

void CommentThread::remove(const QString& commentId) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    // Asks the service directly instead of using the stored flag, and without a service counts as
    // online. The check matters for a menu opened while online and used after the connection was
    // lost.
    const bool online = !services_.online || services_.online->value();
    if (!online) {
        ui::Toast::show(this, s.commonNeedsInternet(), ui::ToastKind::info);
        return;
    }
    // An id already in the set has a request running, so a second tap or menu choice does not send
    // another.
    if (!services_.deleteComment || deleting_.contains(commentId)) {
        return;
    }
    // Marked and redrawn before the task starts, so that finishDelete() finds the id even if the
    // task ends at once.
    deleting_.insert(commentId);
    apply();
    core::spawn(deleteOneComment(services_.deleteComment, commentId, target_, QPointer<CommentThread>(this),
                                 ui::Toast::of(this), s),
                QStringLiteral("delete comment"));
}

void CommentThread::offerBack(const QString& text) {
    // Text typed since the send is left alone; the rejected comment returns only to an empty
    // field.
    if (input_->text().isEmpty()) {
        input_->setText(text);
        applySend();
    }
}

void CommentThread::finishDelete(const QString& commentId) {
    // Redraws only if the id was really marked. After a failed delete this undims the bubble and
    // enables its button again when online.
    if (deleting_.remove(commentId)) {
        apply();
    }
}

}  // namespace tobrix::entry

/*
 * Builds the chat page and keeps it in step with the conversation. The constructor lays out the
 * fixed parts; after that each chat state goes through render, which updates the context pill,
 * lets renderThread match the views to the messages by id, announces a new assistant message and
 * follows the end of the thread. New examples or strings drop the built views and render again.
 * The scroll bar handlers and followNewest share a few flags that tell the page's own scrolling
 * from the reader's. Done, Escape and the pop guard ask mayClose first, which puts a question to
 * the user while drafts are open.
 */
#include "features/assistant/src/ui/assistant_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "core/src/util/async.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/ui/assistant_parts.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/motion.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {

namespace {

constexpr int kPageHeaderPadH = 16;
constexpr int kPageHeaderPadV = 10;
constexpr int kPageBadge = 28;
constexpr int kPageBadgeIcon = 16;
constexpr int kPageLargeBadge = 64;
constexpr int kPageLargeBadgeIcon = 32;
constexpr int kPageThreadPadH = 16;
constexpr int kPageThreadPadV = 12;
constexpr int kPagePillPadH = 12;
constexpr int kPagePillPadV = 6;
constexpr int kPageGap = 8;
constexpr int kPageWelcomeGap = 16;
constexpr int kPageComposerPad = 12;
constexpr int kPagePreferredWidth = 560;
constexpr int kPagePreferredHeight = 720;

// A round badge with the assistant's sparkle.
class SparkleBadge : public QWidget {
  public:
    SparkleBadge(int size, int icon, QWidget* parent) : QWidget(parent), size_(size), icon_(icon) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.accentSoft);
        p.drawEllipse(QRectF(0, 0, size_, size_));
        // Centres the icon: (28 - 16) / 2 = 6 in the header badge and (64 - 32) / 2 = 16 in the
        // large one.
        const qreal o = (size_ - icon_) / 2.0;
        ui::paintIcon(p, QStringLiteral("auto_awesome"), QRectF(o, o, icon_, icon_), t.accent);
    }

  private:
    int size_;
    int icon_;
};

// The capsule naming what the conversation is about.
class ContextPill : public QWidget {
  public:
    explicit ContextPill(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::TobrixTokens::of(this).surfaceRaised);
        // A radius of half the height keeps the ends round whatever height the text gives the
        // pill.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// A line under the header.
class HeaderRule : public QWidget {
  public:
    explicit HeaderRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(0, 0, width(), 0.5), ui::TobrixTokens::of(this).hairline);
    }
};

}  // namespace

// The argument has been moved into inputs_, so the body must read inputs_ and not inputs.
AssistantScreen::AssistantScreen(AssistantScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), scrollTo_(this, 0) {
    setObjectName(QStringLiteral("assistant-screen"));
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    // Filled in before the first render, because renderThread hands this context to each
    // ChatMessageView it creates.
    viewContext_.chat = inputs_.chat;
    viewContext_.navigation = navigation();
    // chips reads examples_ when it is called, so a view created after a change shows the new
    // examples.
    viewContext_.chips = [this](QWidget* parent) { return chips(parent); };
    viewContext_.todayIso = inputs_.todayIso;
    viewContext_.openOsSettings = inputs_.openOsSettings;

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Header.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("assistant-header"));
    auto* headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(kPageHeaderPadH, kPageHeaderPadV, kPageHeaderPadH, kPageHeaderPadV);
    headRow->setSpacing(kPageGap);
    headRow->addWidget(new SparkleBadge(kPageBadge, kPageBadgeIcon, header));
    // Made without text. The strings binding further down fills in the title and the label of the
    // Done button.
    title_ = new ui::TextLabel(QString(), scale.headline, header);
    title_->setObjectName(QStringLiteral("assistant-title"));
    title_->setHeading(true);
    headRow->addWidget(title_, 1);
    done_ = new ui::AppButton(
        QString(), [this] { done(); },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::md},
        header);
    done_->setObjectName(QStringLiteral("assistant-done"));
    headRow->addWidget(done_);
    column_->addWidget(header);
    column_->addWidget(new HeaderRule(this));
    // Context pill.
    contextPill_ = new ContextPill(this);
    contextPill_->setObjectName(QStringLiteral("assistant-context"));
    auto* pillRow = new QHBoxLayout(contextPill_);
    pillRow->setContentsMargins(kPagePillPadH, kPagePillPadV, kPagePillPadH, kPagePillPadV);
    contextText_ = new ui::UserText(QString(), scale.footnote, contextPill_);
    contextText_->setMaxLines(1);
    pillRow->addWidget(contextText_);
    auto* pillHost = new QHBoxLayout;
    pillHost->setContentsMargins(kPageThreadPadH, kPageGap, kPageThreadPadH, 0);
    pillHost->addWidget(contextPill_, 0, Qt::AlignHCenter);
    column_->addLayout(pillHost);
    // Thread.
    scroll_ = new QScrollArea(this);
    // Not a tab stop of its own: the controls inside are.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setObjectName(QStringLiteral("assistant-thread"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the page take the viewport's width, so messages wrap; there is no horizontal bar to
    // reach anything wider.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::OverlayScrollBar::attach(scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    // Needs no parent here: setWidget hands the page to the scroll area, which then owns it.
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(kPageThreadPadH, kPageThreadPadV, kPageThreadPadH, kPageThreadPadV);
    content_ = new QWidget(page);
    content_->setMaximumWidth(kMaxWidth);
    list_ = new QVBoxLayout(content_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    // This stretch has to stay at index 0. renderThread inserts messages from index 1 on, and the
    // welcome view goes in after it.
    list_->addStretch(1);
    pageRow->addWidget(content_, 1);
    scroll_->setWidget(page);
    column_->addWidget(scroll_, 1);
    // Composer.
    ComposerInputs composer = inputs_.composer;
    composer.chat = inputs_.chat;
    composer_ = new AssistantComposer(std::move(composer), this);
    auto* composerRow = new QHBoxLayout;
    composerRow->setContentsMargins(kPageComposerPad, kPageGap, kPageComposerPad, kPageComposerPad);
    // Full width up to its limit, then centred.
    composerRow->addStretch(0);
    composerRow->addWidget(composer_, 1);
    composerRow->addStretch(0);
    column_->addLayout(composerRow);
    announcer_ = new LiveAnnouncer(this);

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Kept up to date on each change, the page's own scrolling included. Frames in the middle
        // of an animated follow may count as away from the end, so scrolling_ keeps them from
        // cancelling that follow.
        following_ = followsEnd(value, scroll_->verticalScrollBar()->maximum());
        // The reader scrolled away: a follow still on its way must not pull them back.
        if (!scrolling_ && !following_) {
            pendingFollow_ = false;
            // Makes the run number of a queued follow stale, so its timer callback returns without
            // scrolling.
            ++followRun_;
            if (scrollTo_.isRunning()) {
                // Jumping to the value the reader has just chosen ends the animation there.
                scrollTo_.jumpTo(value);
            }
        }
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        // A new message enlarges the range only when the layout has run. The first such change
        // after followNewest moves straight to the new end and uses up the request.
        if (pendingFollow_) {
            pendingFollow_ = false;
            scrollThreadTo(maximum);
        }
    });
    // Animation frames go through scrollThreadTo, so the handler above does not take them for the
    // reader's scrolling.
    scrollTo_.onFrame([this] { scrollThreadTo(static_cast<int>(scrollTo_.value())); });

    // The composer's field takes the focus after the first frame; the page still takes Escape.
    // Not a Tab stop of its own: the composer is.
    setFocusPolicy(Qt::ClickFocus);
    // The barrier and back actions ask the page first.
    new ui::PopGuard([this] { return mayClose(); }, this);

    // Messages that are already there when the page opens are the baseline: render neither
    // announces them nor scrolls for them. This has to be set before the first render.
    if (inputs_.chat) {
        const AssistantChatState& state = inputs_.chat->current();
        lastMessageId_ = state.messages.isEmpty() ? QString() : state.messages.last().id();
        lastCount_ = state.messages.size();
    }
    if (inputs_.statusValue) {
        statusSub_ = inputs_.statusValue(this, [this](const std::optional<api::AssistantStatus>& status) {
            composer_->setMaxChars(composerMaxChars(status));
            // No status, no list and an empty list all become an empty list, for which chips falls
            // back to its built-in examples.
            const QStringList examples = status && status->examples() && !status->examples()->isEmpty()
                                             ? *status->examples()
                                             : QStringList();
            // Stops here when the examples are the same, because the rebuild below throws away
            // each message view with whatever state it holds.
            if (examples == examples_) {
                return;
            }
            examples_ = examples;
            if (inputs_.chat) {
                // The chips show the new examples.
                for (auto& view : views_) {
                    if (view) {
                        view->deleteLater();
                    }
                }
                // With the map empty and welcome_ null, render finds nothing to reuse and creates
                // the views anew.
                views_.clear();
                if (welcome_) {
                    welcome_->deleteLater();
                    welcome_ = nullptr;
                }
                render(inputs_.chat->current());
            }
        });
    }
    if (inputs_.composer.online) {
        onlineSub_ = inputs_.composer.online->changes(this, [](bool) {});
    }
    // Views take their texts when they are built, so the thread is dropped and rendered again with
    // the strings given here.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        title_->setText(s.assistantTitle());
        done_->setLabel(s.commonDone());
        if (inputs_.chat) {
            for (auto& view : views_) {
                if (view) {
                    view->deleteLater();
                }
            }
            views_.clear();
            if (welcome_) {
                welcome_->deleteLater();
                welcome_ = nullptr;
            }
            render(inputs_.chat->current());
        }
    });
    if (inputs_.chat) {
        // Connected after the layout and the baseline are in place, since render touches all of
        // them.
        chatSub_ =
            inputs_.chat->state().changes(this, [this](const AssistantChatState& state) { render(state); });
    }
    // After the first frame: the gate learns the chat is open, the status refreshes, the end shows.
    QTimer::singleShot(0, this, [this] {
        if (inputs_.openFlag) {
            inputs_.openFlag->set(true);
        }
        if (inputs_.refreshStatus) {
            core::spawn(inputs_.refreshStatus(), QStringLiteral("assistant status"));
        }
        scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
        // Typing starts at once; Escape still reaches the page from the field.
        composer_->input()->editor()->setFocus(Qt::OtherFocusReason);
    });
}

AssistantScreen::~AssistantScreen() {
    // The flag's pointer is copied out, because inputs_ no longer exists when the queued call
    // runs.
    if (platform::Watched<bool>* flag = inputs_.openFlag) {
        // Once the page is gone; posted to the conversation, which lives as long as the flag.
        QObject* owner = inputs_.chat ? static_cast<QObject*>(inputs_.chat) : QCoreApplication::instance();
        // Qt drops a queued call when its receiver is destroyed first, so the flag is not written
        // once the conversation has gone.
        QMetaObject::invokeMethod(
            owner, [flag] { flag->set(false); }, Qt::QueuedConnection);
    }
}

void AssistantScreen::keyPressEvent(QKeyEvent* event) {
    // Only a plain Escape leaves the page. Other keys, and Escape with a modifier, go to the base
    // class so that a parent can still handle them.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        done();
        return;
    }
    QWidget::keyPressEvent(event);
}

QSize AssistantScreen::sizeHint() const {
    return {kPagePreferredWidth, kPagePreferredHeight};
}

ChatNavigation AssistantScreen::navigation() const {
    ChatNavigation nav;
    // The method is const but its callbacks change the page. They hold a plain pointer to it, so
    // they must not be called after the page is destroyed.
    auto* self = const_cast<AssistantScreen*>(this);
    nav.openItem = [self](const api::AssistantSaved& saved) {
        // The handler and route are copied before leaving, so the action does not need the page
        // when it runs.
        auto open = self->inputs_.openSaved;
        const SavedEntryRoute route = savedEntryRoute(saved);
        self->leave([open, route] {
            if (open) {
                open(route);
            }
        });
    };
    nav.editItem = [self](const api::AssistantSaved& saved) {
        auto open = self->inputs_.openSaved;
        // The true is what sets editing apart from openItem; the way out of the page is the same.
        const SavedEntryRoute route = savedEntryRoute(saved, true);
        self->leave([open, route] {
            if (open) {
                open(route);
            }
        });
    };
    nav.detailsFor = [self](const api::AssistantDraft& draft) { return self->detailsFor(draft); };
    return nav;
}

// Picks the page that fits the draft's kind of details. An empty function means that there is
// nowhere to go, either because no handler was supplied or because the draft has no such details,
// so callers have to test the result.
std::function<void()> AssistantScreen::detailsFor(const api::AssistantDraft& draft) {
    const DraftDetails details = draftDetailsOf(draft);
    if (const auto* wallet = std::get_if<WalletDetails>(&details)) {
        auto open = inputs_.openWallet;
        const QString id = wallet->walletId;
        // Two steps: the outer function runs on the tap and asks to leave, the inner one is handed
        // to leaveTo and opens the wallet. The id is copied, since details ends with this call.
        return open ? std::function<void()>([this, open, id] { leave([open, id] { open(id); }); })
                    : std::function<void()>();
    }
    if (const auto* sheet = std::get_if<GroupExpenseDetails>(&details)) {
        auto open = inputs_.openGroupExpense;
        // Copied out of the local variant, because the function returned here is called after that
        // variant is gone.
        const GroupExpenseDetails fill = *sheet;
        return open ? std::function<void()>([this, open, fill] { leave([open, fill] { open(fill); }); })
                    : std::function<void()>();
    }
    if (const auto* group = std::get_if<GroupDetails>(&details)) {
        auto open = inputs_.openGroup;
        const QString id = group->groupId;
        return open ? std::function<void()>([this, open, id] { leave([open, id] { open(id); }); })
                    : std::function<void()>();
    }
    if (const auto* person = std::get_if<FriendDetails>(&details)) {
        auto open = inputs_.openFriend;
        const QString id = person->friendId;
        return open ? std::function<void()>([this, open, id] { leave([open, id] { open(id); }); })
                    : std::function<void()>();
    }
    return {};
}

// Does not go through mayClose, so following a link does not ask about open drafts. Without a
// leaveTo handler the action is dropped.
void AssistantScreen::leave(std::function<void()> action) {
    if (inputs_.leaveTo) {
        inputs_.leaveTo(std::move(action));
    }
}

void AssistantScreen::done() {
    // A refusal is not the end of it: if the user agrees to discard, askDiscard calls close
    // itself.
    if (mayClose() && inputs_.close) {
        inputs_.close();
    }
}

// More than a test: with open drafts it also starts the question and returns false at once,
// without waiting for the answer. A caller that gets false just stays.
bool AssistantScreen::mayClose() {
    if (inputs_.chat && inputs_.chat->current().hasOpenDrafts()) {
        core::spawn(askDiscard(), QStringLiteral("discard drafts"));
        return false;
    }
    return true;
}

namespace {

ui::ConfirmOptions discardOptions(const l10n::Strings& s) {
    ui::ConfirmOptions options;
    options.title = s.assistantDiscardTitle();
    options.message = s.assistantDiscardBody();
    options.confirmLabel = s.assistantDiscardDrop();
    options.cancelLabel = s.assistantDiscardKeep();
    options.destructive = true;
    return options;
}

}  // namespace

QCoro::Task<> AssistantScreen::askDiscard() {
    // One question at a time. Pressing Escape again while the dialog is open ends here.
    if (asking_) {
        co_return;
    }
    asking_ = true;
    // The page may be destroyed while the dialog waits, so after the await members are reached
    // only through this pointer, once it has been checked.
    QPointer<AssistantScreen> self(this);
    bool confirmed = false;
    // A dialog that fails counts as a "no": confirmed stays false, the drafts are kept, and
    // asking_ is still reset below so the question can come up again.
    try {
        auto question = ui::showConfirmDialog(this, discardOptions(l10n::StringsScope::of(this)));
        confirmed = co_await std::move(question);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    self->asking_ = false;
    if (confirmed) {
        if (self->inputs_.chat) {
            // Comes before close, so that a mayClose call made during closing finds the drafts
            // settled and does not ask again.
            self->inputs_.chat->ignoreAllDrafts();
        }
        if (self->inputs_.close) {
            self->inputs_.close();
        }
    }
}

// Used by the welcome view and, through viewContext_, by the message views. The given parent owns
// the result.
QWidget* AssistantScreen::chips(QWidget* parent) {
    QStringList texts = examples_;
    if (texts.isEmpty()) {
        const l10n::Strings s = l10n::StringsScope::of(this);
        texts = {s.assistantExample1(), s.assistantExample2(), s.assistantExample3()};
    }
    auto* flow = new ui::ChipFlow(true, parent);
    flow->setObjectName(QStringLiteral("assistant-examples"));
    QList<QWidget*> children;
    AssistantChat* chat = inputs_.chat;
    const platform::Watched<bool>* online = inputs_.composer.online;
    for (const QString& text : texts) {
        auto* chip =
            new ui::PickChip(ui::PickChip::Options{.label = text,
                                                   .onTap =
                                                       [chat, online, text] {
                                                           // The connection is checked at the tap and not when
                                                           // the chip is made, so chips need no rebuild when it
                                                           // changes. A missing online value counts as online.
                                                           if (chat && (!online || online->value())) {
                                                               chat->sendText(text);
                                                           }
                                                       }},
                             flow);
        chip->setObjectName(QStringLiteral("example-") + text);
        children.append(chip);
    }
    flow->setChildren(children);
    return flow;
}

void AssistantScreen::render(const AssistantChatState& state) {
    // There are no strings to build views from yet. Returning before anything is recorded leaves
    // the state for a later render to pick up.
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    // What the conversation is about.
    const bool named = state.context && !state.context->name.isEmpty();
    contextPill_->setVisible(named);
    if (named) {
        // The name is the user's and keeps its own direction inside the sentence.
        ui::AssistantContext shown = *state.context;
        // Changes the copy only; the direction marks must not get into the chat's own context.
        shown.name = ui::isolateWithDirection(shown.name);
        contextText_->setUserText(contextLine(l10n::StringsScope::of(this), shown));
    }
    renderThread(state);
    // A new message of the assistant is read out.
    const QString lastId = state.messages.isEmpty() ? QString() : state.messages.last().id();
    // Compares ids and not counts, so a later change to the same message is not announced a second
    // time.
    if (lastId != lastMessageId_) {
        lastMessageId_ = lastId;
        const ChatMessage last = state.messages.last();
        if (!last.fromUser()) {
            QPointer<LiveAnnouncer> announcer(announcer_);
            // The text is made now, while the message is at hand; only speaking it waits for the
            // next pass of the event loop.
            const QString text = announcementFor(last, l10n::StringsScope::of(this));
            QTimer::singleShot(0, announcer_, [announcer, text] {
                if (announcer) {
                    announcer->announce(text);
                }
            });
        }
    }
    if (state.messages.size() != lastCount_) {
        lastCount_ = state.messages.size();
        // Follows only when the reader was at the end. Someone reading further up stays where they
        // are.
        if (following_) {
            followNewest();
        }
    }
}

void AssistantScreen::renderThread(const AssistantChatState& state) {
    const bool greetingOnly = state.greetingOnly();
    // With only the greeting present, the welcome view takes the place of the message list.
    if (greetingOnly) {
        for (auto& view : views_) {
            if (view) {
                // Hidden right away, because deleteLater acts only from the event loop and a
                // visible view would take up space until then.
                view->hide();
                view->deleteLater();
            }
        }
        views_.clear();
        // An existing welcome view is kept, so further states do not rebuild it.
        if (!welcome_) {
            const l10n::Strings s = l10n::StringsScope::of(this);
            welcome_ = new QWidget(content_);
            welcome_->setObjectName(QStringLiteral("assistant-welcome"));
            auto* column = new QVBoxLayout(welcome_);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(kPageWelcomeGap);
            column->addStretch(1);
            column->addWidget(new SparkleBadge(kPageLargeBadge, kPageLargeBadgeIcon, welcome_), 0,
                              Qt::AlignHCenter);
            auto* greeting =
                new ui::TextLabel(s.assistantGreeting(), ui::TobrixTypeScale::of(this).body, welcome_);
            greeting->setAlignment(Qt::AlignCenter);
            greeting->setWordWrap(true);
            greeting->setMaxLines(0);
            column->addWidget(greeting);
            welcomeChips_ = chips(welcome_);
            column->addWidget(welcomeChips_);
            column->addStretch(1);
            // Against the stretch of 1 above it, 100 gives the welcome view nearly all the spare
            // height, and its own two stretches centre the content there.
            list_->addWidget(welcome_, 100);
        }
        return;
    }
    if (welcome_) {
        welcome_->hide();
        welcome_->deleteLater();
        welcome_ = nullptr;
    }
    // Collects the views still in use. Going from messages a, b to b, c updates the view of b,
    // creates one for c and removes that of a.
    QMap<QString, QPointer<ChatMessageView>> kept;
    const ChatMessage* previous = nullptr;
    int index = 1;  // after the stretch that keeps a short thread at the bottom
    for (const ChatMessage& message : state.messages) {
        // Null for an unknown id and also for a view that has been destroyed; both lead to a new
        // view.
        ChatMessageView* view = views_.value(message.id());
        if (view) {
            view->setMessage(message, state);
        } else {
            view = new ChatMessageView(message, state, viewContext_, content_);
        }
        // Worked out anew each time, since the gap depends on the message before, which may have
        // changed. The first message has no predecessor and passes null.
        view->layout()->setContentsMargins(0, messageGap(previous, message), 0, 0);
        // Taking the view out and inserting it at the running index keeps the layout in message
        // order. removeWidget does not delete the view.
        list_->removeWidget(view);
        list_->insertWidget(index++, view);
        view->show();
        kept.insert(message.id(), view);
        previous = &message;
    }
    for (auto it = views_.begin(); it != views_.end(); ++it) {
        if (it.value() && !kept.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
        }
    }
    // Replaced last, because the loop above still needs the old map to find the views that were
    // dropped.
    views_ = kept;
}

void AssistantScreen::scrollThreadTo(int value) {
    // setValue calls the valueChanged handler before it returns, so the flag has to be set around
    // it. Putting back the earlier value, and not false, keeps an outer call marked if this one is
    // nested.
    const bool was = std::exchange(scrolling_, true);
    scroll_->verticalScrollBar()->setValue(value);
    scrolling_ = was;
}

void AssistantScreen::followNewest() {
    pendingFollow_ = true;
    // Each request gets its own number, and only the latest one scrolls. If two messages arrive
    // together as runs 4 and 5, the callback of 4 finds 5 in followRun_ and returns.
    const quint64 run = ++followRun_;
    // Waits one pass of the event loop, since the layout may not have taken in the new view when
    // render returns.
    QTimer::singleShot(0, this, [this, run] {
        if (run != followRun_) {
            return;
        }
        QScrollBar* bar = scroll_->verticalScrollBar();
        const int duration = ui::TobrixMotion::duration(kFollowMs);
        // Without a duration there is nothing to animate, so the thread goes to its end in one
        // step.
        if (duration == 0) {
            scrollThreadTo(bar->maximum());
            return;
        }
        // Starts from where the bar is now; the animation may still hold the value of an earlier
        // run.
        scrollTo_.jumpTo(bar->value());
        scrollTo_.animateTo(bar->maximum(), duration, QEasingCurve::OutCubic);
    });
}

}  // namespace tobrix::assistant

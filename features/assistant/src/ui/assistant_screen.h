#pragma once

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/assistant_records.h"
#include "features/assistant/src/state/view_rules.h"
#include "features/assistant/src/ui/chat_views.h"
#include "features/assistant/src/ui/composer.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"
#include "ui/src/theme/animation.h"

class QScrollArea;
class QVBoxLayout;

namespace tobrix::platform {
class ProviderContainer;
}
namespace tobrix::ui {
class AppButton;
class TextLabel;
class UserText;
}  // namespace tobrix::ui

namespace tobrix::assistant {

class LiveAnnouncer;

// What the assistant screen reads and calls. The navigation is the app's.
struct AssistantScreenInputs {
    AssistantChat* chat = nullptr;
    platform::Watched<bool>* openFlag = nullptr;
    ComposerInputs composer;
    // The assistant status of the current language for as long as the context lives.
    std::function<platform::Subscription(QObject* context,
                                         std::function<void(const std::optional<api::AssistantStatus>&)>)>
        statusValue;
    std::function<QCoro::Task<>()> refreshStatus;
    std::function<QString()> todayIso;
    std::function<void()> openOsSettings;
    // Closes the page now.
    std::function<void()> close;
    // Closes the page, then runs the action once the page is gone.
    std::function<void(std::function<void()>)> leaveTo;
    std::function<void(const SavedEntryRoute&)> openSaved;
    std::function<void(const QString& walletId)> openWallet;
    std::function<void(const QString& groupId)> openGroup;
    std::function<void(const QString& friendId)> openFriend;
    // The group's expense sheet filled from a draft; none while the app has no such sheet.
    std::function<void(const GroupExpenseDetails&)> openGroupExpense;
};

// Everything but the navigation, over the container's services.
AssistantScreenInputs assistantScreenInputs(platform::ProviderContainer& container);

// The conversation page of "/assistant": header with Done, what the chat is about, the thread (or
// a welcome with examples) and the composer. It keeps the newest message in view while the user
// is at the end, reads the assistant's new messages out, and asks before open drafts are dropped.
class AssistantScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 680;
    static constexpr int kFollowMs = 220;

    explicit AssistantScreen(AssistantScreenInputs inputs, QWidget* parent = nullptr);
    ~AssistantScreen() override;

    // Done and Escape: closes, or asks first while drafts are open.
    void done();
    // Whether a close from outside (the barrier, a back action) may go ahead now; when not, the
    // discard question opens.
    bool mayClose();
    bool asking() const { return asking_; }
    bool following() const { return following_; }

    QScrollArea* thread() const { return scroll_; }
    AssistantComposer* composer() const { return composer_; }
    LiveAnnouncer* announcer() const { return announcer_; }
    ChatMessageView* messageView(const QString& id) const { return views_.value(id); }
    ChatNavigation navigation() const;

    QSize sizeHint() const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void render(const AssistantChatState& state);
    void renderThread(const AssistantChatState& state);
    QWidget* chips(QWidget* parent);
    void followNewest();
    void scrollThreadTo(int value);
    QCoro::Task<> askDiscard();
    void leave(std::function<void()> action);
    std::function<void()> detailsFor(const api::AssistantDraft& draft);

    AssistantScreenInputs inputs_;
    MessageViewContext viewContext_;
    QStringList examples_;
    bool following_ = true;
    bool asking_ = false;
    bool pendingFollow_ = false;
    // Set while the page itself moves the thread, so only the reader's scrolling cancels a follow.
    bool scrolling_ = false;
    quint64 followRun_ = 0;
    qsizetype lastCount_ = 0;
    QString lastMessageId_;

    QVBoxLayout* column_;
    ui::TextLabel* title_;
    ui::AppButton* done_;
    QWidget* contextPill_;
    ui::UserText* contextText_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* list_;
    QWidget* welcome_ = nullptr;
    QWidget* welcomeChips_ = nullptr;
    QMap<QString, QPointer<ChatMessageView>> views_;
    AssistantComposer* composer_;
    LiveAnnouncer* announcer_;
    ui::AnimatedValue scrollTo_;
    platform::Subscription chatSub_;
    platform::Subscription statusSub_;
    platform::Subscription onlineSub_;
};

}  // namespace tobrix::assistant

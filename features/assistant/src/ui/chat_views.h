#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/assistant/src/state/chat_model.h"
#include "features/assistant/src/ui/draft_card.h"
#include "ui/src/input/clickable.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/tokens.h"

class QVBoxLayout;

namespace tobrix::assistant {

class AssistantChat;

// What every message view reaches: the conversation's operations, the screen's navigation, the
// example chips and today's date.
struct MessageViewContext {
    AssistantChat* chat = nullptr;
    ChatNavigation navigation;
    std::function<QWidget*(QWidget* parent)> chips;
    std::function<QString()> todayIso;
    std::function<void()> openOsSettings;
};

// The frame of a bubble: on the reading-end side for the user's own, else the start side; 18 px
// corners but the one on the sender's side at the bottom; tappable when given an action.
class ChatBubble : public ui::Clickable {
    Q_OBJECT

  public:
    struct Options {
        bool mine = false;
        bool fullWidth = false;
        QColor ui::TokenColors::*fill = nullptr;  // default: accent for mine, raised surface else
        QColor ui::TokenColors::*border = nullptr;
        std::function<void()> onTap;
        QString tapHint;
        QString semanticLabel;
    };

    static constexpr int kRadius = 18;
    static constexpr int kSenderRadius = 6;

    ChatBubble(QWidget* child, Options options, QWidget* parent = nullptr);
    const Options& options() const { return options_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Options options_;
};

// Three dots in a wave while looping motion is allowed; still at 60 % otherwise.
class ThinkingDots : public QWidget {
    Q_OBJECT

  public:
    explicit ThinkingDots(QWidget* parent = nullptr);
    double dotOpacity(int index) const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    ui::AnimatedValue wave_;
};

// The drafts of one answer with the rows already saved from them; each draft keeps its card.
class DraftsStack : public QWidget {
    Q_OBJECT

  public:
    DraftsStack(const MessageViewContext& context, QWidget* parent = nullptr);
    void setMessage(const QString& id, const DraftsMessage& message, const AssistantChatState& state);
    AssistantDraftCard* card(const QString& key) const { return cards_.value(key); }

  private:
    MessageViewContext context_;
    QVBoxLayout* layout_;
    QWidget* header_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QMap<QString, QPointer<AssistantDraftCard>> cards_;
};

// One message of the conversation, drawn by its kind. Kept by the thread under the message's id
// and given each newer version of its message.
class ChatMessageView : public QWidget {
    Q_OBJECT

  public:
    ChatMessageView(const ChatMessage& message, const AssistantChatState& state, MessageViewContext context,
                    QWidget* parent = nullptr);
    void setMessage(const ChatMessage& message, const AssistantChatState& state);
    const ChatMessage& message() const { return message_; }
    DraftsStack* draftsStack() const { return drafts_; }

  private:
    void rebuild(const AssistantChatState& state);
    QWidget* build(const AssistantChatState& state);
    QWidget* savedCard(const SavedMessage& saved, bool busy);
    void place();

    ChatMessage message_;
    MessageViewContext context_;
    std::optional<QString> busyKey_;
    QWidget* body_ = nullptr;
    DraftsStack* drafts_ = nullptr;
};

}  // namespace tobrix::assistant

#pragma once

#include <QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/assistant/src/state/voice_take_controller.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"
#include "ui/src/theme/animation.h"

class QHBoxLayout;
class QVBoxLayout;

namespace tobrix::core {
class TimerFactory;
}
namespace tobrix::platform {
class PreferencesStore;
class VoiceRecorder;
}  // namespace tobrix::platform
namespace tobrix::ui {
class AppTextField;
class TapTarget;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::assistant {

class AssistantChat;
struct ComposerState;
class IconDisc;
class LiveAnnouncer;
class MicSlot;
class MicStage;
class SlideHint;
class TakeClock;
class LevelMeter;

// What the composer reads and calls.
struct ComposerInputs {
    AssistantChat* chat = nullptr;
    const platform::Watched<bool>* online = nullptr;
    platform::PreferencesStore* preferences = nullptr;
    std::shared_ptr<platform::VoiceRecorder> recorder;
    core::TimerFactory* timers = nullptr;  // the event loop's when none
};

// A pointer on the microphone as the composer sees it.
struct MicPointer {
    int id = 0;
    bool mouse = false;
    QPointF global;
    qint64 stampUs = 0;
};

// The input bar of the assistant: a growing text field with a send disc, or (while the field is
// empty) the microphone that records voice takes: a mouse click starts a take that a second click
// sends; a touch or pen press holds a take that is sent on release, locked by sliding up and
// cancelled by sliding toward the reading start. Ctrl+Enter or Cmd+Enter sends; Enter alone
// starts a new line.
class AssistantComposer : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 680;
    static constexpr const char* kMicExplainedKey = "tobrix.assistant.micExplained";

    explicit AssistantComposer(ComposerInputs inputs, QWidget* parent = nullptr);
    ~AssistantComposer() override;

    // The longest text the field takes (the assistant status's limit once known).
    void setMaxChars(int maxChars);
    int maxChars() const { return maxChars_; }

    VoiceTakeController* voice() const { return voice_.get(); }
    ui::AppTextField* input() const { return input_; }
    MicSlot* mic() const { return mic_; }
    ui::TextLabel* statusLine() const { return status_; }
    double dragOffset() const { return dragOffset_; }
    LiveAnnouncer* announcer() const { return announcer_; }

    // The user's intents.
    void send();
    void sendShortcut();
    bool canSend() const;
    bool hasText() const;

    // The pointer on the microphone.
    void pointerDown(const MicPointer& pointer);
    void pointerMove(const MicPointer& pointer);
    void pointerUp(const MicPointer& pointer);
    void pointerCancel(const MicPointer& pointer);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildInput(const QString& text);
    void render();
    void renderMain(const ComposerState& state);
    void onVoiceEvent(VoiceEvent event);
    void applyPrefill(const QString& text);
    void setDragOffset(double offset);
    bool online() const;
    QCoro::Task<bool> explain();

    ComposerInputs inputs_;
    std::unique_ptr<VoiceTakeController> voice_;
    int maxChars_;
    double dragOffset_ = 0;
    std::optional<int> pointerId_;
    bool clickMode_ = false;
    QPointF pressOrigin_;
    VoicePhase shownPhase_ = VoicePhase::idle;
    bool wasLocked_ = false;

    QVBoxLayout* column_;
    ui::TextLabel* status_;
    QString shownStatus_;
    QWidget* mainArea_;
    QHBoxLayout* mainLayout_;
    ui::AppTextField* input_ = nullptr;
    QWidget* holdingRow_ = nullptr;
    QWidget* lockedRow_ = nullptr;
    SlideHint* slideHint_ = nullptr;
    TakeClock* clock_ = nullptr;
    LevelMeter* meter_ = nullptr;
    MicSlot* mic_;
    ui::TapTarget* sendDisc_;
    IconDisc* sendFace_;
    QPointer<MicStage> stage_;
    LiveAnnouncer* announcer_;
    platform::Subscription onlineSub_;
    platform::Subscription chatSub_;
    platform::Subscription voiceSub_;
};

// The round microphone (44 × 44): raw pointer events go to the composer; the keyboard and
// assistive technology toggle the take.
class MicSlot : public QWidget {
    Q_OBJECT

  public:
    explicit MicSlot(AssistantComposer* composer, QWidget* parent = nullptr);
    void setPhase(VoicePhase phase);
    VoicePhase phase() const { return phase_; }
    QSize sizeHint() const override { return {44, 44}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    AssistantComposer* composer_;
    VoicePhase phase_ = VoicePhase::idle;
    bool ring_ = false;
};

}  // namespace tobrix::assistant

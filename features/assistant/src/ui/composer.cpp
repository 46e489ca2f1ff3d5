/*
 * Builds the assistant's input bar and keeps it in step with the voice take, the online state and
 * the language. The constructor connects a take controller to the chat and the preferences, lays
 * out a status line above the field, microphone and send disc, and then subscribes to its sources.
 * Their changes lead to render(), which derives one ComposerState from the current values and
 * pushes it to the widgets. From there renderMain() replaces the text field with a holding or
 * locked row as the take changes phase. Without a strings scope render() does nothing, so binding
 * the strings triggers the first full drawing.
 */
#include "features/assistant/src/ui/composer.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/state/composer_state.h"
#include "features/assistant/src/ui/assistant_parts.h"
#include "features/assistant/src/ui/composer_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {

namespace {

constexpr int kBarRowGap = 12;
constexpr int kBarStatusGap = 6;

}  // namespace

// Order matters here: the controller, the main area and both discs must exist before buildInput()
// and the subscriptions, because their callbacks end in render(), which touches all of them.
AssistantComposer::AssistantComposer(ComposerInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), maxChars_(kDefaultMaxTextChars) {
    setObjectName(QStringLiteral("assistant-composer"));
    setMaximumWidth(kMaxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    VoiceTakeInputs voice;
    voice.recorder = inputs_.recorder;
    // Asked anew through the callback, so a connection lost after construction is taken into
    // account.
    voice.mayRecord = [this] { return online(); };
    platform::PreferencesStore* prefs = inputs_.preferences;
    // A missing store and a key never written both count as not yet explained, so without a store
    // the answer is true every time.
    voice.needsExplainer = [prefs] {
        return !(prefs && prefs->getBool(QString::fromLatin1(kMicExplainedKey)).value_or(false));
    };
    voice.explain = [this] { return explain(); };
    AssistantChat* chat = inputs_.chat;
    voice.onBlocked = [chat] {
        if (chat) {
            chat->noteMicBlocked();
        }
    };
    voice.onEvent = [this](VoiceEvent event) { onVoiceEvent(event); };
    voice.onTake = [chat](const platform::VoiceTake& take) {
        if (chat) {
            chat->sendVoice(take.path, take.durationMs);
        }
    };
    voice.timers = inputs_.timers;
    voice_ = std::make_unique<VoiceTakeController>(std::move(voice));

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kBarStatusGap);
    status_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setMaxLines(2);
    status_->setColorRole(&ui::TokenColors::warning);
    column_->addWidget(status_);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(kBarGap);
    mainArea_ = new QWidget(this);
    mainLayout_ = new QHBoxLayout(mainArea_);
    mainLayout_->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the field all spare width, and the bottom alignment keeps the discs
    // level with its last line as it grows from one line to four.
    bar->addWidget(mainArea_, 1, Qt::AlignBottom);
    mic_ = new MicSlot(this, this);
    // The send chord must also work while the microphone has the focus, which render() gives it
    // once a take is locked.
    mic_->installEventFilter(this);
    bar->addWidget(mic_, 0, Qt::AlignBottom);
    sendFace_ = new IconDisc(kBarBox, kBarMicIcon, QStringLiteral("arrow_upward"), DiscLook::accent, this);
    sendDisc_ = new ui::TapTarget(
        QString(), sendFace_, [this] { send(); }, this);
    sendDisc_->setObjectName(QStringLiteral("assistant-send"));
    bar->addWidget(sendDisc_, 0, Qt::AlignBottom);
    column_->addLayout(bar);
    announcer_ = new LiveAnnouncer(this);
    buildInput(QString());

    if (inputs_.online) {
        onlineSub_ = inputs_.online->changes(this, [this](bool) { render(); });
    }
    // Only changes of the prefill get here. A change to no prefill is skipped, so consuming one
    // does not empty the field that was just filled.
    if (chat) {
        chatSub_ = chat->state().selectChanges(
            this, [](const AssistantChatState& s) { return s.prefill; },
            std::function<void(const std::optional<ComposerPrefill>&)>(
                [this](const std::optional<ComposerPrefill>& prefill) {
                    if (prefill) {
                        applyPrefill(prefill->text);
                    }
                }));
    }
    voiceSub_ = voice_->changes(this, [this] { render(); });
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        input_->setHint(s.assistantPlaceholder());
        input_->setAccessibleName(s.assistantPlaceholder());
        if (QWidget* editor = input_->focusTarget()) {
            editor->setAccessibleName(s.assistantPlaceholder());
        }
        sendDisc_->setAccessibleName(s.assistantSendLabel());
        sendDisc_->setTooltip(s.assistantSendLabel());
        // Forgetting the last status makes render() announce a line that is still showing again,
        // now in the newly bound language.
        shownStatus_.clear();
        render();
    });
    core::spawn(voice_->probe(), QStringLiteral("microphone probe"));
}

AssistantComposer::~AssistantComposer() {
    // The subscription goes first, so a change reported while the controller shuts down cannot
    // call render() on a composer being destroyed.
    voiceSub_.reset();
    voice_->dispose();
    // The stage is created on the window rather than on the composer, so it has to be removed
    // separately. The QPointer is already null if the window took it along.
    if (stage_) {
        stage_->deleteLater();
    }
}

// Creates the text field, or replaces it when the limit changes, since the limit is part of the
// options handed over at construction. Text, focus, labels and the event filter have to be carried
// over to the new field by hand.
void AssistantComposer::buildInput(const QString& text) {
    // Read before the old field is hidden, because a hidden widget loses the focus.
    const bool focused = input_ && input_->editor()->hasFocus();
    if (input_) {
        input_->hide();
        input_->deleteLater();
    }
    ui::AppTextField::Options options;
    options.kind = ui::FieldKind::text;
    options.minLines = 1;
    options.maxLines = 4;
    options.maxLength = maxChars_;
    options.textCapitalization = ui::TextCapitalization::sentences;
    options.compact = true;
    // Typing dismisses the voice hint, and the render switches between microphone and send disc
    // when the field becomes empty or stops being so.
    options.onChanged = [this](const QString&) {
        voice_->clearHint();
        render();
    };
    input_ = new ui::AppTextField(options, mainArea_);
    input_->setObjectName(QStringLiteral("assistant-input"));
    if (l10n::StringsScope::find(this)) {
        const l10n::Strings s = l10n::StringsScope::of(this);
        input_->setHint(s.assistantPlaceholder());
        input_->setAccessibleName(s.assistantPlaceholder());
        if (QWidget* editor = input_->focusTarget()) {
            editor->setAccessibleName(s.assistantPlaceholder());
        }
    }
    input_->setText(text.left(maxChars_));
    // The filter belongs to one editor object, so each new field needs it again or the send chord
    // would stop working.
    input_->editor()->installEventFilter(this);
    mainLayout_->insertWidget(0, input_, 1);
    if (focused) {
        input_->editor()->setFocus();
    }
}

// Zero, negative and unchanged limits are ignored. A lower limit cuts what is already typed: with
// "hello world" in the field, a limit of 5 leaves "hello".
void AssistantComposer::setMaxChars(int maxChars) {
    if (maxChars == maxChars_ || maxChars <= 0) {
        return;
    }
    maxChars_ = maxChars;
    buildInput(input_->text());
    render();
}

// Can be called at any time and repeatedly: it reads everything afresh and only acts on changes
// where repetition would be noticed, as with announcements and focus.
void AssistantComposer::render() {
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    const VoicePhase phase = voice_->phase();
    const ComposerState state = composerState({.phase = phase,
                                               .online = online(),
                                               .tooShort = voice_->tooShort(),
                                               .micUsable = voice_->micUsable(),
                                               .hasText = hasText()},
                                              s);
    status_->setObjectName(state.statusName);
    status_->setText(state.statusLine);
    status_->setVisible(!state.statusLine.isEmpty());
    // The clock and level of a running take cause many renders, so a line is announced only when
    // it differs from the last one.
    if (state.statusLine != shownStatus_) {
        shownStatus_ = state.statusLine;
        announcer_->announce(state.statusLine);
    }
    renderMain(state);
    // The button.
    mic_->setVisible(state.micShown);
    mic_->setPhase(phase);
    mic_->setAccessibleName(state.micLabel);
    mic_->setAccessibleDescription(state.micHint);
    // Qt shows a tooltip that looks like markup as rich text; escaping keeps the label literal.
    mic_->setToolTip(state.micLabel.toHtmlEscaped());
    // The two discs share one place: exactly one of them is shown, as micShown decides.
    sendDisc_->setVisible(!state.micShown);
    sendDisc_->setEnabledState(state.sendEnabled);
    sendFace_->setLook(state.sendEnabled ? DiscLook::accent : DiscLook::disabled);
    if (!stage_ && phase == VoicePhase::holding) {
        // Over the window: the enlarged microphone reaches beyond the bar.
        stage_ = new MicStage(mic_, window());
    }
    if (stage_) {
        stage_->setHolding(phase == VoicePhase::holding);
        stage_->update();
    }
    // Only the step into the locked phase moves the focus. Later renders of the same take leave it
    // wherever the user has put it.
    if (phase == VoicePhase::locked && !wasLocked_) {
        // Enter or Space now sends the take.
        QPointer<MicSlot> mic(mic_);
        // Queued so that the focus moves after the current event has been handled. The call is
        // dropped if the composer is gone by then, and the pointer covers the microphone.
        QMetaObject::invokeMethod(
            this,
            [mic] {
                if (mic) {
                    mic->setFocus(Qt::OtherFocusReason);
                }
            },
            Qt::QueuedConnection);
    }
    wasLocked_ = phase == VoicePhase::locked;
}

void AssistantComposer::renderMain(const ComposerState& state) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const VoicePhase phase = voice_->phase();
    // Rows are rebuilt only on a phase change, or when a phase other than idle has no row yet;
    // other renders just refresh the clock and meter. Going from holding to locked, for example,
    // removes the holding row and builds the locked one in the same pass.
    if (phase != shownPhase_ || (phase != VoicePhase::idle && !holdingRow_ && !lockedRow_)) {
        shownPhase_ = phase;
        for (QWidget** row : {&holdingRow_, &lockedRow_}) {
            if (*row) {
                (*row)->hide();
                (*row)->deleteLater();
                *row = nullptr;
            }
        }
        // These three are children of the removed row. Clearing them stops setDragOffset() and the
        // updates below from reaching widgets about to be deleted.
        slideHint_ = nullptr;
        clock_ = nullptr;
        meter_ = nullptr;
        input_->setVisible(state.inputShown);
        if (phase == VoicePhase::holding) {
            holdingRow_ = new QWidget(mainArea_);
            holdingRow_->setObjectName(QStringLiteral("assistant-holding-row"));
            holdingRow_->setMinimumHeight(kBarBox);
            auto* row = new QHBoxLayout(holdingRow_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kBarRowGap);
            clock_ = new TakeClock(holdingRow_);
            row->addWidget(clock_);
            slideHint_ = new SlideHint(holdingRow_);
            slideHint_->setText(s.assistantSlideToCancel());
            // The finger may have moved before this row existed, so the hint starts from the
            // stored offset.
            slideHint_->setOffset(dragOffset_);
            row->addWidget(slideHint_, 1);
            mainLayout_->addWidget(holdingRow_, 1);
        } else if (phase == VoicePhase::locked) {
            lockedRow_ = new QWidget(mainArea_);
            lockedRow_->setObjectName(QStringLiteral("assistant-locked-row"));
            lockedRow_->setMinimumHeight(kBarBox);
            auto* row = new QHBoxLayout(lockedRow_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kBarRowGap);
            auto* trash = new ui::TapTarget(
                s.assistantDiscardRecording(),
                new IconDisc(kBarBox, kBarMicIcon, QStringLiteral("delete"), DiscLook::raised, lockedRow_),
                [this] { core::spawn(voice_->discard(), QStringLiteral("discard the take")); }, lockedRow_);
            trash->setObjectName(QStringLiteral("assistant-trash"));
            row->addWidget(trash);
            clock_ = new TakeClock(lockedRow_);
            row->addWidget(clock_);
            row->addStretch(1);
            meter_ = new LevelMeter(lockedRow_);
            row->addWidget(meter_);
            row->addStretch(1);
            mainLayout_->addWidget(lockedRow_, 1);
        }
    }
    // Both rows have a clock but only the locked one has a meter, hence the separate checks.
    if (clock_) {
        clock_->setElapsed(voice_->elapsedMs(), s.assistantListening());
    }
    if (meter_) {
        meter_->setLevel(voice_->level());
    }
}

}  // namespace tobrix::assistant

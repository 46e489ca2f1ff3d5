/*
 * Derives everything the composer shows from one ComposerFacts value, keeping no state between
 * calls. composerState leaves the priority of status lines and the choice of button to the rules
 * in view_rules, then adds texts and flags. The other functions interpret raw pointer and key
 * input.
 */
#include "features/assistant/src/state/composer_state.h"

#include <algorithm>

#include "l10n/src/generated/strings.h"

namespace tobrix::assistant {

ComposerState composerState(const ComposerFacts& facts, const l10n::Strings& s) {
    const bool running = facts.phase != VoicePhase::idle;
    ComposerState state;
    switch (composerStatus(facts.online, facts.tooShort, running, facts.micUsable, facts.hasText)) {
        case ComposerStatus::offline:
            state.statusLine = s.assistantOffline();
            state.statusName = QStringLiteral("assistant-offline");
            break;
        case ComposerStatus::tooShort:
            state.statusLine = s.assistantTooShort();
            state.statusName = QStringLiteral("assistant-too-short");
            break;
        case ComposerStatus::noRecorder:
            state.statusLine = s.assistantMicNoRecorder();
            state.statusName = QStringLiteral("assistant-no-recorder");
            break;
        case ComposerStatus::none:
            break;
    }
    // composerButton takes hasText before micUsable, composerStatus the reverse; all are bool, so
    // a swapped pair would still compile.
    state.micShown = composerButton(running, facts.hasText, facts.micUsable) == ComposerButton::mic;
    const bool locked = facts.phase == VoicePhase::locked;
    state.micLabel = locked ? s.assistantStopLabel() : s.assistantMicLabel();
    state.micHint = locked ? QString() : s.assistantMicHintClick();
    state.sendEnabled = facts.hasText && facts.online;
    state.inputShown = !running;
    return state;
}

TakeDrag takeDrag(QPointF pressed, QPointF now, bool rightToLeft) {
    TakeDrag drag;
    // In a right-to-left layout the reading start is on the right, so the sign flips. Left to
    // right, a press at x 200 dragged to 80 gives sideways 120 but hintOffset 90.
    drag.sideways = rightToLeft ? now.x() - pressed.x() : pressed.x() - now.x();
    drag.up = pressed.y() - now.y();
    drag.hintOffset = std::clamp(drag.sideways, 0.0, kSlideRange);
    return drag;
}

bool isReturnKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isSendChord(int key, Qt::KeyboardModifiers modifiers) {
    // On macOS Qt reports Cmd as ControlModifier and Ctrl as MetaModifier, so testing both accepts
    // either key there.
    return isReturnKey(key) && (modifiers & (Qt::ControlModifier | Qt::MetaModifier));
}

}  // namespace tobrix::assistant

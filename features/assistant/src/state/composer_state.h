#pragma once

// What the composer shows, as plain values built from the take's phase, the connection, the
// field's text and the microphone: the status line, which round button, their labels, and how a
// held take's drag and the send chord read. No widget here.

#include <QPointF>
#include <QString>
#include <QtGlobal>

#include "features/assistant/src/state/view_rules.h"
#include "features/assistant/src/state/voice_take_controller.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::assistant {

struct ComposerFacts {
    VoicePhase phase = VoicePhase::idle;
    bool online = true;
    bool tooShort = false;  // the last take was too short to send
    bool micUsable = true;
    bool hasText = false;  // more than blanks in the field
};

struct ComposerState {
    // The line above the bar and the name tests and the audit find it by; empty for none.
    QString statusName;
    QString statusLine;
    bool micShown = true;  // else the send disc
    QString micLabel;
    QString micHint;
    bool sendEnabled = false;
    bool inputShown = true;  // the field, while no take runs

    friend bool operator==(const ComposerState&, const ComposerState&) = default;
};

ComposerState composerState(const ComposerFacts& facts, const l10n::Strings& strings);

// A held take's drag from where it was pressed: toward the reading start and up, in px; the hint
// follows the sideways part within the slide range.
struct TakeDrag {
    double sideways = 0;
    double up = 0;
    double hintOffset = 0;
};
TakeDrag takeDrag(QPointF pressed, QPointF now, bool rightToLeft);

// Return or Enter; with Ctrl or Cmd it sends (Enter alone starts a new line).
bool isReturnKey(int key);
bool isSendChord(int key, Qt::KeyboardModifiers modifiers);

}  // namespace tobrix::assistant

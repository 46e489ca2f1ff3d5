// The composer's intents: sending the text, the send chord, a prefill from the conversation, the
// microphone explainer, and the pointer on the microphone that drives the voice take.

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "core/src/util/async.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/state/composer_state.h"
#include "features/assistant/src/ui/assistant_parts.h"
#include "features/assistant/src/ui/composer.h"
#include "features/assistant/src/ui/composer_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/theme/haptics.h"

namespace tobrix::assistant {

// Without an online source the composer counts as online.
bool AssistantComposer::online() const {
    return inputs_.online ? inputs_.online->value() : true;
}

// White space alone counts as empty: a field holding two spaces and a line break cannot be sent
// and still lets the microphone start a take.
bool AssistantComposer::hasText() const {
    return !input_->text().trimmed().isEmpty();
}

bool AssistantComposer::canSend() const {
    return hasText() && online();
}

void AssistantComposer::send() {
    if (!canSend()) {
        return;
    }
    ui::HapticsScope::play(this);
    const QString text = input_->text();
    // Cleared before the chat is called, so anything that call puts into the field is not wiped
    // afterwards. The text itself goes out untrimmed.
    input_->setText(QString());
    if (inputs_.chat) {
        inputs_.chat->sendText(text);
    }
    render();
}

// A locked take has precedence over the text field: the chord finishes and sends it.
void AssistantComposer::sendShortcut() {
    if (voice_->phase() == VoicePhase::locked) {
        core::spawn(voice_->finish(true), QStringLiteral("send the take"));
        return;
    }
    send();
}

// Replaces whatever was typed, cut to the limit. The text is used before consumePrefill() runs, as
// it may refer to the very prefill being consumed.
void AssistantComposer::applyPrefill(const QString& text) {
    input_->setText(text.left(maxChars_));
    if (inputs_.chat) {
        inputs_.chat->consumePrefill();
    }
    input_->editor()->setFocus(Qt::OtherFocusReason);
    render();
}

bool AssistantComposer::eventFilter(QObject* watched, QEvent* event) {
    // Accepting the ShortcutOverride makes Qt deliver the chord as a key press instead of
    // triggering a shortcut. Only the key press sends, so the pair of events sends once, and
    // returning true keeps the editor from handling it too.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isSendChord(key->key(), key->modifiers())) {
            if (event->type() == QEvent::KeyPress) {
                sendShortcut();
            }
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AssistantComposer::setDragOffset(double offset) {
    dragOffset_ = offset;
    if (slideHint_) {
        slideHint_->setOffset(offset);
    }
}

void AssistantComposer::onVoiceEvent(VoiceEvent event) {
    switch (event) {
        case VoiceEvent::started:
            ui::HapticsScope::play(this);
            if (l10n::StringsScope::find(this)) {
                announcer_->announce(l10n::StringsScope::of(this).assistantListening());
            }
            break;
        case VoiceEvent::locked:
        case VoiceEvent::cancelled:
            ui::HapticsScope::play(this);
            setDragOffset(0);
            break;
        case VoiceEvent::tooShort:
        case VoiceEvent::sent:
            setDragOffset(0);
            break;
    }
}

namespace {

// Outside the coroutine: g++ 12 mishandles braced lists there.
ui::ConfirmOptions micExplainerOptions(const l10n::Strings& s) {
    ui::ConfirmOptions options;
    options.title = s.assistantMicExplainer();
    options.confirmLabel = s.assistantMicAllow();
    options.destructive = false;
    return options;
}

}  // namespace

// Yields true only if the user agreed and the composer still exists at the end. Declining leaves
// the key unwritten, so the question comes up again at the next take.
QCoro::Task<bool> AssistantComposer::explain() {
    QPointer<AssistantComposer> self(this);
    if (!l10n::StringsScope::find(this)) {
        co_return false;
    }
    auto asking = ui::showConfirmDialog(this, micExplainerOptions(l10n::StringsScope::of(this)));
    const bool confirmed = co_await std::move(asking);
    // The composer can be destroyed while the dialog is open, so after the wait members are
    // reached only through self, once checked.
    if (!self || !confirmed) {
        co_return false;
    }
    if (platform::PreferencesStore* prefs = self->inputs_.preferences) {
        auto writing = prefs->setBool(QString::fromLatin1(kMicExplainedKey), true);
        co_await std::move(writing);
    }
    co_return static_cast<bool>(self);
}

// Follows one pointer at a time; others are ignored until it is released or cancelled. Whether the
// press is a click is settled here, so a phase change during the press does not alter what its
// release means. Clicks act on release, whereas touch and pen start the take at once.
void AssistantComposer::pointerDown(const MicPointer& pointer) {
    if (pointerId_ || hasText()) {
        return;
    }
    pointerId_ = pointer.id;
    clickMode_ = voice_->phase() == VoicePhase::locked;
    if (clickMode_ || pointer.mouse) {
        return;
    }
    pressOrigin_ = pointer.global;
    setDragOffset(0);
    if (input_->editor()->hasFocus()) {
        input_->editor()->clearFocus();
    }
    core::spawn(voice_->pressDown(pointer.stampUs), QStringLiteral("microphone press"));
}

void AssistantComposer::pointerMove(const MicPointer& pointer) {
    if (!pointerId_ || *pointerId_ != pointer.id || clickMode_ || pointer.mouse) {
        return;
    }
    // Measured from where the press began, not from the previous move, and mirrored for
    // right-to-left layouts.
    const TakeDrag drag = takeDrag(pressOrigin_, pointer.global, layoutDirection() == Qt::RightToLeft);
    setDragOffset(drag.hintOffset);
    voice_->dragged(drag.sideways, drag.up);
}

void AssistantComposer::pointerUp(const MicPointer& pointer) {
    if (!pointerId_ || *pointerId_ != pointer.id) {
        return;
    }
    pointerId_.reset();
    // A touch that locked the take by sliding up still has clickMode_ false, so lifting that
    // finger takes the path below instead of toggling the take.
    if (clickMode_ || pointer.mouse) {
        const QPoint local = mic_->mapFromGlobal(pointer.global.toPoint());
        // Releasing outside the microphone abandons the click: on a 44 px wide slot, a release at
        // x = 50 does nothing.
        if (mic_->rect().contains(local)) {
            core::spawn(voice_->toggle(), QStringLiteral("microphone click"));
        }
        return;
    }
    voice_->pressUp(pointer.stampUs);
    voice_->touchEnded();
    setDragOffset(0);
}

void AssistantComposer::pointerCancel(const MicPointer& pointer) {
    if (!pointerId_ || *pointerId_ != pointer.id) {
        return;
    }
    pointerId_.reset();
    // A cancelled click only frees the pointer, so a locked take keeps running.
    if (!clickMode_ && !pointer.mouse) {
        voice_->touchCancelled();
        setDragOffset(0);
    }
}

}  // namespace tobrix::assistant

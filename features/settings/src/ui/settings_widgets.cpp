/*
 * Draws the small parts of the settings rows and asks before a sign-out that would lose unsent
 * work. SwitchRow wraps one list row with a SwitchKnob as its trailing mark; the row takes the
 * taps and the knob only paints the value it was made with. CurrencyDisc is likewise paint only.
 * logoutAfterCheck() stands apart from the widgets and runs the given logout once any needed
 * confirmation is in.
 */
#include "features/settings/public/settings_widgets.h"

#include <QAccessible>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"

namespace tobrix::settings {

namespace {

constexpr int kLeadingIcon = 22;
constexpr qreal kDiscTint = 0.12;
constexpr int kDiscFont = 14;
constexpr int kKnobInset = 3;
constexpr int kBoldWeight = 700;

ui::ConfirmOptions logoutQuestion(const l10n::Strings& s, int unsent) {
    ui::ConfirmOptions options;
    options.title = s.authLogout();
    options.message = s.pwaLogoutQueued(unsent);
    options.confirmLabel = s.authLogout();
    options.destructive = true;
    return options;
}

}  // namespace

SwitchKnob::SwitchKnob(bool on, QWidget* parent) : QWidget(parent), on_(on) {
    setFixedSize(sizeHint());
    // Clicks pass through the knob to the row beneath, which does the switching.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void SwitchKnob::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? tokens.accent : tokens.surfaceStrong);
    painter.drawRoundedRect(track, radius, radius);
    // The knob rests at the end side when on, mirrored in right-to-left layouts.
    const qreal diameter = track.height() - 2 * kKnobInset;
    // Right-to-left flips the side: on goes left there and off goes right.
    const bool atEnd = on_ != (layoutDirection() == Qt::RightToLeft);
    const qreal x = atEnd ? track.right() - kKnobInset - diameter : track.left() + kKnobInset;
    painter.setBrush(on_ ? tokens.onAccent : tokens.surface);
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, diameter, diameter));
}

SwitchRow::SwitchRow(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ui::ListRow::Options row;
    row.title = options_.title;
    row.subtitle = options_.subtitle;
    if (!options_.icon.isEmpty()) {
        row.leading = new ui::IconGlyph(options_.icon, kLeadingIcon, &ui::TokenColors::textSecondary);
    }
    row.trailing = new SwitchKnob(options_.value);
    row.divider = options_.separator;
    if (options_.onChanged) {
        row.onTap = [this] { toggle(); };
    }
    row.semanticsLabel = options_.title;
    row_ = new ui::ListRow(row, this);
    row_->setAccessibleDescription(options_.subtitle);
    // One toggle for assistive technology; the knob itself is not announced.
    row_->setAccessibleRole(QAccessible::CheckBox);
    row_->setChecked(options_.value);
    row_->refresh();
    row_->setEnabled(isActive());
    layout->addWidget(row_);
}

void SwitchRow::toggle() {
    // Only reports the wanted value and leaves options_.value alone. With value false a tap sends
    // true, and a second tap sends true again until the owner builds a new row with the new value.
    if (options_.onChanged) {
        options_.onChanged(!options_.value);
    }
}

CurrencyDisc::CurrencyDisc(const QString& symbol, bool highlighted, QWidget* parent)
    : QWidget(parent), symbol_(symbol), highlighted_(highlighted) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CurrencyDisc::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlighted_ ? ui::withAlphaF(tokens.accent, kDiscTint) : tokens.surfaceStrong);
    painter.drawEllipse(QRectF(rect()));
    painter.setFont(ui::TobrixTypeScale::of(this).body.withSize(kDiscFont).withWeight(kBoldWeight).font());
    painter.setPen(highlighted_ ? tokens.accent : tokens.textSecondary);
    // Keeps the characters of a symbol in left-to-right order when the interface runs right to
    // left.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawText(rect(), Qt::AlignCenter, symbol_);
}

QCoro::Task<> logoutAfterCheck(QWidget* context, int unsent, std::function<QCoro::Task<>()> logout) {
    // With nothing unsent the sign-out goes ahead unasked and context is not used, so it may be
    // null. Otherwise logout() is reached only after a yes.
    if (unsent > 0) {
        if (context == nullptr) {
            co_return;  // nowhere to ask, and unsent creations are not dropped unasked
        }
        const ui::ConfirmOptions options = logoutQuestion(l10n::StringsScope::of(context), unsent);
        const bool confirmed = co_await ui::showConfirmDialog(context, options);
        if (!confirmed) {
            co_return;
        }
    }
    if (logout) {
        auto task = logout();
        co_await std::move(task);
    }
}

}  // namespace tobrix::settings

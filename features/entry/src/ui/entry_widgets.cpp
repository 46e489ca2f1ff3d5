/*
 * Draws the amount card at the top of an entry screen and the button footer at its bottom. The
 * footer keeps its options and throws its buttons away and builds them anew when the options
 * change, when its width crosses the compact limit, or when the online wrapper asks for a new row.
 * Since a replaced wrapper can outlive its replacement for a while, a generation number ties
 * primary_ and secondary_ to the newest row.
 */
#include "features/entry/public/entry_widgets.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "features/offline/public/offline.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/states.h"

namespace tobrix::entry {

namespace {

constexpr int kHeroPadding = 20;
constexpr int kHeroGap = 8;
constexpr qreal kHeroAmountSize = 36;
constexpr qreal kHeroAmountLine = 44;
constexpr int kHeroAmountWeight = 800;
constexpr qreal kCaptionSize = 15;
constexpr int kCaptionWeight = 500;
constexpr int kFooterGap = 10;

}  // namespace

// Stacks badge, amount and caption in that order inside one card; a null badge or caption leaves
// no gap. Adding them to the column makes inner their parent, so callers may pass widgets without
// a parent and must not delete them afterwards.
EntryHero::EntryHero(qint64 cents, const QString& currency, QWidget* caption, QWidget* badge,
                     QColor ui::TokenColors::*amountRole, QWidget* parent)
    : QWidget(parent) {
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kHeroGap);
    if (badge) {
        column->addWidget(badge, 0, Qt::AlignHCenter);
    }
    ui::Money::Options money;
    money.size = ui::MoneySize::inline_;
    money.textStyle = ui::TobrixTypeScale::of(parent)
                          .subhead.withSize(kHeroAmountSize)
                          .withWeight(kHeroAmountWeight)
                          .withLineHeight(kHeroAmountLine);
    // A null role falls back to the normal text colour. The wallet screen passes a role here to
    // tint the amount by direction.
    money.colorRole = amountRole ? amountRole : &ui::TokenColors::text;
    money.fit = true;
    auto* amount = new ui::Money(cents, currency, money, inner);
    amount->setObjectName(QStringLiteral("entry-amount"));
    column->addWidget(amount, 0, Qt::AlignHCenter);
    if (caption) {
        column->addWidget(caption);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ui::AppCard(
        inner, {.padding = QMargins(kHeroPadding, kHeroPadding, kHeroPadding, kHeroPadding)}, this));
}

QWidget* heroCaption(const QString& text, QWidget* parent) {
    const ui::TextStyle style =
        ui::TobrixTypeScale::of(parent).subhead.withSize(kCaptionSize).withWeight(kCaptionWeight);
    auto* label = new ui::UserText(text, style, parent);
    label->setColorRole(&ui::TokenColors::textSecondary);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

EntryFooter::EntryFooter(const platform::Watched<bool>* online, EntryFooterOptions options, QWidget* parent)
    : QWidget(parent), online_(online), options_(std::move(options)) {
    setObjectName(QStringLiteral("entry-footer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void EntryFooter::setOptions(EntryFooterOptions options) {
    options_ = std::move(options);
    rebuild();
}

// Without an online flag the wrapper is a plain row, so the cast gives null and there is no note
// to return.
QWidget* EntryFooter::note() const {
    if (auto* wrapper = qobject_cast<offline::OnlineOnly*>(wrapper_.data())) {
        return wrapper->wrapper()->note();
    }
    return nullptr;
}

void EntryFooter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A width equal to kCompactBelow still counts as wide. Comparing with the stored value means
    // that resizing on one side of the limit rebuilds nothing.
    const bool compact = event->size().width() < kCompactBelow;
    if (compact != compact_) {
        // The flag is stored now and read when the queued rebuild runs, so two quick crossings
        // still end in the look that fits the last width. Passing this as the context drops the
        // call if the footer is destroyed first.
        compact_ = compact;
        // Not while Qt is laying this widget out.
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
}

void EntryFooter::rebuild() {
    // Hiding and detaching takes the old row out of the layout at once. Deletion waits for the
    // event loop, because a button inside may still be handling the click that led here.
    if (wrapper_) {
        wrapper_->hide();
        wrapper_->setParent(nullptr);
        wrapper_->deleteLater();
    }
    // A retired wrapper lives on until the loop deletes it and still hears the online flag: only the
    // current one may name the buttons.
    const quint64 generation = ++generation_;
    QWidget* made = nullptr;
    if (online_) {
        made = new offline::OnlineOnly(
            *online_,
            [this, generation](QWidget* parent, bool online) { return buttons(parent, online, generation); },
            this);
    } else {
        // With no flag to watch, the buttons are built once as if online.
        made = buttons(this, true, generation);
    }
    wrapper_ = made;
    layout()->addWidget(made);
}

QWidget* EntryFooter::buttons(QWidget* parent, bool online, quint64 generation) {
    // With generation_ at 3, a call that carries 2 comes from a retired wrapper: it still gets a
    // full row back, but leaves the button pointers alone.
    const bool current = generation == generation_;
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kFooterGap);
    // Offline or busy, the buttons keep their labels but receive an empty action, so a press
    // cannot start the screen's work.
    const bool usable = online && !options_.busy;
    const ui::AppButtonSize size = compact_ ? ui::AppButtonSize::sm : ui::AppButtonSize::lg;
    // Both are cleared first because either button may be left out below, and its pointer would
    // otherwise still refer to the previous row.
    if (current) {
        primary_ = nullptr;
        secondary_ = nullptr;
    }
    if (options_.secondaryLabel) {
        ui::AppButton::Options look;
        look.variant =
            options_.destructive ? ui::AppButtonVariant::dangerSoft : ui::AppButtonVariant::secondary;
        look.size = size;
        look.loading = options_.busy;
        look.icon = compact_ ? QString() : options_.secondaryIcon;
        look.expand = true;
        auto* secondary = new ui::AppButton(
            *options_.secondaryLabel, usable ? options_.secondaryAction : std::function<void()>(), look, row);
        secondary->setObjectName(QStringLiteral("entry-secondary"));
        line->addWidget(secondary, 1);
        if (current) {
            secondary_ = secondary;
        }
    }
    // The row then holds the secondary button alone, or nothing when that has no label either;
    // primary_ stays null.
    if (options_.primaryHidden) {
        return row;
    }
    ui::AppButton::Options look;
    look.variant = ui::AppButtonVariant::primary;
    look.size = size;
    look.icon = compact_ ? QString() : options_.primaryIcon;
    look.expand = true;
    auto* primary = new ui::AppButton(options_.primaryLabel,
                                      usable ? options_.primaryAction : std::function<void()>(), look, row);
    primary->setObjectName(QStringLiteral("entry-primary"));
    // Both buttons have stretch 1, so they share the width evenly and one alone fills it.
    line->addWidget(primary, 1);
    if (current) {
        primary_ = primary;
    }
    return row;
}

void leaveDetail(const QWidget* context, const QString& fallback) {
    ui::popOrGo(context, fallback);
}

}  // namespace tobrix::entry

/*
 * Builds the placeholder views for empty and failed screens, and a wrapper that explains why a
 * control needs a connection. The placeholders share one base that stacks badge, title and
 * optional button in an inner block and places that block by hand on each resize, since its height
 * depends on how the title wraps. The wrapper instead recreates its content through a callback
 * whenever the online flag flips, so the callback has to be able to run many times.
 */
#include "ui/src/widgets/states.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"

namespace tobrix::ui {

namespace {

constexpr int kBadge = 72;
constexpr int kBadgeIcon = 32;

// The tinted round badge; decoration only.
class Badge : public QWidget {
  public:
    Badge(const QString& icon, QColor TokenColors::*tint, QWidget* parent)
        : QWidget(parent), icon_(icon), tint_(tint) {
        setFixedSize(kBadge, kBadge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QString());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The tint is kept as a pointer to a token member and looked up here, so a repaint after a
        // theme change picks up the new colour.
        const QColor tint = TobrixTokens::of(this).*tint_;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlphaF(tint, 0.14));
        p.drawEllipse(QRectF(rect()));
        // Centres the icon: (72 - 32) / 2 leaves 20 on each side.
        const qreal inset = (kBadge - kBadgeIcon) / 2.0;
        paintIcon(p, icon_, QRectF(inset, inset, kBadgeIcon, kBadgeIcon), tint, layoutDirection());
    }

  private:
    QString icon_;
    QColor TokenColors::*tint_;
};

}  // namespace

CenteredMessage::CenteredMessage(const QString& icon, const QString& title, QColor TokenColors::*tint,
                                 const QString& actionLabel, std::function<void()> onAction, QWidget* parent)
    : QWidget(parent) {
    block_ = new QWidget(this);
    auto* column = new QVBoxLayout(block_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Badge(icon, tint, block_), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    title_ = new UserText(title, TobrixTypeScale::of(parent).headline, block_);
    title_->setObjectName(QStringLiteral("stateTitle"));
    title_->setWordWrap(true);
    title_->setMaxLines(0);
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The direction comes from the title's own text, so a title in another script than the
    // interface still reads in its own order.
    title_->setTextDirection(detectTextDirection(title));
    column->addWidget(title_);
    // Both conditions are tested before onAction is moved from. Without a button, button_ stays
    // null, so callers of actionButton() have to check it.
    if (!actionLabel.isEmpty() && onAction) {
        column->addSpacing(20);
        button_ = new AppButton(actionLabel, std::move(onAction),
                                {.variant = AppButtonVariant::primary, .size = AppButtonSize::md}, block_);
        button_->setObjectName(QStringLiteral("stateAction"));
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
}

QRect CenteredMessage::blockGeometry() const {
    return block_->geometry();
}

QSize CenteredMessage::sizeHint() const {
    // The cap applies to the block and the padding is added outside it: a block hint of 500 gives
    // a width of 360 + 64 = 424, and one of 200 gives 264. The height is then taken for the inner
    // width, because the title may wrap there.
    const int w = std::min(kMaxWidth, block_->sizeHint().width()) + 2 * kPadding;
    const int inner = std::min(kMaxWidth, std::max(0, w - 2 * kPadding));
    const int h = block_->layout()->hasHeightForWidth() ? block_->layout()->heightForWidth(inner)
                                                        : block_->sizeHint().height();
    return {w, h + 2 * kPadding};
}

QSize CenteredMessage::minimumSizeHint() const {
    // Narrow windows get a narrower block, never an overflowing one.
    return {2 * kPadding, sizeHint().height()};
}

void CenteredMessage::resizeEvent(QResizeEvent*) {
    // Below 64 in width the subtraction would go negative, so the inner width stops at 0.
    const int inner = std::max(0, std::min(kMaxWidth, width() - 2 * kPadding));
    // The wrapped title's height for this width, whatever the layout's cached hints say.
    title_->setFixedHeight(title_->heightForWidth(inner));
    const int h = block_->layout()->hasHeightForWidth() ? block_->layout()->heightForWidth(inner)
                                                        : block_->sizeHint().height();
    const int outerH = h + 2 * kPadding;
    // Alignment (0, −0.4): 30 % of the free height above, 70 % below.
    const int free = std::max(0, height() - outerH);
    const int top = static_cast<int>(free * 0.3) + kPadding;
    const int left = (width() - inner) / 2;
    block_->setGeometry(left, top, inner, h);
}

EmptyState::EmptyState(const QString& icon, const QString& title, const QString& actionLabel,
                       std::function<void()> onAction, QWidget* parent)
    : CenteredMessage(icon, title, &TokenColors::accent, actionLabel, std::move(onAction), parent) {
    setObjectName(QStringLiteral("emptyState"));
}

// The offline glyph and the muted tint are fixed here, so callers choose only the message and the
// retry. Leaving out either retry argument gives a view without a button.
ErrorState::ErrorState(const QString& message, const QString& retryLabel, std::function<void()> onRetry,
                       QWidget* parent)
    : CenteredMessage(kOfflineGlyph, message, &TokenColors::textSecondary, retryLabel, std::move(onRetry),
                      parent) {
    setObjectName(QStringLiteral("errorState"));
}

NeedsInternet::NeedsInternet(bool online, Builder builder, QWidget* parent)
    : QWidget(parent), online_(online), builder_(std::move(builder)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    rebuild();
}

// An unchanged flag must not rebuild, because that would destroy the content and whatever state it
// holds, such as focus or typed text.
void NeedsInternet::setOnline(bool online) {
    if (online == online_) {
        return;
    }
    online_ = online;
    rebuild();
}

// Taking the items out removes the spacing of an earlier offline build but leaves the widgets
// alive, so they are deleted separately. Since content_ is deleted at once, the builder must
// return a new widget on each call, and setOnline must not be called from a handler of the content
// itself.
void NeedsInternet::rebuild() {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item;
    }
    delete content_;
    delete note_;
    note_ = nullptr;
    // A missing builder or a null result is allowed: the wrapper then shows the note alone, or
    // nothing while online.
    content_ = builder_ ? builder_(this, online_) : nullptr;
    if (content_) {
        layout_->addWidget(content_);
    }
    if (!online_) {
        layout_->addSpacing(6);
        note_ = new QWidget(this);
        note_->setObjectName(QStringLiteral("needsInternetNote"));
        auto* row = new QHBoxLayout(note_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // Equal stretches on both sides keep the icon and text together in the middle.
        row->addStretch(1);
        row->addWidget(new IconGlyph(kOfflineGlyph, 14, &TokenColors::textSecondary, note_), 0,
                       Qt::AlignVCenter);
        auto* text = new TextLabel(QString(), TobrixTypeScale::of(this).footnote.withWeight(500), note_);
        text->setColorRole(&TokenColors::textSecondary);
        text->setWordWrap(true);
        text->setMaxLines(0);
        row->addWidget(text, 0, Qt::AlignVCenter);
        row->addStretch(1);
        l10n::StringsScope::bind(text,
                                 [text](const l10n::Strings& s) { text->setText(s.commonNeedsInternet()); });
        layout_->addWidget(note_);
        note_->show();
    }
    // Children created after their parent became visible start hidden, so the note and the content
    // are shown explicitly for rebuilds on a live screen.
    if (content_) {
        content_->show();
    }
}

}  // namespace tobrix::ui

/*
 * Shows a net balance on a gradient card with a currency switch, two chips for the money owed each
 * way and a figure that rolls when the amount changes. setInputs stores the inputs and apply
 * spreads them over the child widgets. A tap on a pill or a horizontal fling on the surface only
 * reports the wanted currency through onSwitchCurrency; the card keeps showing the old one until
 * setInputs brings new inputs. The painted body sits inside a transparent margin kept for the
 * shadow, so layout and painting share the same margin constants.
 */
#include "ui/src/widgets/hero_balance_card.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "ui/src/glass/surface_painters.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {

namespace {

// Room around the card for its shadow (it falls 12 px down and fades out within this room).
constexpr int kShadowSide = 24;
constexpr int kShadowTop = 12;
constexpr int kShadowBottom = 40;
// How far the shape that casts the shadow sits inside the body (about 2.5 of the blur's sigmas).
constexpr int kShadowTuck = 48;

const QColor kWhiteText = QColor(255, 255, 255, 235);
const QColor kChipFill = QColor(0x04, 0x1E, 0x20, 56);
const QColor kChipBorder = QColor(255, 255, 255, 46);
const QColor kTrackFill = QColor(0x04, 0x1E, 0x20, 77);

bool highContrast() {
    return PlatformAppearance::instance().highContrast();
}

// One chip under the figure: what the user is owed, or owes.
class HeroChip : public QWidget {
  public:
    HeroChip(bool owed, QWidget* parent) : QWidget(parent), owed_(owed) {
        setObjectName(owed ? QStringLiteral("heroOwed") : QStringLiteral("heroOwe"));
        setAttribute(Qt::WA_TranslucentBackground);
        setMinimumHeight(58);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(0);
        // The 28 px circle is painted here, then 8 px before the text (a spacer gets no spacing).
        row->addSpacing(28 + 8);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->addStretch(1);
        label_ = new TextLabel(QString(), TobrixTypeScale::of(this).footnote, this);
        label_->setColor(kWhiteText);
        column->addWidget(label_);
        money_ = new Money(0, QStringLiteral("EUR"),
                           {.showPlus = false,
                            .signStyle = MoneySignStyle::signed_,
                            .size = MoneySize::row,
                            .color = QColor(Qt::white),
                            .fit = true},
                           this);
        column->addWidget(money_);
        column->addStretch(1);
        row->addLayout(column, 1);
    }

    // Shows cents without the sign, so -1250 appears as 1250 cents. The smallest qint64 has no
    // positive counterpart and std::abs would overflow on it, so that one value becomes the
    // largest qint64.
    void set(const QString& label, qint64 cents, const QString& currency) {
        label_->setText(label);
        // The magnitude: the chip's label says which way it goes.
        const qint64 magnitude = cents == std::numeric_limits<qint64>::min()
                                     ? std::numeric_limits<qint64>::max()
                                     : std::abs(cents);
        money_->setAmount(magnitude, currency);
        // Built from the text that the Money shows, so setAmount has to come first.
        money_->setAccessibleName(label + QLatin1Char(' ') + moneySpokenText(money_->text()));
        setAccessibleName(money_->accessibleName());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hc = highContrast();
        // The pen is centred on the outline, so an inset of half its width keeps the stroke inside
        // the widget: 0.25 px for the usual 0.5 px line.
        const qreal bw = hc ? 1 : 0.5;
        p.setPen(QPen(hc ? QColor(Qt::white) : kChipBorder, bw));
        p.setBrush(kChipFill);
        p.drawRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 18, 18);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Repeats the 10 px margin of the layout, whose 36 px spacer keeps the text clear of the
        // circle, so change them together. In a 200 px wide chip the circle starts at 10, or at
        // 162 from right to left.
        const qreal x = rtl ? width() - 10 - 28 : 10;
        const QRectF circle(x, (height() - 28) / 2.0, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(owed_ ? QColor(0x6E, 0xE7, 0xB7) : QColor(0xFC, 0xA5, 0xA5));
        p.drawEllipse(circle);
        paintIcon(p, owed_ ? QStringLiteral("south_west") : QStringLiteral("north_east"),
                  QRectF(circle.center() - QPointF(8, 8), QSizeF(16, 16)),
                  owed_ ? QColor(0x06, 0x4E, 0x3B) : QColor(0x7F, 0x1D, 0x1D));
    }

  private:
    bool owed_;
    TextLabel* label_;
    Money* money_;
};

// One code of the currency switch: a 26 px pill centred in a 48 px tap area.
class CurrencyPill : public Clickable {
  public:
    CurrencyPill(const QString& code, bool current, QWidget* parent)
        : Clickable(parent), code_(code), current_(current) {
        setObjectName(QStringLiteral("heroCurrency_") + code);
        setRingRadius(15);
        setAccessibleName(code);
        setChecked(current);
        setFixedHeight(48);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFont(TobrixTypeScale::of(this).footnoteStrong.font());
        // Leaves 20 px around the text but keeps a tap width of 48: a 25.3 px code needs 46 and
        // gets 48, a 40.3 px one gets 61. The font must be set before this, as the measure uses
        // it.
        setMinimumWidth(static_cast<int>(
            std::max<qreal>(48, std::ceil(QFontMetricsF(font()).horizontalAdvance(code)) + 20)));
    }
    QString code() const { return code_; }
    bool isCurrent() const { return current_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF pill(0, (height() - 26) / 2.0, width(), 26);
        if (current_) {
            p.setPen(QPen(QColor(255, 255, 255, 102), 0.5));
            p.setBrush(QColor(0x04, 0x1E, 0x20, 153));
            p.drawRoundedRect(pill.adjusted(0.25, 0.25, -0.25, -0.25), 13, 13);
        }
        p.setPen(Qt::white);
        p.setFont(font());
        // Codes read left to right in every language.
        p.setLayoutDirection(Qt::LeftToRight);
        p.drawText(pill, Qt::AlignCenter, code_);
    }

  private:
    QString code_;
    bool current_;
};

// The track behind the pills.
class SwitchTrack : public QWidget {
  public:
    explicit SwitchTrack(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("heroCurrencySwitch"));
        setAttribute(Qt::WA_TranslucentBackground);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2, 0, 2, 0);
        row->setSpacing(0);
        setFixedHeight(48);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kTrackFill);
        // Cuts 9 px off the top and bottom of the 48 px height. The 30 px track left over shows 2
        // px above and below the 26 px pills, and radius 15 makes its ends half circles.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 9, 0, -9), 15, 15);
    }
};

}  // namespace

// The painted card: shadow, gradient, glows and rim, and the horizontal fling.
class HeroSurface : public QWidget {
  public:
    HeroSurface(HeroBalanceCard* card, QWidget* parent) : QWidget(parent), card_(card) {
        setObjectName(QStringLiteral("heroSurface"));
        setAttribute(Qt::WA_TranslucentBackground);
    }

    // The visible body in this widget's coordinates. HeroBalanceCard lays out the content with the
    // same margins, so text and paint stay aligned.
    QRectF cardRect() const {
        return QRectF(rect()).adjusted(kShadowSide, kShadowTop, -kShadowSide, -kShadowBottom);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        const bool hc = highContrast();
        const Qt::LayoutDirection dir = layoutDirection();
        const bool rtl = dir == Qt::RightToLeft;
        const QRectF card = cardRect();
        const qreal r = HeroBalanceCard::kRadius;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // High contrast drops the shadow, gradient, glows and rim and leaves a flat fill.
        if (!hc) {
            // The shadow is cast from a shape tucked under the body so that it fades out inside the
            // room kept for it: the dashboard's wide box cuts that room at the sides, and an edge
            // where the shadow is still dark shows as a hard band.
            const QRectF caster = card.adjusted(kShadowTuck, kShadowTuck / 2, -kShadowTuck, -kShadowTop);
            // A 400 by 200 card casts its shadow from a 304 by 164 shape.
            paintOuterShadow(p, caster, r, TobrixShadows::hero(t.heroMid));
        }
        const QPainterPath shape = roundedShape(card, r);
        // The glows are painted as plain rectangles, so it is this clip that keeps them inside the
        // rounded corners.
        p.save();
        p.setClipPath(shape);
        if (hc) {
            p.fillPath(shape, t.heroMid);
        } else {
            // From the top-start corner to the bottom-end one.
            QLinearGradient gradient(rtl ? card.topRight() : card.topLeft(),
                                     rtl ? card.bottomLeft() : card.bottomRight());
            gradient.setColorAt(0, t.heroStart);
            gradient.setColorAt(0.5, t.heroMid);
            gradient.setColorAt(1, t.heroEnd);
            p.fillPath(shape, gradient);
            // The glow sizes follow the shorter side: on a 340 by 200 card the light reaches 160
            // px and the cyan 140 px. Past its radius a gradient keeps its last stop, which is
            // transparent here, so the rest of the card is unchanged.
            const qreal shorter = std::min(card.width(), card.height());
            const QPointF topEnd = rtl ? card.topLeft() : card.topRight();
            const QPointF bottomStart = rtl ? card.bottomRight() : card.bottomLeft();
            QRadialGradient light(topEnd, 0.8 * shorter);
            light.setColorAt(0, QColor(255, 255, 255, 56));
            light.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillRect(card, light);
            QRadialGradient cyan(bottomStart, 0.7 * shorter);
            cyan.setColorAt(0, QColor(0x67, 0xE8, 0xF9, 46));
            cyan.setColorAt(1, QColor(0x67, 0xE8, 0xF9, 0));
            p.fillRect(card, cyan);
        }
        p.restore();
        // Drawn after the restore, so the clip does not cut the rim.
        if (!hc) {
            paintHeroRim(p, card, dir);
        }
    }

    // Starts a drag on the left button and clears the old speed, so a press without a move ends at
    // speed 0. Other buttons go to QWidget, which ignores the press and lets the parent have it.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return QWidget::mousePressEvent(event);
        }
        dragging_ = true;
        lastX_ = event->position().x();
        lastMs_ = event->timestamp();
        velocity_ = 0;
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging_) {
            return;
        }
        const qreal x = event->position().x();
        const qint64 ms = event->timestamp();
        // Pixels per second between the last two events, so only the end of the drag counts: 12 px
        // in 16 ms gives 750. An event with the same timestamp keeps the earlier speed, which
        // avoids dividing by zero.
        if (ms > lastMs_) {
            velocity_ = (x - lastX_) * 1000.0 / static_cast<qreal>(ms - lastMs_);
        }
        lastX_ = x;
        lastMs_ = ms;
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!dragging_ || event->button() != Qt::LeftButton) {
            return;
        }
        dragging_ = false;
        // A pause before letting go is no fling.
        if (event->timestamp() - lastMs_ > 100) {
            velocity_ = 0;
        }
        card_->flingEnded(velocity_);
    }

  private:
    HeroBalanceCard* card_;
    bool dragging_ = false;
    qreal lastX_ = 0;
    qint64 lastMs_ = 0;
    qreal velocity_ = 0;
};

// Finds the currency a fling leads to, or nothing when there are fewer than two, the speed is
// below kFlingSpeed or the list ends there. With EUR, USD and GBP in the list and USD current, a
// fast leftward fling gives GBP in a left-to-right layout and EUR in a right-to-left one.
std::optional<QString> heroSwipeTarget(const QStringList& currencies, const QString& currency,
                                       qreal velocityX, Qt::LayoutDirection direction) {
    if (currencies.size() < 2 || std::abs(velocityX) < HeroBalanceCard::kFlingSpeed) {
        return std::nullopt;
    }
    const bool leftward = velocityX < 0;
    const bool toNext = direction == Qt::RightToLeft ? !leftward : leftward;
    const qsizetype index = currencies.indexOf(currency);
    // Clamping stops at the ends instead of wrapping: from the last of three, next gives 3,
    // clamped to 2, which is the same index. A currency that is not in the list has index -1, and
    // either direction then leads to the first code.
    const qsizetype target = std::clamp<qsizetype>(index + (toNext ? 1 : -1), 0, currencies.size() - 1);
    if (target == index) {
        return std::nullopt;
    }
    return currencies.at(target);
}

// --- RollingFigure ------------------------------------------------------------------------------

RollingFigure::RollingFigure(QWidget* parent) : QWidget(parent), progress_(this, 1) {
    setObjectName(QStringLiteral("heroFigure"));
    setAttribute(Qt::WA_TranslucentBackground);
    progress_.onFrame([this] { applyFrame(); });
}

Money* RollingFigure::current() const {
    return current_.data();
}

Money* RollingFigure::outgoing() const {
    return outgoing_.data();
}

// Attaches an EntranceEffect to each figure; applyFrame casts to that type without a check, so
// figures have to be made here. The show() is needed because a child added to a visible parent
// starts hidden.
Money* RollingFigure::makeFigure(qint64 cents, const QString& currency) {
    auto* money = new Money(cents, currency,
                            {.showPlus = true,
                             .signStyle = MoneySignStyle::prefix,
                             .size = MoneySize::hero,
                             .color = QColor(Qt::white),
                             .fit = true},
                            this);
    money->setGraphicsEffect(new EntranceEffect(money));
    money->show();
    return money;
}

// Rolls from the old amount to the new one. The first amount appears in place, as there is nothing
// to roll from. A repeat of the same currency and amount is ignored, so a roll under way goes on
// undisturbed.
void RollingFigure::setAmount(qint64 cents, const QString& currency) {
    const QString key = currency + QLatin1Char('/') + QString::number(cents);
    if (key == key_) {
        return;
    }
    // A stored key contains a slash at least, so an empty one means that no amount has been set
    // yet.
    const bool first = key_.isEmpty();
    key_ = key;
    // At most two figures are kept. A change during a roll drops the older one at once, and the
    // figure still arriving becomes the outgoing one, starting again at full opacity.
    delete outgoing_.data();
    outgoing_ = first ? nullptr : current_.data();
    current_ = makeFigure(cents, currency);
    if (first) {
        progress_.jumpTo(1);
    } else {
        // Read once per roll, so the duration and the offsets agree until it ends.
        reducedRoll_ = TobrixMotion::reduced();
        progress_.jumpTo(0);
        progress_.animateTo(1, reducedRoll_ ? kReducedMs : kDurationMs, QEasingCurve::Linear);
    }
    // The new Money has no place yet and this widget may not be resized, so the placing is called
    // directly; the event argument is unused. It comes before applyFrame, whose offsets depend on
    // the heights of the figures.
    resizeEvent(nullptr);
    applyFrame();
    updateGeometry();
}

// The easing is applied here because progress_ runs linearly: at progress 0.5 this is already
// 0.875, while the outgoing figure is at 0.5.
qreal RollingFigure::incomingOpacity() const {
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress_.value());
}

// Shrinks from kSlide of the figure's height to 0 on the same curve as the opacity, so at progress
// 0.5 an eighth of the slide is left. With reduced motion the figures only fade.
qreal RollingFigure::incomingOffset() const {
    if (reducedRoll_ || !current_) {
        return 0;
    }
    return (1 - incomingOpacity()) * kSlide * current_->height();
}

qreal RollingFigure::outgoingOpacity() const {
    return outgoing_ ? 1 - progress_.value() : 0;
}

qreal RollingFigure::outgoingOffset() const {
    if (reducedRoll_ || !outgoing_) {
        return 0;
    }
    return progress_.value() * kSlide * outgoing_->height();
}

void RollingFigure::applyFrame() {
    if (current_) {
        static_cast<EntranceEffect*>(current_->graphicsEffect())->set(incomingOpacity(), incomingOffset(), 1);
    }
    if (outgoing_) {
        // The outgoing figure goes only when the roll has settled at 1. deleteLater keeps the
        // widget alive until control is back in the event loop, and clearing the pointer stops
        // later frames from touching it.
        if (!progress_.isRunning() && progress_.value() >= 1) {
            outgoing_->deleteLater();
            outgoing_ = nullptr;
        } else {
            static_cast<EntranceEffect*>(outgoing_->graphicsEffect())
                ->set(outgoingOpacity(), outgoingOffset(), 1);
        }
    }
}

QSize RollingFigure::sizeHint() const {
    return current_ ? current_->sizeHint() : QSize(0, 0);
}

// The width of 0 lets a layout make the figure narrower than its text asks for; resizeEvent then
// caps each Money at the width there is.
QSize RollingFigure::minimumSizeHint() const {
    return current_ ? QSize(0, current_->sizeHint().height()) : QSize(0, 0);
}

void RollingFigure::resizeEvent(QResizeEvent*) {
    // Stacked, aligned to the centre of the start side, each at most as wide as the figure.
    for (Money* money : {current_.data(), outgoing_.data()}) {
        if (!money) {
            continue;
        }
        const QSize hint = money->sizeHint();
        const int w = std::min(width(), hint.width());
        const int y = (height() - hint.height()) / 2;
        const int x = layoutDirection() == Qt::RightToLeft ? width() - w : 0;
        money->setGeometry(x, y, w, hint.height());
    }
}

// --- HeroBalanceCard ----------------------------------------------------------------------------

HeroBalanceCard::HeroBalanceCard(Inputs inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("heroBalanceCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    surface_ = new HeroSurface(this, nullptr);
    auto* entrance = new GradientEntrance(surface_, this);
    outer->addWidget(entrance);

    auto* column = new QVBoxLayout(surface_);
    column->setContentsMargins(kShadowSide, kShadowTop, kShadowSide, kShadowBottom);
    column->setSpacing(0);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(20, 20, 20, 16);
    top->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_ = new TextLabel(QString(), scale.footnoteStrong, surface_);
    title_->setObjectName(QStringLiteral("heroTitle"));
    title_->setColor(kWhiteText);
    header->addWidget(title_, 1);
    switch_ = new SwitchTrack(surface_);
    header->addWidget(switch_);
    top->addLayout(header);
    top->addSpacing(8);
    figure_ = new RollingFigure(surface_);
    top->addWidget(figure_);
    top->addSpacing(4);
    status_ = new TextLabel(QString(), scale.footnote, surface_);
    status_->setObjectName(QStringLiteral("heroStatus"));
    status_->setColor(kWhiteText);
    top->addWidget(status_);
    column->addLayout(top);

    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(10, 10, 10, 10);
    chips->setSpacing(8);
    owed_ = new HeroChip(true, surface_);
    owe_ = new HeroChip(false, surface_);
    chips->addWidget(owed_, 1);
    chips->addWidget(owe_, 1);
    column->addLayout(chips);

    // Comes last, because apply writes to the labels, figure, chips and switch created above.
    setInputs(std::move(inputs));
}

QMargins HeroBalanceCard::shadowRoom() {
    return {kShadowSide, kShadowTop, kShadowSide, kShadowBottom};
}

QRectF HeroBalanceCard::cardRect() const {
    return static_cast<HeroSurface*>(surface_)->cardRect();
}

void HeroBalanceCard::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    apply();
}

void HeroBalanceCard::apply() {
    title_->setText(inputs_.title);
    status_->setText(inputs_.status);
    figure_->setAmount(inputs_.netCents, inputs_.currency);
    static_cast<HeroChip*>(owed_)->set(inputs_.owedLabel, inputs_.owedCents, inputs_.currency);
    static_cast<HeroChip*>(owe_)->set(inputs_.oweLabel, inputs_.oweCents, inputs_.currency);
    // The pills depend only on the codes and the current one, so a new amount or label leaves them
    // in place.
    if (switchCodes_ != inputs_.currencies || switchCurrent_ != inputs_.currency) {
        rebuildSwitch();
    }
}

// The pills come in the order of the currencies, as rebuildSwitch added them. The list is empty
// when there are fewer than two codes.
QList<Clickable*> HeroBalanceCard::currencyPills() const {
    return switch_->findChildren<Clickable*>(Qt::FindDirectChildrenOnly);
}

void HeroBalanceCard::rebuildSwitch() {
    switchCodes_ = inputs_.currencies;
    switchCurrent_ = inputs_.currency;
    for (Clickable* pill : currencyPills()) {
        delete pill;
    }
    switch_->setVisible(inputs_.currencies.size() > 1);
    if (inputs_.currencies.size() < 2) {
        return;
    }
    for (const QString& code : inputs_.currencies) {
        auto* pill = new CurrencyPill(code, code == inputs_.currency, switch_);
        pill->onTap = [this, code] {
            // The current code does nothing.
            if (code == inputs_.currency) {
                return;
            }
            HapticsScope::play(this);
            if (inputs_.onSwitchCurrency) {
                inputs_.onSwitchCurrency(code);
            }
        };
        pill->refresh();
        switch_->layout()->addWidget(pill);
    }
}

// HeroSurface calls this at the end of each left-button drag. Haptics and the callback need a
// target, so a slow drag or a fling past the end of the list does nothing.
void HeroBalanceCard::flingEnded(qreal velocityX) {
    const auto target = heroSwipeTarget(inputs_.currencies, inputs_.currency, velocityX, layoutDirection());
    if (!target) {
        return;
    }
    HapticsScope::play(this);
    if (inputs_.onSwitchCurrency) {
        inputs_.onSwitchCurrency(*target);
    }
}

}  // namespace tobrix::ui

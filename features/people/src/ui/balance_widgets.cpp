/*
 * Draws balances in two forms: a compact stack of pills and a centred summary with a large amount
 * and smaller lines below. BalancePills keeps hidden MoneyPill children for their formatting and
 * size, and paints them itself so that the whole stack can be shrunk to a maximum width. Its size
 * hint and its painting use the same natural size and scale, and must stay in step. BalanceSummary
 * is laid out with ordinary widgets, but groups each label and amount into a node that assistive
 * technology reads as one text.
 */
#include "features/people/public/balance_widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/src/input/clickable.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::people {

namespace {

// A block that assistive technology reads as one node: its accessible name, never its children.
class SemanticsNode final : public QWidget {
  public:
    SemanticsNode(const QString& label, QWidget* parent) : QWidget(parent) { setAccessibleName(label); }
};

// The three overrides have to agree: no children are counted, none can be fetched and none has an
// index. The label and amount inside the node are thus not announced a second time.
class SemanticsNodeAccessible final : public QAccessibleWidget {
  public:
    explicit SemanticsNodeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// The class name is ignored because SemanticsNode has no Q_OBJECT macro and reports itself as a
// plain QWidget; dynamic_cast finds the real type. Returning null leaves other objects to the
// remaining factories.
QAccessibleInterface* semanticsFactory(const QString&, QObject* object) {
    if (auto* node = dynamic_cast<SemanticsNode*>(object)) {
        return new SemanticsNodeAccessible(node);
    }
    return nullptr;
}

void installSemanticsNodes() {
    // The static initialiser runs once per process, however many summaries are built, so the
    // factory is installed a single time.
    static const bool done = [] {
        QAccessible::installFactory(semanticsFactory);
        return true;
    }();
    (void)done;
}

QFont moreFont(const QWidget* place) {
    return ui::TobrixTypeScale::of(place).caption.font();
}

// A centred row of widgets.
QHBoxLayout* centredRow(int spacing) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // This is only the leading stretch. The caller must add an equal one after its widgets, or
    // they end up pushed to one side.
    row->addStretch(1);
    return row;
}

}  // namespace

// ---- pills ----

BalancePills::BalancePills(QList<BalanceAmount> amounts, QString zeroLabel, QString fallbackCurrency,
                           QWidget* parent)
    : QWidget(parent),
      amounts_(std::move(amounts)),
      zeroLabel_(std::move(zeroLabel)),
      fallbackCurrency_(std::move(fallbackCurrency)) {
    // At most two amounts are shown. An empty list becomes one zero amount in the fallback
    // currency, so there is always at least one pill, which naturalSize depends on.
    shown_ =
        amounts_.isEmpty() ? QList<BalanceAmount>{BalanceAmount{0, fallbackCurrency_}} : amounts_.mid(0, 2);
    // Counts the amounts left out: five amounts give two pills and "+3".
    if (amounts_.size() > 2) {
        more_ = QLatin1Char('+') + QString::number(amounts_.size() - 2);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Read with its amounts also inside a row that is one button.
    ui::keepOwnSemantics(this);
    rebuildPills();
}

// Replaces all pills and refreshes the accessible name and the geometry with them. The shown
// amounts stay the same; what can differ is the language, the font and therefore the size.
void BalancePills::rebuildPills() {
    qDeleteAll(pills_);
    pills_.clear();
    QStringList spoken;
    for (const BalanceAmount& amount : shown_) {
        // Built as children so they format in the language of the scope above; drawn by paintEvent.
        auto* pill = new ui::MoneyPill(amount.cents, amount.currency, zeroLabel_, this);
        // The pill stays hidden so that it does not paint itself at its child position; paintEvent
        // renders it into the scaled stack instead.
        pill->hide();
        pill->resize(pill->sizeHint());
        pills_.append(pill);
        // A zero amount is read as the zero label. The parts are joined with commas, and the count
        // of left-out amounts comes last.
        spoken.append(amount.cents == 0 ? zeroLabel_ : pill->accessibleName());
    }
    if (!more_.isEmpty()) {
        spoken.append(more_);
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

void BalancePills::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new parent may bring another language; the theme may bring another type scale.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::LanguageChange) {
        // Later, not now: a style change reaches every widget of the application in turn, and pills
        // deleted in the middle of that walk would still be visited.
        if (!rebuildQueued_) {
            // One language or theme switch can send several events. The flag merges them into a
            // single rebuild, and passing this as the context drops the queued call if the widget
            // is destroyed first.
            rebuildQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the rebuild, so that a change arriving during it can queue
                    // another one.
                    rebuildQueued_ = false;
                    rebuildPills();
                },
                Qt::QueuedConnection);
        }
    }
}

QSizeF BalancePills::moreSize() const {
    if (more_.isEmpty()) {
        return {};
    }
    const QFontMetricsF metrics(moreFont(this));
    return {metrics.horizontalAdvance(more_), ui::TobrixTypeScale::of(this).caption.shownLineHeight()};
}

// The unscaled size: the widest item by the sum of all heights, with a gap between neighbours. Two
// pills of height 24 and no count give 48 plus one gap; a count adds another gap and its own line
// height.
QSizeF BalancePills::naturalSize() const {
    qreal width = moreSize().width();
    qreal height = 0;
    for (const ui::MoneyPill* pill : pills_) {
        width = std::max<qreal>(width, pill->sizeHint().width());
        height += pill->sizeHint().height();
    }
    height += kGap * (pills_.size() - 1);
    if (!more_.isEmpty()) {
        height += kGap + moreSize().height();
    }
    return {width, height};
}

// Shrinks but does not enlarge. If kMaxWidth were 80, a natural width of 100 would give 0.8, and
// one of 60 would give 1.0.
qreal BalancePills::scale() const {
    const qreal width = naturalSize().width();
    return width > kMaxWidth ? kMaxWidth / width : 1.0;
}

QSize BalancePills::sizeHint() const {
    const QSizeF natural = naturalSize();
    const qreal factor = scale();
    // Rounded up, since cutting off the fraction would clip the last pixel of the stack.
    return QSize(static_cast<int>(std::ceil(natural.width() * factor)),
                 static_cast<int>(std::ceil(natural.height() * factor)));
}

void BalancePills::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QSizeF natural = naturalSize();
    const qreal factor = scale();
    // The stack sits at the end edge of the widget and is scaled about that edge.
    const qreal stackWidth = natural.width() * factor;
    // Moving comes before scaling, so the offset is in widget pixels. With a natural width of 100,
    // a factor of 0.8 and a widget 90 wide, the stack takes 80 and starts at 10; in a
    // right-to-left layout it starts at 0.
    painter.translate(rtl ? 0 : width() - stackWidth, 0);
    painter.scale(factor, factor);

    // Works in unscaled units, since the painter is already scaled here. Narrow items line up with
    // the end edge: the right one, or the left one in a right-to-left layout.
    const auto endAligned = [&](qreal itemWidth) { return rtl ? 0.0 : natural.width() - itemWidth; };
    qreal y = 0;
    for (ui::MoneyPill* pill : pills_) {
        const QSize size = pill->sizeHint();
        pill->resize(size);
        const QPointF at(endAligned(size.width()), y);
        painter.save();
        painter.translate(at);
        // DrawChildren alone leaves out the window background, which would otherwise be filled in
        // behind the pill and cover what lies under it.
        pill->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.restore();
        y += size.height() + kGap;
    }
    if (!more_.isEmpty()) {
        const QSizeF size = moreSize();
        painter.setFont(moreFont(this));
        painter.setPen(ui::TobrixTokens::of(this).textSecondary);
        painter.setLayoutDirection(Qt::LeftToRight);  // "+2" reads left to right in every language
        // U+2066 and U+2069 isolate the text as left-to-right, so the plus sign stays in front of
        // the number in a right-to-left layout. They are not part of more_, so the measured width
        // and the spoken text are without them.
        painter.drawText(QRectF(QPointF(endAligned(size.width()), y), size), Qt::AlignLeft | Qt::AlignVCenter,
                         QChar(0x2066) + more_ + QChar(0x2069));
    }
}

// ---- summary ----

BalanceSummary::BalanceSummary(Content content, QWidget* parent) : QWidget(parent) {
    // Has to come before the nodes are created, so that the factory is in place when an accessible
    // interface is first requested for one of them.
    installSemanticsNodes();
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    if (content.avatarName) {
        auto* avatarRow = centredRow(0);
        avatarRow->addWidget(new ui::Avatar(*content.avatarName, 56, this));
        avatarRow->addStretch(1);
        column->addLayout(avatarRow);
        column->addSpacing(6);
    }

    // The accessible name joins the label and the spoken amount with a space. It is a fixed string
    // taken from the content, so it does not follow later changes to the child widgets.
    auto* main = new SemanticsNode(content.label + QLatin1Char(' ') + content.spoken, this);
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(4);
    auto* label = new ui::TextLabel(content.label, type.subhead, main);
    label->setColorRole(&ui::TokenColors::textSecondary);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setMaxLines(2);
    label->setWordWrap(true);
    mainColumn->addWidget(label);
    // Without a main line the summary shows zero in the fallback currency, so the large amount is
    // there in every case.
    const BalanceAmount amount = content.line.value_or(BalanceAmount{0, content.fallbackCurrency});
    ui::Money::Options large;
    large.showPlus = true;
    large.signStyle = ui::MoneySignStyle::prefix;
    large.size = ui::MoneySize::large;
    large.fit = true;
    auto* money = new ui::Money(amount.cents, amount.currency, large, main);
    auto* moneyRow = centredRow(0);
    moneyRow->addWidget(money, 0);
    moneyRow->addStretch(1);
    mainColumn->addLayout(moneyRow);
    column->addWidget(main);
    // The main node is added first and the lines follow in display order, so nodes_ matches the
    // order from top to bottom.
    nodes_.append(main);

    for (const BalanceLine& line : content.lines) {
        auto* node = new SemanticsNode(line.label + QLatin1Char(' ') + line.spoken, this);
        auto* row = centredRow(8);
        node->setLayout(row);
        auto* text = new ui::TextLabel(line.label, type.footnote, node);
        text->setColorRole(&ui::TokenColors::textSecondary);
        ui::Money::Options rowSize;
        rowSize.showPlus = true;
        rowSize.signStyle = ui::MoneySignStyle::prefix;
        rowSize.size = ui::MoneySize::row;
        row->addWidget(text);
        row->addWidget(new ui::Money(line.line.cents, line.line.currency, rowSize, node));
        // Closes the stretch opened by centredRow, which centres the label and the amount together
        // as one group.
        row->addStretch(1);
        column->addWidget(node);
        nodes_.append(node);
    }
}

}  // namespace tobrix::people

/*
 * Paints a box with a caption and the active choice, and on a tap opens a sheet that lists the
 * choices as rows. setChoices stores the list, the current index and the caption, which painting,
 * size hints and pick() read. A tap runs open(), which starts pick(); the sheet's rows come from
 * buildRangeRows, a tapped row closes the sheet with its index, and open() passes that index to
 * onPicked. The box does not change current_ itself, so it keeps showing the old choice until
 * setChoices is called again.
 */
#include "ui/src/pickers/range_picker.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_fit.h"

namespace tobrix::ui {

namespace {

constexpr qreal kChip = 32;
constexpr qreal kChevron = 18;

TextStyle captionStyle(const QObject* place) {
    return TobrixTypeScale::of(place).caption.withSize(12).withWeight(400);
}
TextStyle valueStyle(const QObject* place) {
    return TobrixTypeScale::of(place).body.withSize(15).withWeight(700);
}

// x of a box of width w that starts at `start` from the leading edge.
qreal leadingX(const QWidget* w, qreal start, qreal width) {
    return w->layoutDirection() == Qt::RightToLeft ? w->width() - start - width : start;
}

// One row of the sheet: icon, label and, when current, a filled background and a check mark. The
// current state is fixed at construction, so a different current choice needs newly built rows.
class RangeRow : public Clickable {
  public:
    RangeRow(const RangePickerBox::Choice& choice, int index, bool current, QWidget* parent)
        : Clickable(parent), choice_(choice), current_(current) {
        setObjectName(QStringLiteral("rangeRow%1").arg(index));
        setMinimumHeight(48);
        setRingRadius(12);
        setAccessibleName(choice.label);
        setChecked(current);
        // The index is captured by value and becomes the sheet's result; it has to stay an int,
        // the type pick() asks of the sheet.
        onTap = [this, index] {
            HapticsScope::play(this);
            AdaptiveSheetScope::closeWith(this, index);
        };
        refresh();
    }

    QSize sizeHint() const override {
        const QFontMetricsF fm(style().font());
        // Room for the check mark is counted in rows without one too, so rows with the same font
        // and label need the same width: 88 plus the label.
        return {static_cast<int>(12 + 20 + 12 + fm.horizontalAdvance(choice_.label) + 12 + 20 + 12), 48};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (current_) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.surfaceRaised);
            p.drawRoundedRect(QRectF(rect()), 12, 12);
        }
        const qreal cy = height() / 2.0;
        const Qt::LayoutDirection dir = layoutDirection();
        paintIcon(p, choice_.icon, QRectF(leadingX(this, 12, 20), cy - 10, 20, 20),
                  current_ ? t.accent : t.textSecondary, dir);
        const qreal textStart = 12 + 20 + 12;
        // The end icon takes 32 from the label in the current row alone: at width 300 the label
        // gets 244, or 212 beside the check mark.
        const qreal textWidth = width() - textStart - 12 - (current_ ? 20 + 12 : 0);
        p.setFont(style().font());
        p.setPen(t.text);
        const QString shown = QFontMetricsF(p.font()).elidedText(choice_.label, Qt::ElideRight, textWidth);
        noteTextFit(this, "label", choice_.label, shown);
        p.drawText(QRectF(leadingX(this, textStart, textWidth), 0, textWidth, height()),
                   Qt::AlignVCenter | Qt::AlignLeading, shown);
        if (current_) {
            paintIcon(p, QStringLiteral("check"),
                      QRectF(leadingX(this, width() - 12 - 20, 20), cy - 10, 20, 20), t.accent, dir);
        }
    }

  private:
    // Shared by sizeHint and paintEvent, so the label is measured in the font it is drawn in. It
    // hides QWidget::style() inside this class.
    TextStyle style() const {
        return TobrixTypeScale::of(this).body.withSize(16).withWeight(current_ ? 700 : 500);
    }

    RangePickerBox::Choice choice_;
    bool current_;
};

}  // namespace

// The returned widget belongs to `parent` and owns its rows. A `current` of -1 matches no index,
// so no row is marked.
QWidget* buildRangeRows(const QList<RangePickerBox::Choice>& choices, int current, QWidget* parent) {
    auto* rows = new QWidget(parent);
    rows->setObjectName(QStringLiteral("rangeRows"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (int i = 0; i < choices.size(); ++i) {
        column->addWidget(new RangeRow(choices.at(i), i, i == current, rows));
    }
    return rows;
}

RangePickerBox::RangePickerBox(QWidget* parent) : Clickable(parent) {
    setObjectName(QStringLiteral("rangePicker"));
    setRingRadius(12);
    setAttribute(Qt::WA_TranslucentBackground);
    // Maximum lets a layout shrink the box below its size hint, down to minimumSizeHint, but not
    // stretch it; the height stays fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    onTap = [this] { open(); };
    refresh();
}

// `current` must be -1 or a valid index of `choices`, because active() is used to index the list
// unchecked. The size hint depends on both texts, hence updateGeometry as well as a repaint.
void RangePickerBox::setChoices(const QList<Choice>& choices, int current, const QString& label) {
    choices_ = choices;
    current_ = current;
    label_ = label;
    setAccessibleName(activeLabel());
    setAccessibleDescription(label_);
    updateGeometry();
    update();
}

// The empty check comes first because active() gives 0 even when there are no choices.
QString RangePickerBox::activeLabel() const {
    return choices_.isEmpty() ? QString() : choices_.at(active()).label;
}

QSize RangePickerBox::sizeHint() const {
    const qreal caption = QFontMetricsF(captionStyle(this).font()).horizontalAdvance(label_);
    const qreal value = QFontMetricsF(valueStyle(this).font()).horizontalAdvance(activeLabel());
    // The same insets as in paintEvent: 86 plus the wider of the two texts. A text 100.4 wide
    // gives 186.4, rounded up to 187, plus one spare pixel so that rounding does not elide it.
    const qreal w = 10 + kChip + 10 + std::max(caption, value) + 6 + kChevron + 10;
    return {static_cast<int>(std::ceil(w)) + 1, 48};
}

// Leaves 40 for the text, 126 in all; longer texts are elided by paintEvent.
QSize RangePickerBox::minimumSizeHint() const {
    return {static_cast<int>(10 + kChip + 10 + 40 + 6 + kChevron + 10), 48};
}

void RangePickerBox::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.hairline, 1));
    p.setBrush(t.surface);
    // The half pixel inset centres the 1 pixel outline inside the widget, so its outer edge is not
    // clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // Without choices the box is just its frame, since active() would index an empty list.
    if (choices_.isEmpty()) {
        return;
    }
    const Choice& shown = choices_.at(active());
    const qreal cy = height() / 2.0;
    const Qt::LayoutDirection dir = layoutDirection();

    // The icon chip: the accent at 0.14 behind the glyph.
    const QRectF chip(leadingX(this, 10, kChip), cy - kChip / 2, kChip, kChip);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlphaF(t.accent, 0.14));
    p.drawRoundedRect(chip, 10, 10);
    paintIcon(p, shown.icon, chip.adjusted(8, 8, -8, -8), t.accent, dir);

    const qreal textStart = 10 + kChip + 10;
    // Clamped at 0 because a box narrower than its insets would otherwise give a negative width to
    // the eliding and the text rectangles.
    const qreal textWidth = std::max<qreal>(0, width() - textStart - 6 - kChevron - 10);
    const QFont captionFont = captionStyle(this).font();
    const QFont valueFont = valueStyle(this).font();
    const QFontMetricsF cm(captionFont);
    const QFontMetricsF vm(valueFont);
    // Centres caption and value as one block: line heights of 15 and 19 in a box 48 high give top
    // = 24 - 17 = 7, with the value starting at 22.
    const qreal top = cy - (cm.height() + vm.height()) / 2;
    const qreal x = leadingX(this, textStart, textWidth);
    p.setFont(captionFont);
    p.setPen(t.textSecondary);
    const QString caption = cm.elidedText(label_, Qt::ElideRight, textWidth);
    noteTextFit(this, "caption", label_, caption);
    p.drawText(QRectF(x, top, textWidth, cm.height()), Qt::AlignLeading | Qt::AlignVCenter, caption);
    p.setFont(valueFont);
    p.setPen(t.text);
    const QString value = vm.elidedText(shown.label, Qt::ElideRight, textWidth);
    noteTextFit(this, "value", shown.label, value);
    p.drawText(QRectF(x, top + cm.height(), textWidth, vm.height()), Qt::AlignLeading | Qt::AlignVCenter,
               value);

    // The chevron points to the end side.
    paintIcon(
        p, QStringLiteral("chevron_right"),
        QRectF(leadingX(this, width() - 10 - kChevron, kChevron), cy - kChevron / 2, kChevron, kChevron),
        t.textTertiary, dir);
}

QCoro::Task<std::optional<int>> RangePickerBox::pick() {
    // Copied so that the row builder does not depend on the box's members, which setChoices may
    // replace.
    const QList<Choice> choices = choices_;
    const int current = current_;
    SheetOptions options;
    options.title = label_;
    return showAdaptiveSheet<int>(
        this, [choices, current](QWidget* parent) { return buildRangeRows(choices, current, parent); },
        std::move(options));
}

void RangePickerBox::open() {
    HapticsScope::play(this);
    core::runFor(this, pick(), [this](const std::optional<int>& index) {
        // The index is checked against the list as it is now, which may be shorter than the one
        // the sheet showed. The current row's index is passed on too; RangePicker's handler
        // compares the values.
        if (index && *index >= 0 && *index < choices_.size() && onPicked) {
            onPicked(*index);
        }
    });
}

}  // namespace tobrix::ui

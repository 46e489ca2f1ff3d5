/*
 * Turns lists of categories, currencies and amounts into selectable chips and tiles, and arranges
 * them in wrapping lines or one sideways-scrolling line. The pickers build chips and hand them to
 * a ChipFlow, which owns them from then on and deletes them when the next list arrives. A tap runs
 * the chip's handler, which reports to the caller through a callback; the mark itself moves when
 * the caller sets the new selection or inputs. Chips and tiles keep a selection value between 0
 * and 1, and their paint code blends colours and border width from it.
 */
#include "ui/src/pickers/chips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/src/format/currency.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {

namespace {

constexpr int kChipGap = 8;
// Passed through TobrixMotion::duration by chips and tiles alike, so both change at the same pace.
constexpr int kChangeMs = 150;

// Blends each channel, alpha included, in a straight line: t = 0 gives a, 1 gives b, and a red of
// 0.2 against 0.8 at t = 0.5 gives 0.5. t is used as given, without clamping.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    const auto lerp = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    QColor c;
    c.setRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
              lerp(a.alphaF(), b.alphaF()));
    return c;
}

// A horizontal wheel turn, or a vertical one, scrolls the chip line sideways.
class SidewaysWheel : public QObject {
  public:
    // The filter is a child of the area, so it goes when the area goes and area_ stays valid as
    // long as it filters.
    explicit SidewaysWheel(QScrollArea* area) : QObject(area), area_(area) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) {
            return false;
        }
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = area_->horizontalScrollBar();
        // All chips fit: the event is left unhandled and goes its usual way instead of being
        // swallowed here.
        if (bar->maximum() == 0) {
            return false;
        }
        const QPoint delta = wheel->angleDelta();
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        bar->setValue(bar->value() - step / 2);
        return true;
    }

  private:
    QScrollArea* area_;
};

}  // namespace

// --- FlowLayout ---------------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// A QLayout subclass must delete its own items. takeAt(0) returns nullptr once the list is empty,
// which ends the loop. The widgets inside the items are not deleted here; they belong to their
// parent widget.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

// Called by QLayout::addWidget; the layout owns the item from here until takeAt gives it away.
void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

// Qt walks a layout by counting up until it gets nullptr, so an index out of range must give that
// and not assert.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// A dry run of the same placing code that setGeometry uses, so the promised height and the real
// lines cannot drift apart.
int FlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

// The size with everything on one line: three items of width 50 with spacing 8 give 50 + 58 + 58 =
// 166, as high as the tallest. The layout's margins are zero and are not added.
QSize FlowLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (QLayoutItem* item : items_) {
        const QSize s = item->sizeHint();
        w += s.width() + (w > 0 ? spacing_ : 0);
        h = std::max(h, s.height());
    }
    return {w, h};
}

// Lines can wrap down to one item each, so the largest single minimum width and height are enough.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_) {
        size = size.expandedTo(item->minimumSize());
    }
    return size;
}

// The base class stores the rectangle, which geometry() then reports; place() moves the items.
void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Walks the items once, keeping a pen position relative to rect, and returns the height used;
// items move only with `apply`. In a width of 200 with spacing 8 and line spacing 0, items 90, 80
// and 60 wide and 44 high go like this: the second ends at 178, the third would end at 246 and
// wraps to y = 44, and the result is 88. Without items the result is 0.
int FlowLayout::place(const QRect& rect, bool apply) const {
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    for (QLayoutItem* item : items_) {
        // Hidden widgets count as empty and take neither room nor a gap.
        if (item->isEmpty()) {
            continue;
        }
        // An item wider than the whole line is cut to the line's width instead of sticking out.
        QSize s = item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX));
        // x already holds the gap after the previous item, while the gap after this one is not
        // counted, so an item ending exactly at the edge still fits.
        if (x > 0 && x + s.width() > rect.width()) {
            x = 0;
            y += lineHeight + lineSpacing_;
            lineHeight = 0;
        }
        if (apply) {
            // Positions are worked out left to right and mirrored at the end for right-to-left
            // parents: in a rectangle 200 wide, an item 90 wide at x = 0 lands at x = 110.
            const QRect logical(rect.x() + x, rect.y() + y, s.width(), s.height());
            item->setGeometry(QStyle::visualRect(direction, rect, logical));
        }
        x += s.width() + spacing_;
        lineHeight = std::max(lineHeight, s.height());
    }
    return y + lineHeight;
}

// --- PickChip -----------------------------------------------------------------------------------

PickChip::PickChip(Options options, QWidget* parent)
    : Clickable(parent), options_(std::move(options)), selection_(this, options_.selected ? 1 : 0) {
    setObjectName(QStringLiteral("pickChip"));
    setRingRadius(999);
    setAttribute(Qt::WA_TranslucentBackground);
    // The chip may be squeezed below its preferred width but does not grow past it, so spare room
    // in a line stays empty.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The 36 px capsule centred in a 44 px tap area.
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(6);
    // The chip becomes the parent and so the owner of the icon. Icon and label let the mouse
    // through, otherwise a press on them would not land on the chip itself.
    if (options_.leading) {
        options_.leading->setParent(this);
        options_.leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(options_.leading);
    }
    text_ = new UserText(options_.label, TobrixTypeScale::of(this).body.withSize(14), this);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(text_);
    setMinimumHeight(44);
    // The label is a widget with a colour of its own, so the moving colour has to be handed to it
    // during the animation; repainting the chip alone would be too indirect. apply() comes last
    // because it needs text_.
    selection_.onFrame([this] { syncLabelColor(); });
    apply();
}

// The early return keeps repeated calls with the same value from restarting the animation. Font
// weight and checked state switch at once in apply(), while the colours follow selection_.
void PickChip::setSelected(bool selected) {
    if (selected == options_.selected) {
        return;
    }
    options_.selected = selected;
    selection_.animateTo(selected ? 1 : 0, TobrixMotion::duration(kChangeMs));
    apply();
}

void PickChip::setLabel(const QString& label) {
    options_.label = label;
    apply();
}

void PickChip::setLabelDirection(std::optional<Qt::LayoutDirection> direction) {
    text_->setTextDirection(direction);
}

void PickChip::setOnTap(std::function<void()> onTap) {
    options_.onTap = std::move(onTap);
    apply();
}

// Carries options_ over to the label, the accessible name, the checked state and the tap handler.
// The setters change options_ first and then call this, so it can run at any time with the same
// result. The label direction is not part of options_ and goes straight to the label.
void PickChip::apply() {
    text_->setTextStyle(
        TobrixTypeScale::of(this).body.withSize(14).withWeight(options_.selected ? 600 : 500));
    text_->setUserText(options_.label);
    syncLabelColor();
    setAccessibleName(options_.semanticLabel.isEmpty() ? options_.label : options_.semanticLabel);
    setChecked(options_.selected);
    // The wrapper reads options_.onTap at the moment of the tap and plays the haptic first. A chip
    // without a handler gets an empty one, so no haptic plays either.
    if (options_.onTap) {
        onTap = [this] {
            HapticsScope::play(this);
            options_.onTap();
        };
    } else {
        onTap = nullptr;
    }
    refresh();
    updateGeometry();
    update();
}

QColor PickChip::fillColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    return mix(t.surface, options_.strong ? t.text : t.accentSoft, selection_.value());
}

QColor PickChip::borderColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    return mix(t.hairline, options_.strong ? t.text : t.accent, selection_.value());
}

QColor PickChip::labelColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    return mix(t.text, options_.strong ? t.background : t.accentStrong, selection_.value());
}

// From 1 px unselected to 1.5 px selected; halfway through the change it is 1.25.
qreal PickChip::borderWidth() const {
    return 1 + 0.5 * selection_.value();
}

void PickChip::paintEvent(QPaintEvent*) {
    // The label follows the theme too.
    syncLabelColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A chip 44 high gets a 36 px capsule starting at y = 4. A taller one keeps 4 px above and
    // below, so at 60 the capsule is 52 high.
    const qreal h = std::max<qreal>(36, height() - 8);
    const QRectF capsule(0, (height() - h) / 2, width(), h);
    const qreal bw = borderWidth();
    p.setPen(QPen(borderColor(), bw));
    p.setBrush(fillColor());
    // A pen is centred on its path, so the outline moves in by half its width; otherwise the outer
    // half would be cut off at the chip's left and right edges.
    const QRectF inner = capsule.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p.drawRoundedRect(inner, 16, 16);
}

// Runs on animation frames and on each paint, so the colour is passed on only when it differs from
// the last one. shownLabelColor_ starts as an invalid colour, which makes the first call go
// through.
void PickChip::syncLabelColor() {
    const QColor colour = labelColor();
    if (colour != shownLabelColor_) {
        shownLabelColor_ = colour;
        text_->setColor(colour);
    }
}

// --- ChipFlow -----------------------------------------------------------------------------------

ChipFlow::ChipFlow(bool wrap, QWidget* parent) : QWidget(parent), wrap_(wrap) {
    setObjectName(QStringLiteral("chipFlow"));
    if (wrap_) {
        // No space between lines is needed: a chip 44 high draws a 36 px capsule, so two lines
        // already show 4 + 4 = 8 px between capsules, the same as kChipGap. In this mode line_ and
        // scroll_ stay null, and the other methods must check wrap_ before using them.
        new FlowLayout(this, kChipGap, 0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        return;
    }
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The chips are the tab stops; the area still scrolls a focused chip into view.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The bars are hidden but keep their range and value, which SidewaysWheel reads and sets.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area stretches the line to the viewport when the chips need less room; the stretch at
    // the end of the row takes up the rest and keeps the chips at the leading edge.
    scroll_->setWidgetResizable(true);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(new SidewaysWheel(scroll_));
    line_ = new QWidget;
    line_->setAttribute(Qt::WA_TranslucentBackground);
    // Never narrower than its chips: the line scrolls instead of squeezing them.
    line_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(line_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kChipGap);
    row->addStretch(1);
    scroll_->setWidget(line_);
    // setWidget fills the content with the palette; the chips stand on the page.
    line_->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Deletes the widgets at once, so pointers obtained earlier from children() are no longer valid
// afterwards. Deleting a widget also takes it out of its layout.
void ChipFlow::clear() {
    for (QWidget* child : children_) {
        delete child;
    }
    children_.clear();
}

// Takes ownership of the new widgets. The old ones are deleted first, so the list must not contain
// a widget that is already held here.
void ChipFlow::setChildren(const QList<QWidget*>& children) {
    clear();
    children_ = children;
    if (wrap_) {
        for (QWidget* child : children_) {
            // Giving a widget a new parent hides it, hence the explicit show().
            child->setParent(this);
            layout()->addWidget(child);
            child->show();
        }
    } else {
        auto* row = static_cast<QHBoxLayout*>(line_->layout());
        int index = 0;
        for (QWidget* child : children_) {
            child->setParent(line_);
            // Inserting by index keeps the chips in front of the trailing stretch: three chips
            // take 0, 1 and 2 and the stretch ends up at 3.
            row->insertWidget(index++, child);
            child->show();
        }
        // The flow is exactly as high as its line, worked out anew for each set of children.
        setFixedHeight(line_->sizeHint().height());
    }
    // Must come after the loop above: the tab order is read from the widget tree, which the
    // children have only just joined.
    keepTabOrder();
    updateGeometry();
}

void ChipFlow::keepTabOrder() {
    // Chips often arrive after the fields below them were made, and a widget given a parent joins
    // the end of the window's tab chain: put them back where they stand. Where they stand is the
    // order of the widget tree (findChildren walks it depth first), within the same layer of the
    // window (a sheet, the page).
    QWidget* layer = this;
    // Climbs to the ancestor directly below the window. A flow that has no parent yet stays its
    // own layer.
    while (layer->parentWidget() != nullptr && !layer->parentWidget()->isWindow()) {
        layer = layer->parentWidget();
    }
    const QList<QWidget*> inOrder = layer->findChildren<QWidget*>();
    QWidget* after = nullptr;
    // Looks backwards for the nearest tab stop before this flow. Ancestors also come earlier in
    // the list but contain the flow, so they are passed over. If the flow is its own layer it is
    // not in the list, indexOf gives -1 and the loop does not run.
    for (qsizetype i = inOrder.indexOf(this) - 1; i >= 0; --i) {
        QWidget* w = inOrder[i];
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && !w->isAncestorOf(this)) {
            after = w;
            break;
        }
    }
    // No tab stop comes before the flow, so there is nothing to hang the chips on and the chain
    // stays as it is.
    if (after == nullptr) {
        return;
    }
    // Links the chips one after another: with a field F and chips A, B and C the calls are F-A,
    // A-B and B-C.
    for (QWidget* child : children_) {
        if ((child->focusPolicy() & Qt::TabFocus) != 0) {
            QWidget::setTabOrder(after, child);
            after = child;
        }
    }
}

// The scrolling line reports the full width of its chips, since the scroll area limits its own
// hint.
QSize ChipFlow::sizeHint() const {
    if (wrap_) {
        return QWidget::sizeHint();
    }
    return {line_->sizeHint().width(), line_->sizeHint().height()};
}

// --- QuickAmounts -------------------------------------------------------------------------------

QuickAmounts::QuickAmounts(Inputs inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("quickAmounts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Must exist before setInputs, whose rebuild() reads the flow's children.
    flow_ = new ChipFlow(false, this);
    column->addWidget(flow_);
    setInputs(std::move(inputs));
    // The number notation follows the language, also once the widget reaches a scope.
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { rebuild(); });
}

// Samples are copied into scope_ and global_ on the first call or when the key differs; the other
// inputs are taken each time. The comparison has to happen before inputs_ is overwritten. taken_
// covers the first call, whose key may equal that of the default inputs_.
void QuickAmounts::setInputs(Inputs inputs) {
    if (!taken_ || inputs.samplesKey != inputs_.samplesKey) {
        scope_ = inputs.scope;
        global_ = inputs.global;
        taken_ = true;
    }
    inputs_ = std::move(inputs);
    rebuild();
}

// The cast holds because rebuild() puts nothing but PickChips into the flow.
QList<PickChip*> QuickAmounts::chips() const {
    QList<PickChip*> out;
    for (QWidget* w : flow_->children()) {
        out.append(static_cast<PickChip*>(w));
    }
    return out;
}

// Chips are replaced only when the amounts change. While the user types they are the same widgets
// with a new mark, so focus and a running colour change survive.
void QuickAmounts::rebuild() {
    const QString code = inputs_.currency.toUpper();
    const QString lang = uiLanguage(this);
    std::optional<QList<qint64>> suggestions;
    // A currency without an entry passes no value at all, which is distinct from an empty list.
    if (const auto it = global_.constFind(code); it != global_.constEnd()) {
        suggestions = *it;
    }
    const QList<qint64> amounts = core::quickAmountChips(code, inputs_.direction, suggestions, scope_);
    QList<PickChip*> existing = chips();
    // The size check guarantees one chip per amount, which the indexing in the loop below relies
    // on.
    if (amounts != amounts_ || existing.size() != amounts.size()) {
        amounts_ = amounts;
        QList<QWidget*> made;
        for (int i = 0; i < amounts_.size(); ++i) {
            auto* chip = new PickChip({.strong = true});
            chip->setObjectName(QStringLiteral("quickAmount%1").arg(i));
            made.append(chip);
        }
        flow_->setChildren(made);
        // setChildren has deleted the old chips, so the earlier list must not be used any more.
        existing = chips();
    }
    for (int i = 0; i < amounts_.size(); ++i) {
        const qint64 cents = amounts_.at(i);
        PickChip* chip = existing.at(i);
        chip->setLabel(core::quickAmountLabel(cents, code, lang));
        // One left-to-right run, like every amount beside it.
        chip->setLabelDirection(Qt::LeftToRight);
        chip->setSelected(core::isQuickAmountActive(inputs_.fieldText, cents));
        // Amount, code and language are copied into the handler, while onPick is read from inputs_
        // when the tap comes. The picked value is handed over as text for the input field, not as
        // the chip's label.
        chip->setOnTap([this, cents, code, lang] {
            if (inputs_.onPick) {
                inputs_.onPick(core::quickAmountInputValue(cents, code, lang));
            }
        });
    }
}

// --- CategoryPicker -----------------------------------------------------------------------------

CategoryPicker::CategoryPicker(std::optional<QString> selected,
                               std::function<void(std::optional<QString>)> onSelect, QStringList keys,
                               bool wrap, QWidget* parent)
    : QWidget(parent),
      selected_(std::move(selected)),
      onSelect_(std::move(onSelect)),
      keys_(std::move(keys)) {
    setObjectName(QStringLiteral("categoryPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    flow_ = new ChipFlow(wrap, this);
    column->addWidget(flow_);
    // The first build runs with the language found at this point; the binding below builds again
    // so that the labels follow the strings in scope.
    rebuild();
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { rebuild(); });
}

QStringList CategoryPicker::expenseKeys() {
    return {QStringLiteral("general"),   QStringLiteral("food"),          QStringLiteral("groceries"),
            QStringLiteral("transport"), QStringLiteral("accommodation"), QStringLiteral("entertainment"),
            QStringLiteral("utilities"), QStringLiteral("shopping"),      QStringLiteral("health"),
            QStringLiteral("gift")};
}

// Compared with the expense keys this adds salary and leaves out accommodation and utilities. Each
// key is also the end of a text key, "categories." plus the key, so a new one needs its text.
QStringList CategoryPicker::walletTransactionKeys() {
    return {QStringLiteral("general"),   QStringLiteral("salary"),    QStringLiteral("food"),
            QStringLiteral("groceries"), QStringLiteral("transport"), QStringLiteral("entertainment"),
            QStringLiteral("shopping"),  QStringLiteral("health"),    QStringLiteral("gift")};
}

// Marks the existing chips in place, so the change is animated. Chip i belongs to keys_[i], as
// rebuild() makes them in that order. No value equals none of the keys and clears every mark.
void CategoryPicker::setSelected(std::optional<QString> selected) {
    selected_ = std::move(selected);
    const QList<PickChip*> all = chips();
    for (int i = 0; i < all.size(); ++i) {
        all.at(i)->setSelected(selected_ == keys_.at(i));
    }
}

QList<PickChip*> CategoryPicker::chips() const {
    QList<PickChip*> out;
    for (QWidget* w : flow_->children()) {
        out.append(static_cast<PickChip*>(w));
    }
    return out;
}

void CategoryPicker::rebuild() {
    QList<QWidget*> made;
    for (const QString& key : keys_) {
        const CategoryStyle& style = CategoryStyles::of(key);
        // Made without a parent; the chip takes it over through `leading`.
        auto* icon = new IconGlyph(style.icon, 20, &TokenColors::text);
        icon->setColor(style.color);
        auto* chip =
            new PickChip({.label = uiText(this, QStringLiteral("categories.") + key),
                          .selected = selected_ == key,
                          .onTap =
                              [this, key] {
                                  // With "food" selected, a tap on food reports no value and a tap
                                  // on gift reports "gift". selected_ is read at tap time, so the
                                  // handler stays right after setSelected without a rebuild. It is
                                  // not changed here: the caller answers with setSelected.
                                  if (onSelect_) {
                                      onSelect_(selected_ == key ? std::nullopt : std::optional(key));
                                  }
                              },
                          .leading = icon});
        chip->setObjectName(QStringLiteral("category_") + key);
        made.append(chip);
    }
    flow_->setChildren(made);
}

// --- CurrencyPicker -----------------------------------------------------------------------------

CurrencyPicker::CurrencyPicker(QStringList codes, QString selected,
                               std::function<void(const QString&)> onSelect, QWidget* parent)
    : QWidget(parent),
      codes_(std::move(codes)),
      selected_(std::move(selected)),
      onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("currencyPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // flow_ stays null in this case, which is why chips() checks it; setSelected then finds no
    // chips and just stores the code.
    if (codes_.size() < 2) {
        // One currency offers no choice: an empty box of no size.
        setFixedSize(0, 0);
        return;
    }
    flow_ = new ChipFlow(false, this);
    column->addWidget(flow_);
    rebuild();
}

void CurrencyPicker::setSelected(const QString& selected) {
    selected_ = selected;
    const QList<PickChip*> all = chips();
    // Relies on the chips standing in the order of codes_.
    for (int i = 0; i < all.size(); ++i) {
        all.at(i)->setSelected(codes_.at(i) == selected_);
    }
}

QList<PickChip*> CurrencyPicker::chips() const {
    QList<PickChip*> out;
    if (flow_) {
        for (QWidget* w : flow_->children()) {
            out.append(static_cast<PickChip*>(w));
        }
    }
    return out;
}

// Labels consist of code and symbol without translated words, so this picker is not bound to the
// language.
void CurrencyPicker::rebuild() {
    QList<QWidget*> made;
    for (const QString& code : codes_) {
        // Looked up exactly as written: the table's codes are upper case.
        const core::Currency* row = core::findCurrency(code);
        // Code and symbol stay one left-to-right run in a right-to-left sheet (not ".CHF Fr").
        const QString plain = row ? row->code + QLatin1Char(' ') + row->symbol : code;
        // U+2066 opens a left-to-right isolate and U+2069 closes it. The accessible name uses the
        // plain text without these invisible marks. A code missing from the table is shown alone,
        // without a symbol.
        const QString label = QChar(0x2066) + plain + QChar(0x2069);
        auto* chip = new PickChip({.label = label,
                                   .selected = code == selected_,
                                   .onTap =
                                       [this, code] {
                                           // Unlike a category, the chosen currency cannot be
                                           // cleared: tapping it reports the same code again.
                                           if (onSelect_) {
                                               onSelect_(code);
                                           }
                                       },
                                   .semanticLabel = plain});
        chip->setObjectName(QStringLiteral("currency_") + code);
        made.append(chip);
    }
    flow_->setChildren(made);
}

// --- CurrencyTile -------------------------------------------------------------------------------

CurrencyTile::CurrencyTile(const QString& code, qint64 cents, const QString& status, bool selected,
                           std::function<void()> onTap, QWidget* parent)
    : Clickable(parent), selected_(selected), selection_(this, selected ? 1 : 0) {
    setObjectName(QStringLiteral("currencyTile_") + code);
    setRingRadius(20);
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(104);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(2);
    auto* codeLabel = new TextLabel(code, scale.caption.withWeight(600), this);
    codeLabel->setColorRole(&TokenColors::textSecondary);
    codeLabel->setTextDirection(Qt::LeftToRight);
    column->addWidget(codeLabel);
    money_ = new Money(cents, code,
                       {.showPlus = true, .signStyle = MoneySignStyle::prefix, .size = MoneySize::row}, this);
    column->addWidget(money_, 0, Qt::AlignLeading);
    auto* statusLabel = new TextLabel(status, scale.caption, this);
    statusLabel->setColorRole(&TokenColors::textSecondary);
    column->addWidget(statusLabel);
    // Presses on the labels and the amount must reach the tile, which handles the tap. The casts
    // give the list one common element type.
    for (QWidget* child : {static_cast<QWidget*>(codeLabel), static_cast<QWidget*>(money_),
                           static_cast<QWidget*>(statusLabel)}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The amount is not part of what is read.
    setAccessibleName(code + QStringLiteral(", ") + status);
    setChecked(selected_);
    if (onTap) {
        // The parameter hides the member of the same name, hence this->onTap. Without a handler
        // the member is left untouched.
        this->onTap = [this, onTap = std::move(onTap)] {
            HapticsScope::play(this);
            onTap();
        };
    }
    refresh();
}

// Same pattern as PickChip::setSelected: the checked state changes at once and the border follows
// the animation.
void CurrencyTile::setSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    setChecked(selected_);
    selection_.animateTo(selected ? 1 : 0, TobrixMotion::duration(kChangeMs));
    update();
}

QColor CurrencyTile::borderColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    return mix(t.hairline, t.accent, selection_.value());
}

// From 0.5 px unselected to 1.5 px selected.
qreal CurrencyTile::borderWidth() const {
    return 0.5 + selection_.value();
}

void CurrencyTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal bw = borderWidth();
    p.setPen(QPen(borderColor(), bw));
    // The fill is the same in both states; selection shows in the border alone.
    p.setBrush(TobrixTokens::of(this).surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 20, 20);
}

// --- CurrencyStrip ------------------------------------------------------------------------------

CurrencyStrip::CurrencyStrip(const QList<QWidget*>& tiles, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("currencyStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    flow_ = new ChipFlow(false, this);
    // The flow takes over the tiles and deletes them with itself, so the caller must not delete or
    // reuse the list's widgets as its own.
    flow_->setChildren(tiles);
    column->addWidget(flow_);
}

}  // namespace tobrix::ui

/*
 * Draws plain text with its own line breaking, ellipsis and line height. Nearly everything goes
 * through layoutFor, which breaks the text for one width and caches the result; painting, the
 * height queries and isElided() all read that cache. Setters that affect the shape of the text
 * must call invalidate(), while those for colour, opacity and alignment only repaint, because
 * these are applied at paint time. An accessibility interface, registered when the first label is
 * created, exposes the text, heading role and buddy.
 */
#include "ui/src/widgets/text_label.h"

#include <QAccessibleWidget>

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>
#include <cmath>

#include "ui/src/theme/theme.h"

namespace tobrix::ui {

namespace {

// A style without a line height of its own falls back to the font's line spacing.
qreal styleLineHeight(const TextStyle& style) {
    return style.lineHeight > 0 ? style.shownLineHeight() : QFontMetricsF(style.font()).lineSpacing();
}

// How much taller than `lineHeight` a line must be for the ink of its glyphs to stay inside when
// its box is centred in it: Arabic marks (shadda, hamza) reach higher than Latin letters do.
qreal inkOverflow(const QTextLayout& layout, const QTextLine& line, qreal lineHeight) {
    qreal above = 0;
    qreal below = 0;
    for (const QGlyphRun& run : layout.glyphRuns(line.textStart(), line.textLength())) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            // Glyph positions are relative to the layout, so taking off the line's top and ascent
            // leaves the offset from the baseline. Ink above the baseline has a negative top.
            const QRectF ink =
                font.boundingRect(glyphs[i]).translated(0, positions[i].y() - line.y() - line.ascent());
            above = std::max(above, -ink.top());
            below = std::max(below, ink.bottom());
        }
    }
    const qreal box = line.ascent() + line.descent();
    // Centring puts half of the extra height on each side of the box, so a shortfall on one side
    // counts twice. With ascent 12, descent 4 and ink reaching 15 above and 3 below, the two sides
    // need 22 and 14; a line height of 20 is then 2 short.
    const qreal needed = std::max(box - 2 * (line.ascent() - above), 2 * (line.ascent() + below) - box);
    return std::max<qreal>(0, std::ceil(needed - lineHeight));
}

}  // namespace

// The result of breaking the text for one width, which is also the cache key; the initial -1
// stands for no width yet.
struct TextLabel::Layout {
    int width = -1;
    std::vector<std::unique_ptr<QTextLayout>> lines;  // one layout per visible line
    bool elided = false;
    // How much taller than the style's line height the lines must be to hold their glyphs' ink.
    qreal taller = 0;
};

namespace {

class TextLabelAccessible : public QAccessibleWidget {
  public:
    explicit TextLabelAccessible(TextLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    TextLabel* label() const { return static_cast<TextLabel*>(widget()); }

    QAccessible::Role role() const override {
        return label()->isHeading() ? kHeadingRole : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // An explicit accessible name wins over the text. Since setText() overwrites that name
            // whenever the text changes, a custom one has to be set again afterwards.
            const QString name = label()->accessibleName();
            return name.isEmpty() ? label()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto rels = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Label) != 0 && label()->buddy() != nullptr) {
            if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(label()->buddy())) {
                rels.append({buddy, QAccessible::Label});
            }
        }
        return rels;
    }
};

// Returning null lets Qt try its other factories, so other widgets are unaffected. The cast also
// accepts subclasses of TextLabel.
QAccessibleInterface* textLabelFactory(const QString&, QObject* object) {
    if (object != nullptr && object->isWidgetType() && object->metaObject() != nullptr) {
        if (auto* label = qobject_cast<TextLabel*>(object)) {
            return new TextLabelAccessible(label);
        }
    }
    return nullptr;
}

}  // namespace

TextLabel::TextLabel(QWidget* parent) : QWidget(parent) {
    // The static initialiser runs once per process, so creating many labels does not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(textLabelFactory);
        return true;
    }();
    (void)installed;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TextLabel::TextLabel(const QString& text, const TextStyle& style, QWidget* parent) : TextLabel(parent) {
    text_ = text;
    style_ = style;
    setAccessibleName(text);
}

TextLabel::~TextLabel() = default;

void TextLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    invalidate();
}

void TextLabel::setTextStyle(const TextStyle& style) {
    if (style == style_) {
        return;
    }
    style_ = style;
    invalidate();
}

// Choosing a role drops a fixed colour, so the latest of the two calls wins. In turn, setColor()
// with no value goes back to the role.
void TextLabel::setColorRole(QColor TokenColors::*role) {
    role_ = role;
    color_.reset();
    update();
}

void TextLabel::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

void TextLabel::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

// The strike-out is part of the font inside the cached layouts, so a repaint alone would still
// draw the old one.
void TextLabel::setStrikeOut(bool strikeOut) {
    strikeOut_ = strikeOut;
    invalidate();
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TextLabel::setMaxLines(int lines) {
    maxLines_ = lines;
    invalidate();
}

void TextLabel::setWordWrap(bool wrap) {
    wordWrap_ = wrap;
    QSizePolicy p = sizePolicy();
    p.setHeightForWidth(wrap);
    // A fixed height would be the one-line size hint: a layout would cut wrapped lines off at it.
    p.setVerticalPolicy(wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    setSizePolicy(p);
    invalidate();
}

void TextLabel::setTextDirection(std::optional<Qt::LayoutDirection> direction) {
    textDirection_ = direction;
    invalidate();
}

Qt::LayoutDirection TextLabel::effectiveTextDirection() const {
    return textDirection_.value_or(layoutDirection());
}

bool TextLabel::isElided() const {
    return layoutFor(width()).elided;
}

qreal TextLabel::lineHeight() const {
    return styleLineHeight(style_) + layoutFor(width()).taller;
}

// The cache goes first, because the size hints that updateGeometry() causes to be asked for again
// are computed from it.
void TextLabel::invalidate() {
    layout_.reset();
    updateGeometry();
    update();
}

// Only one width is cached. A call with another width replaces the layout, so the returned
// reference must not be kept across further calls or an invalidate().
const TextLabel::Layout& TextLabel::layoutFor(int width) const {
    if (layout_ && layout_->width == width) {
        return *layout_;
    }
    auto result = std::make_unique<Layout>();
    result->width = width;
    QFont font = style_.font();
    font.setStrikeOut(strikeOut_);
    QTextOption option;
    option.setTextDirection(effectiveTextDirection());
    // Lines are laid out from the absolute left even for right-to-left text, since paintEvent
    // places them itself; aligning here too would shift them twice.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(wordWrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);

    // Lay the whole text out once to find where lines break.
    QString text = text_;
    // QTextLayout breaks at the line separator character, not at a newline. It is a swap of one
    // character for one, so the positions in spans still fit the text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout full(text, font);
    full.setTextOption(option);
    full.beginLayout();
    std::vector<std::pair<int, int>> spans;
    // Before the widget has a width, a very large one stands in, so the text is not broken after
    // every character.
    const qreal lineWidth = width > 0 ? width : 1e6;
    for (QTextLine line = full.createLine(); line.isValid(); line = full.createLine()) {
        line.setLineWidth(wordWrap_ ? lineWidth : 1e6);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    full.endLayout();
    // Measured on the whole text, so that the height does not change with what an ellipsis cuts.
    for (int i = 0; i < full.lineCount(); ++i) {
        result->taller = std::max(result->taller, inkOverflow(full, full.lineAt(i), styleLineHeight(style_)));
    }

    const int allowed = lineLimit() > 0 ? lineLimit() : static_cast<int>(spans.size());
    const int shown = std::min<int>(allowed, static_cast<int>(spans.size()));
    QFontMetricsF metrics(font);
    for (int i = 0; i < shown; ++i) {
        // The last visible line takes all the remaining text, not just its own span, so that the
        // ellipsis replaces what really follows. For "one two three four" broken after "two" and
        // "three" with a limit of two lines, it is "three four" that gets cut to the width.
        QString part = text.mid(spans[i].first, i == shown - 1 ? -1 : spans[i].second);
        const bool last = i == shown - 1;
        if (last) {
            const QString rest = part;
            if (width > 0 && metrics.horizontalAdvance(rest) > width) {
                part = metrics.elidedText(rest, Qt::ElideRight, width);
                result->elided = true;
            } else if (static_cast<int>(spans.size()) > shown) {
                result->elided = true;
            }
        } else {
            while (part.endsWith(QChar::LineSeparator)) {
                part.chop(1);
            }
        }
        auto layout = std::make_unique<QTextLayout>(part, font);
        layout->setTextOption(option);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid()) {
            // The breaks are already decided, so the width is made too large for this line to wrap
            // a second time.
            line.setLineWidth(1e6);
        }
        layout->endLayout();
        result->lines.push_back(std::move(layout));
    }
    layout_ = std::move(result);
    return *layout_;
}

// The hint counts only the breaks written in the text, not those from wrapping. Rounding up and
// adding a pixel keeps the hinted width above the measured one, so a one-line label given its hint
// gets no ellipsis: 80.2 becomes 82.
QSize TextLabel::sizeHint() const {
    const QFont font = style_.font();
    QFontMetricsF metrics(font);
    qreal w = 0;
    int lines = 0;
    for (const QString& part : text_.split(QLatin1Char('\n'))) {
        w = std::max(w, metrics.horizontalAdvance(part));
        ++lines;
    }
    if (lineLimit() > 0) {
        lines = std::min(lines, lineLimit());
    }
    lines = std::max(lines, 1);
    return QSize(static_cast<int>(std::ceil(w)) + 1, static_cast<int>(std::ceil(lineHeight() * lines)));
}

// A label that can wrap or be cut to one line may shrink to any width. Several unwrapped lines ask
// for their full size instead.
QSize TextLabel::minimumSizeHint() const {
    if (wordWrap_ || lineLimit() == 1) {
        return QSize(0, static_cast<int>(std::ceil(lineHeight())));
    }
    return sizeHint();
}

// Empty text still takes one line, so a label does not collapse while it waits for its text. Three
// lines of 20 that need 2 more for their ink give 66.
int TextLabel::heightForWidth(int width) const {
    const Layout& l = layoutFor(width);
    const int lines = std::max<int>(1, static_cast<int>(l.lines.size()));
    return static_cast<int>(std::ceil((styleLineHeight(style_) + l.taller) * lines));
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TobrixTokens& tokens = TobrixTokens::of(this);
    QColor c = color_.value_or(tokens.*role_);
    if (!isEnabled()) {
        c = fade(c, 0.5);
    }
    p.setOpacity(opacity_);
    p.setPen(c);
    const Layout& l = layoutFor(width());
    const qreal lh = (styleLineHeight(style_) + l.taller);
    const qreal total = lh * static_cast<qreal>(l.lines.size());
    qreal y = 0;
    // Turns leading and trailing into real sides, so the default left alignment becomes right in a
    // right-to-left interface. The text's own direction plays no part in this.
    const Qt::Alignment visual = QStyle::visualAlignment(layoutDirection(), alignment_);
    if (visual & Qt::AlignVCenter) {
        y = (height() - total) / 2;
    } else if (visual & Qt::AlignBottom) {
        y = height() - total;
    }
    for (const auto& layout : l.lines) {
        const QTextLine line = layout->lineAt(0);
        if (!line.isValid()) {
            y += lh;
            continue;
        }
        const qreal natural = line.naturalTextWidth();
        qreal x = 0;
        if (visual & Qt::AlignRight) {
            x = width() - natural;
        } else if (visual & Qt::AlignHCenter) {
            x = (width() - natural) / 2;
        }
        // Centre the font's own line box inside the style's line height.
        const qreal glyphBox = line.ascent() + line.descent();
        // inkOverflow assumes this same centring, so the two have to change together. With a line
        // height of 22 and a box of 16, the box starts 3 below the line's top.
        const qreal top = y + (lh - glyphBox) / 2;
        layout->draw(&p, QPointF(x - line.x(), top - line.y()));
        y += lh;
    }
}

void TextLabel::changeEvent(QEvent* event) {
    // The cached layouts have the text direction built in, and without an explicit one it follows
    // the widget's layout direction.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) {
        invalidate();
    }
    QWidget::changeEvent(event);
}

void TextLabel::resizeEvent(QResizeEvent* event) {
    layout_.reset();
    QWidget::resizeEvent(event);
    if (wordWrap_) {
        // Layouts that size this label from its one-line hint learn the wrapped height here.
        const int needed = heightForWidth(width());
        // The minimum grows when the wrapped text needs more than the current height, and shrinks
        // again only if it was above one line. A line of 20 that wraps into three raises it to 60,
        // and widening the label brings it back to 20. The first test ends the recursion, as
        // setMinimumHeight() can itself cause a resize.
        if (needed != minimumHeight() && (needed > height() || minimumHeight() > lineHeight())) {
            setMinimumHeight(needed);
        }
    }
}

}  // namespace tobrix::ui

/*
 * Turns an amount in cents into localized text and paints it, either as a line of text or as a
 * tinted capsule with a small arrow. The cents, currency and language go through the core
 * formatter once per rebuild, and the resulting parts are kept for measuring, painting and the
 * accessible name. Measuring and painting use the same pieces and fonts, so a change to one must
 * be made in the other. Both widgets remember the language they were built in and rebuild when an
 * event shows that the surrounding scope now gives another. Font and colour are looked up at paint
 * time instead of being stored.
 */
#include "ui/src/widgets/money.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <limits>

#include "core/src/format/money_format.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/input/clickable.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"

namespace tobrix::ui {

namespace {

// An amount is read as text: its spoken form, never its painted runs.
QAccessibleInterface* amountFactory(const QString&, QObject* object) {
    // The cast to Money also matches SignedMoney, which derives from it. For other objects the
    // null result lets Qt go on to the next factory.
    if (qobject_cast<Money*>(object) != nullptr || qobject_cast<MoneyPill*>(object) != nullptr) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    }
    return nullptr;
}

// Amounts keep their own node inside a row or card that is one control.
void markAmount(QWidget* amount) {
    // The static local runs its initializer once per process, so the factory is installed with the
    // first amount and not again for each widget.
    static const bool installed = [] {
        QAccessible::installFactory(amountFactory);
        return true;
    }();
    (void)installed;
    keepOwnSemantics(amount);
}

// LEFT-TO-RIGHT ISOLATE and, below it, POP DIRECTIONAL ISOLATE. They are invisible, and an opened
// isolate needs its closing mark or it runs on to the end of the paragraph.
constexpr QChar kLri(0x2066);
constexpr QChar kPdi(0x2069);

// Wraps "US$" in isolates for Arabic text, so that the bidi algorithm cannot move the dollar sign
// away from the letters. The three characters become five. The language must be exactly "ar",
// while the currency matches in either case; other input comes back unchanged.
QString isolateSymbol(QString part, const QString& language, const QString& currency) {
    if (language == QStringLiteral("ar") && currency.toUpper() == QStringLiteral("USD")) {
        part.replace(QStringLiteral("US$"), QString(kLri) + QStringLiteral("US$") + kPdi);
    }
    return part;
}

// The parts of |cents|, also for the most negative amount, whose magnitude has no qint64.
core::MoneyParts magnitudeParts(qint64 cents, const QString& currency, const QString& language) {
    // Negating the smallest qint64 would overflow, which is undefined behaviour, so that one value
    // takes the path below.
    if (cents != std::numeric_limits<qint64>::min()) {
        return core::formatMoneyParts(cents < 0 ? -cents : cents, currency, language);
    }
    // |INT64_MIN| is INT64_MAX + 1: the same whole part, the last cent one higher (…807 → …808).
    core::MoneyParts parts = core::formatMoneyParts(std::numeric_limits<qint64>::max(), currency, language);
    // The check also protects back(), which must not be called on an empty fraction.
    if (parts.fraction.endsWith(QLatin1Char('7'))) {
        parts.fraction.back() = QLatin1Char('8');
    }
    return parts;
}

// The language comes from the scope above. A widget is often made inside a row that joins the
// screen only later, so look again when it moves, when it is shown, and on a change.
bool languageMayHaveChanged(const QEvent* event) {
    // True only means that a second look is worthwhile; the callers compare language codes before
    // they rebuild. ParentChange reaches just the widget that was moved, so when an ancestor joins
    // the screen it is Show that catches it.
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::LanguageChange:
        case QEvent::Show:
            return true;
        default:
            return false;
    }
}

QString scopeLanguage(const QObject* place) {
    // Falls back to English while no scope, or a scope without a translator, is above the widget.
    // An amount built too early is therefore in English until one of the events above corrects it.
    const l10n::StringsScope* scope = l10n::StringsScope::find(place);
    return scope != nullptr && scope->translator() ? scope->translator()->code() : QStringLiteral("en");
}

}  // namespace

// The sign has two sources. With the prefix style, -1250 is formatted as 1250 and the minus goes
// into sign, ahead of any currency symbol in the head. With the signed style, -1250 goes to the
// formatter as it is and sign stays empty, so the minus is wherever the formatter puts it. A plus
// can only come from here.
MoneyText buildMoneyText(qint64 cents, const QString& currency, const QString& language, bool showPlus,
                         MoneySignStyle style) {
    const bool prefix = style == MoneySignStyle::prefix;
    const core::MoneyParts parts = prefix && cents < 0 ? magnitudeParts(cents, currency, language)
                                                       : core::formatMoneyParts(cents, currency, language);
    MoneyText t;
    // Strictly above zero, so a zero amount gets no plus even when showPlus is set.
    if (cents > 0 && showPlus) {
        t.sign = QStringLiteral("+");
    } else if (cents < 0 && prefix) {
        t.sign = QString(kMinusSign);
    }
    // Depending on the language the symbol may stand before or after the digits, so head and tail
    // are both treated.
    t.head = isolateSymbol(parts.head, language, currency);
    t.decimals = parts.fraction;
    t.tail = isolateSymbol(parts.tail, language, currency);
    t.isZero = cents == 0;
    return t;
}

QString moneySpokenText(const MoneyText& text) {
    QString s = text.logical();
    // Drops the marks U+200E, U+200F and U+061C and the isolates U+2066 to U+2069, which includes
    // the pair added by isolateSymbol. The visible characters keep their order.
    s.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x2066 && u <= 0x2069);
    });
    return s;
}

// A stretch of text with one font and one colour, the unit that sizeHint() measures and
// paintEvent() draws.
struct Money::Run {
    QString text;
    TextStyle style;
    QColor color;
};

Money::Money(qint64 cents, const QString& currency, const Options& options, QWidget* parent)
    : QWidget(parent), cents_(cents), currency_(currency), options_(options) {
    // Preferred lets a layout squeeze a fitting amount below its hint, down to the zero width of
    // minimumSizeHint(). Maximum keeps other amounts from growing past their text.
    setSizePolicy(options_.fit ? QSizePolicy::Preferred : QSizePolicy::Maximum, QSizePolicy::Fixed);
    markAmount(this);
    rebuild();
}

void Money::setAmount(qint64 cents, const QString& currency) {
    cents_ = cents;
    currency_ = currency;
    rebuild();
}

QString Money::languageCode() const {
    return scopeLanguage(this);
}

void Money::rebuild() {
    // Stored first because the text is built from it and event() later compares against it.
    builtLanguage_ = languageCode();
    text_ = buildMoneyText(cents_, currency_, builtLanguage_, options_.showPlus, options_.signStyle);
    setAccessibleName(options_.semanticsLabel.isEmpty() ? moneySpokenText(text_) : options_.semanticsLabel);
    // New text may have another width, so the layout has to ask for the hint again; update() alone
    // would repaint in the old space.
    updateGeometry();
    update();
}

QColor Money::resolvedColor() const {
    // The first match wins: a fixed colour, then a token role, then the rule for the size. Because
    // the role is a pointer to member, it is read from the current tokens on each call and follows
    // a theme change.
    if (options_.color) {
        return *options_.color;
    }
    const TobrixTokens& t = TobrixTokens::of(this);
    if (options_.colorRole != nullptr) {
        return t.*options_.colorRole;
    }
    // Inline amounts sit in running text and are not coloured by sign. Only a zero shown with
    // showPlus steps back to the secondary colour.
    if (options_.size == MoneySize::inline_) {
        return options_.showPlus && text_.isZero ? t.textSecondary : t.text;
    }
    if (text_.isZero) {
        return t.neutral;
    }
    return cents_ < 0 ? t.danger : t.positive;
}

std::vector<Money::Run> Money::runs() const {
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    const QColor color = resolvedColor();
    TextStyle main;
    TextStyle decimals;
    switch (options_.size) {
        case MoneySize::hero:
            main = scale.moneyHero.integerStyle;
            decimals = scale.moneyHero.decimalsStyle;
            break;
        case MoneySize::large:
            main = scale.moneyLarge.integerStyle;
            decimals = scale.moneyLarge.decimalsStyle;
            break;
        case MoneySize::row:
            main = scale.moneyRow.integerStyle;
            decimals = scale.moneyRow.decimalsStyle;
            break;
        case MoneySize::inline_: {
            main = options_.textStyle.value_or(scale.subhead);
            // Decimals are derived from the main size, for example 14 × 0.78 = 10.92. A style
            // without a positive size counts as 14, which keeps the result above zero.
            const qreal reference = main.size > 0 ? main.size : 14;
            main.letterSpacing = 0;
            main.tabularFigures = true;
            decimals = main.withSize(reference * 0.78).withWeight(400);
            break;
        }
    }
    std::vector<Run> out;
    // Pushed even if the text were empty, because paintEvent() takes its baseline from the first
    // run.
    out.push_back({text_.sign + text_.head, main, color});
    if (!text_.decimals.isEmpty()) {
        out.push_back({text_.decimals, decimals, fade(color, 0.7)});
    }
    if (!text_.tail.isEmpty()) {
        out.push_back({text_.tail, main, color});
    }
    return out;
}

QSize Money::sizeHint() const {
    qreal w = 0;
    qreal h = 0;
    for (const Run& r : runs()) {
        w += QFontMetricsF(r.style.font()).horizontalAdvance(r.text);
        h = std::max(
            h, r.style.lineHeight > 0 ? r.style.shownLineHeight() : QFontMetricsF(r.style.font()).height());
    }
    // Rounded up plus one spare pixel, so fractional advances are not cut off: 41.2 becomes 43.
    return QSize(static_cast<int>(std::ceil(w)) + 1, static_cast<int>(std::ceil(h)));
}

QSize Money::minimumSizeHint() const {
    return options_.fit ? QSize(0, sizeHint().height()) : sizeHint();
}

void Money::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Each run is laid out left to right too: in a right-to-left paragraph a leading sign would
    // otherwise be drawn after the digits.
    p.setLayoutDirection(Qt::LeftToRight);
    const std::vector<Run> rs = runs();
    const QSize natural = sizeHint();
    qreal scale = 1;
    // A hint of 120 in a width of 90 gives 0.75. The width() > 0 test keeps the scale from
    // becoming zero, and a wider widget leaves it at 1.
    if (options_.fit && natural.width() > width() && width() > 0) {
        scale = static_cast<qreal>(width()) / natural.width();
    }
    // One left-to-right run whatever the paragraph direction; aligned to the start edge.
    const qreal total = natural.width() * scale;
    qreal x = layoutDirection() == Qt::RightToLeft ? width() - total : 0;
    // Scaled text fills the width, so it starts at the left edge in both directions, free of
    // rounding remainders.
    if (scale < 1) {
        x = 0;
    }
    // Shared baseline: the main style's.
    const QFontMetricsF mainMetrics(rs.front().style.font());
    const qreal lineHeight = natural.height();
    // Centres the main font in the line: with a line of 20, ascent 12 and descent 4, the baseline
    // is at (20 - 16) / 2 + 12 = 14. The smaller decimals stand on it too.
    const qreal baseline =
        (lineHeight - (mainMetrics.ascent() + mainMetrics.descent())) / 2 + mainMetrics.ascent();
    // Translating before scaling keeps this offset in widget pixels; the pen positions and
    // baseline below are in unscaled units.
    p.translate(x, (height() - lineHeight * scale) / 2);
    p.scale(scale, scale);
    qreal pen = 0;
    for (const Run& r : rs) {
        QFont f = r.style.font();
        p.setFont(f);
        p.setPen(r.color);
        p.drawText(QPointF(pen, baseline), r.text);
        pen += QFontMetricsF(f).horizontalAdvance(r.text);
    }
}

bool Money::event(QEvent* event) {
    // Comparing the codes avoids needless rebuilds on each show. The event goes on to QWidget
    // either way.
    if (languageMayHaveChanged(event) && languageCode() != builtLanguage_) {
        rebuild();
    }
    return QWidget::event(event);
}

SignedMoney::SignedMoney(qint64 cents, const QString& currency, Options options, QWidget* parent)
    : Money(
          cents, currency,
          [&options] {
              // Changes the by-value copy before the base class is constructed, so these two
              // settings win over what the caller passed.
              options.showPlus = true;
              options.signStyle = MoneySignStyle::signed_;
              return options;
          }(),
          parent) {}

MoneyPill::MoneyPill(qint64 cents, const QString& currency, const QString& zeroLabel, QWidget* parent)
    : QWidget(parent), cents_(cents), currency_(currency), zeroLabel_(zeroLabel) {
    markAmount(this);
    rebuild();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MoneyPill::rebuild() {
    builtLanguage_ = scopeLanguage(this);
    // The magnitude, also of the most negative amount.
    text_ = buildMoneyText(cents_, currency_, builtLanguage_, false,
                           cents_ < 0 ? MoneySignStyle::prefix : MoneySignStyle::signed_);
    // A negative amount was built with the prefix style only to get its magnitude: -1250 leaves
    // the digits of 1250 once the minus is dropped. Arrow and colour carry the direction instead.
    text_.sign.clear();
    setAccessibleName(moneySpokenText(text_));
    updateGeometry();
    update();
}

bool MoneyPill::event(QEvent* event) {
    if (languageMayHaveChanged(event) && scopeLanguage(this) != builtLanguage_) {
        rebuild();
    }
    return QWidget::event(event);
}

QSize MoneyPill::sizeHint() const {
    const MoneyTextSpec& spec = TobrixTypeScale::of(this).moneyInline;
    // Padding 10, icon 12, gap 4 and padding 10; paintEvent() places things by the same numbers.
    // The height of 28 below is twice the capsule's corner radius of 14.
    qreal w = 10 + 12 + 4 + 10;
    if (cents_ == 0) {
        w += QFontMetricsF(spec.integerStyle.font()).horizontalAdvance(zeroLabel_);
    } else {
        w += QFontMetricsF(spec.integerStyle.font()).horizontalAdvance(text_.head + text_.tail) +
             QFontMetricsF(spec.decimalsStyle.font()).horizontalAdvance(text_.decimals);
    }
    return QSize(static_cast<int>(std::ceil(w)), 28);
}

void MoneyPill::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    const MoneyTextSpec& spec = TobrixTypeScale::of(this).moneyInline;
    QColor fg = t.positive, fill = t.positiveSoft;
    if (cents_ < 0) {
        fg = t.danger;
        fill = t.dangerSoft;
    } else if (cents_ == 0) {
        fg = t.neutral;
        fill = t.neutralSoft;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pill painted through a right-to-left parent's painter inherits its direction and would
    // reorder the pieces ("2632.CHF"); the figure is one left-to-right run.
    p.setLayoutDirection(Qt::LeftToRight);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(capsule, fill);

    // The row runs from the start edge: icon, gap, text; the amount itself stays left to right.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left layout the icon sits at the right end: in a width of 100 its left edge is
    // at 78.
    const QRectF icon(rtl ? width() - 10 - 12 : 10, (height() - 12) / 2.0, 12, 12);
    QPen pen(fg, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // The strokes stay in an 8×8 box, which leaves 2 on each side for the pen's width.
    const QRectF g = icon.adjusted(2, 2, -2, -2);
    if (cents_ == 0) {
        p.drawPolyline(QPolygonF({QPointF(g.left(), g.center().y()),
                                  QPointF(g.left() + g.width() * 0.38, g.bottom()), g.topRight()}));
    } else {
        // Below zero the arrow points to the top right, above zero to the bottom left.
        const QPointF tip = cents_ < 0 ? g.topRight() : g.bottomLeft();
        const QPointF tail = cents_ < 0 ? g.bottomLeft() : g.topRight();
        p.drawLine(tail, tip);
        const qreal dy = cents_ < 0 ? 1 : -1;
        // Two barbs of 0.6 × 8 = 4.8 leave the tip along the box edges, back towards the tail's
        // side: left and down for a negative amount, right and up for a positive one.
        p.drawPolyline(QPolygonF({tip + QPointF(cents_ < 0 ? -g.width() * 0.6 : g.width() * 0.6, 0), tip,
                                  tip + QPointF(0, dy * g.height() * 0.6)}));
    }

    struct Piece {
        QString text;
        TextStyle style;
        QColor color;
    };
    std::vector<Piece> pieces;
    if (cents_ == 0) {
        pieces.push_back({zeroLabel_, spec.integerStyle, fg});
    } else {
        pieces.push_back({text_.head, spec.integerStyle, fg});
        if (!text_.decimals.isEmpty()) {
            pieces.push_back({text_.decimals, spec.decimalsStyle, fade(fg, 0.7)});
        }
        if (!text_.tail.isEmpty()) {
            pieces.push_back({text_.tail, spec.integerStyle, fg});
        }
    }
    qreal textWidth = 0;
    for (const Piece& piece : pieces) {
        textWidth += QFontMetricsF(piece.style.font()).horizontalAdvance(piece.text);
    }
    // From right to left the whole text block ends 4 before the icon, yet its pieces are still
    // drawn left to right. That is why the total width has to be known before the first piece is
    // drawn.
    qreal x = rtl ? icon.left() - 4 - textWidth : icon.right() + 4;
    const QFontMetricsF mainMetrics(spec.integerStyle.font());
    const qreal baseline =
        (height() - (mainMetrics.ascent() + mainMetrics.descent())) / 2 + mainMetrics.ascent();
    for (const Piece& piece : pieces) {
        p.setFont(piece.style.font());
        p.setPen(piece.color);
        p.drawText(QPointF(x, baseline), piece.text);
        x += QFontMetricsF(piece.style.font()).horizontalAdvance(piece.text);
    }
}

}  // namespace tobrix::ui

/*
 * Draws the logo from vector outlines held as SVG path strings, and builds the application icon.
 * parseSvgPath splits a string into tokens and replays them as QPainterPath calls; logoPath joins
 * the two parsed outlines once and keeps the result, which paintLogoGlyph scales, places and fills
 * with a gradient chosen by brightness. The application icon takes a separate route, rendering an
 * SVG resource at several sizes.
 */
#include "ui/src/widgets/logo_glyph.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cmath>

namespace tobrix::ui {

namespace {

// A square in the outlines' own units, centred on the tile. The tile spans x 150 to 885 and y
// 186.92 to 887.05, so the square leaves about 70 units at each side and 87.5 above and below.
constexpr qreal kBoxX = 80.07;
constexpr qreal kBoxY = 99.4;
constexpr qreal kBoxSide = 875.16;
constexpr qreal kMarkTop = 186.92;
constexpr qreal kMarkBottom = 887.05;

// The mark: a rounded tile with a "T" cut out of it (the two outlines fill even-odd).
const char* const kTile =
    "M330 186.92l375 0c99.41 0 180 80.59 180 180l0 340.13c0 99.41-80.59 180-180 180l-375 0"
    "c-99.41 0-180-80.59-180-180l0-340.13c0-99.41 80.59-180 180-180z";
const char* const kLetter =
    "M322 352 L713 352 L713 470 L578.5 470 L578.5 740 L456.5 740 L456.5 470 L322 470 Z";

struct Token {
    bool isCommand;
    QChar command;
    qreal number;
};

// Separators are whatever the pattern skips, so numbers may touch: "80.59-180" yields 80.59 and
// -180, and "1.5.5" yields 1.5 and 0.5.
std::vector<Token> tokenize(const QString& data) {
    static const QRegularExpression re(QStringLiteral(R"([MmLlHhVvCcSsZz]|-?\d*\.?\d+(?:e-?\d+)?)"));
    std::vector<Token> tokens;
    for (auto it = re.globalMatch(data); it.hasNext();) {
        const QString t = it.next().captured();
        if (t.size() == 1 && t[0].isLetter()) {
            tokens.push_back({true, t[0], 0});
        } else {
            tokens.push_back({false, QChar(), t.toDouble()});
        }
    }
    return tokens;
}

}  // namespace

QPainterPath parseSvgPath(const QString& data) {
    const std::vector<Token> tokens = tokenize(data);
    QPainterPath path;
    std::optional<QChar> command;
    QPointF current;
    QPointF subpathStart;
    std::optional<QPointF> lastControl;
    bool afterClose = false;
    size_t i = 0;

    // Takes the next n numbers and moves i past them. It throws at a command or the end of the
    // data, so a command never runs with part of its arguments.
    auto numbers = [&](int n) {
        std::vector<qreal> out;
        for (int k = 0; k < n; ++k) {
            if (i >= tokens.size() || tokens[i].isCommand) {
                throw SvgPathError(
                    QStringLiteral("Path command %1 needs %2 numbers").arg(*command).arg(n).toStdString());
            }
            out.push_back(tokens[i++].number);
        }
        return out;
    };

    while (i < tokens.size()) {
        if (tokens[i].isCommand) {
            // A command stays in force until the next one, so further numbers repeat it.
            command = tokens[i++].command;
            afterClose = false;
        } else if (!command) {
            throw SvgPathError("Unsupported path command null");
        } else if (afterClose) {
            // Z consumes no numbers: repeating it would never move on.
            throw SvgPathError(QStringLiteral("Unsupported path command %1").arg(*command).toStdString());
        }
        const QChar c = *command;
        const bool rel = c.isLower();
        const QPointF base = rel ? current : QPointF();
        switch (c.toUpper().unicode()) {
            case 'M': {
                const auto n = numbers(2);
                current = base + QPointF(n[0], n[1]);
                subpathStart = current;
                path.moveTo(current);
                // More pairs after a move are lines: "M0 0 10 10" moves to (0, 0), then draws a
                // line to (10, 10).
                command = rel ? QLatin1Char('l') : QLatin1Char('L');
                lastControl.reset();
                break;
            }
            case 'L': {
                const auto n = numbers(2);
                current = base + QPointF(n[0], n[1]);
                path.lineTo(current);
                lastControl.reset();
                break;
            }
            case 'H': {
                const auto n = numbers(1);
                current.setX(rel ? current.x() + n[0] : n[0]);
                path.lineTo(current);
                lastControl.reset();
                break;
            }
            case 'V': {
                const auto n = numbers(1);
                current.setY(rel ? current.y() + n[0] : n[0]);
                path.lineTo(current);
                lastControl.reset();
                break;
            }
            case 'C': {
                const auto n = numbers(6);
                const QPointF c1 = base + QPointF(n[0], n[1]);
                const QPointF c2 = base + QPointF(n[2], n[3]);
                current = base + QPointF(n[4], n[5]);
                path.cubicTo(c1, c2, current);
                lastControl = c2;
                break;
            }
            case 'S': {
                const auto n = numbers(4);
                // The first control point mirrors the previous curve's second one about the
                // current point: with current (10, 0) and previous control (8, 4) it is (12, -4).
                // Without a curve just before, it is the current point itself, which is why the
                // other commands reset lastControl.
                const QPointF c1 = lastControl ? 2 * current - *lastControl : current;
                const QPointF c2 = base + QPointF(n[0], n[1]);
                current = base + QPointF(n[2], n[3]);
                path.cubicTo(c1, c2, current);
                lastControl = c2;
                break;
            }
            case 'Z':
                path.closeSubpath();
                // A relative command after a close counts from the start of the subpath.
                current = subpathStart;
                lastControl.reset();
                afterClose = true;
                break;
            default:
                throw SvgPathError(QStringLiteral("Unsupported path command %1").arg(c).toStdString());
        }
    }
    return path;
}

const QPainterPath& logoPath() {
    static const QPainterPath path = [] {
        QPainterPath p = parseSvgPath(QString::fromLatin1(kTile));
        p.addPath(parseSvgPath(QString::fromLatin1(kLetter)));
        // Both outlines run clockwise, so a winding fill would cover the letter; even-odd leaves
        // it open.
        p.setFillRule(Qt::OddEvenFill);
        return p;
    }();
    return path;
}

void paintLogoGlyph(QPainter& painter, const QPointF& topLeft, qreal size, Brightness brightness) {
    static const QColor light[] = {QColor(0x0596CC), QColor(0x0A9BA9), QColor(0x0D9488)};
    static const QColor dark[] = {QColor(0x03BEFF), QColor(0x12C9D9), QColor(0x2DD4BF)};
    const QColor* colors = brightness == Brightness::dark ? dark : light;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The transforms reach a point in reverse order: the box's corner moves to the origin, the box
    // is scaled to size, then it goes to topLeft. The gradient is in outline units too, so it
    // scales with the mark.
    painter.translate(topLeft);
    painter.scale(size / kBoxSide, size / kBoxSide);
    painter.translate(-kBoxX, -kBoxY);
    QLinearGradient gradient(0, kMarkTop, 0, kMarkBottom);
    gradient.setColorAt(0, colors[0]);
    gradient.setColorAt(0.55, colors[1]);
    gradient.setColorAt(1, colors[2]);
    painter.fillPath(logoPath(), gradient);
    painter.restore();
}

void paintLogoGlyph(QPainter& painter) {
    paintLogoGlyph(painter, QPointF(0, 0), 34, Brightness::light);
}

QIcon appIcon() {
    QIcon drawn;
    QSvgRenderer svg(QStringLiteral(":/tobrix/icons/app/tobrix-wallet.svg"));
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, side, side));
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        drawn.addPixmap(pixmap);
    }
    // An icon of that name in the desktop theme wins; the drawn one is the fallback.
    return QIcon::fromTheme(QString::fromLatin1(kAppIconName), drawn);
}

LogoGlyph::LogoGlyph(qreal size, QWidget* parent, std::optional<Brightness> brightness)
    : QWidget(parent), size_(size), brightness_(brightness) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LogoGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A brightness given at construction wins; otherwise the theme's is read at each paint.
    paintLogoGlyph(p, QPointF(0, 0), size_, brightness_.value_or(TobrixTokens::of(this).brightness));
}

}  // namespace tobrix::ui

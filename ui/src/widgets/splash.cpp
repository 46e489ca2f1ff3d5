/*
 * Draws a start screen whose whole look is a function of elapsed time. Each paint asks frame() for
 * the milliseconds since construction, and SplashFrame::at turns them into opacities, offsets and
 * scales that paintEvent applies layer by layer, from glow and ring to glyph and words. The ticker
 * supplies no values to the drawing, so a late or skipped frame changes smoothness but not the
 * position in the timeline. Calling setExiting(true) records a second start time, and the fade is
 * measured from there on the same scale.
 */
#include "ui/src/widgets/splash.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/logo_glyph.h"

namespace tobrix::ui {
namespace {

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
// The input is clamped, so a stage can be given its raw progress: before its delay the value is
// negative and gives 0, and long after its end it stays at 1.
double easeOutCubic(double v) {
    const double t = 1 - clamp01(v);
    return 1 - t * t * t;
}
double easeInOutQuad(double v) {
    const double t = clamp01(v);
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

constexpr int kHaloStage = 520;
constexpr double kRingRadius = 130.75;
constexpr double kGlyphSize = 188;
constexpr double kLockupDrop = 196;

// The middle alpha is a share of the centre alpha: with 0.18 and 0.4 the glow has alpha 0.072 at
// middleStop, then fades to nothing at the rim, which leaves no visible edge.
void paintGlow(QPainter& p, QPointF centre, double radius, QColor colour, double centreAlpha, double middle,
               double middleStop) {
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, withAlphaF(colour, centreAlpha));
    gradient.setColorAt(middleStop, withAlphaF(colour, centreAlpha * middle));
    gradient.setColorAt(1, withAlphaF(colour, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre, radius, radius);
}

}  // namespace

SplashFrame SplashFrame::at(double t, bool reduced, double exitProgress) {
    const double appear = reduced ? easeOutCubic(t / 300) : easeOutCubic(t / 520);
    double breath = 1;
    // From 900 ms the halo breathes in half-cycles of 1200 ms, falling in even ones and rising in
    // odd ones. The first must fall, because breath is 1 until then and would otherwise jump. At
    // 1500 ms d is 0.5, so breath is 0.5, and a fully appeared halo has opacity 0.93 and scale
    // 1.025.
    if (!reduced && t > 900) {
        const double d = (t - 900) / 1200;
        const double k = std::floor(d);
        breath = easeInOutQuad(d - k);
        if (static_cast<long long>(k) % 2 == 0) {
            breath = 1 - breath;
        }
    }
    const double ringIn = easeOutCubic((t - 200) / 460);
    double pulse = 1;
    // With reduced motion the ring stands still and pulses instead, from 0.5 at 0 ms to 0.95 at
    // 1400 ms and back. Flipping the direction in odd half-cycles keeps the value continuous.
    if (reduced) {
        const double k = std::floor(t / 1400);
        const double q = easeInOutQuad(t / 1400 - k);
        pulse = 0.5 + 0.45 * (static_cast<long long>(k) % 2 == 0 ? q : 1 - q);
    }
    const double wordIn = easeOutCubic((t - 140) / 380);
    const double tagIn = easeOutCubic((t - 230) / 380);
    const double slide = reduced ? 0 : 6;
    const double exit = easeOutCubic(exitProgress);
    SplashFrame f;
    f.opacity = 1 - exit;
    f.haloOpacity = appear * (0.86 + 0.14 * breath);
    f.haloScale = reduced ? 1 : (0.92 + 0.08 * appear) * (1 + 0.05 * (1 - breath));
    f.ringOpacity = ringIn * pulse;
    // One clockwise turn takes 2400 ms. The still ring is turned back a quarter, which puts its
    // arc between the top and the right.
    f.ringTurns = reduced ? -0.25 : std::fmod(t, 2400.0) / 2400;
    f.glyphScale = reduced ? 1 : 1 + 0.03 * exit;
    f.wordOpacity = wordIn;
    f.wordOffset = (1 - wordIn) * slide;
    f.tagOpacity = tagIn;
    f.tagOffset = slide * (1 - tagIn);
    return f;
}

TobrixSplash::TobrixSplash(QWidget* parent)
    : QWidget(parent), startMs_(AnimationClock::of(this).nowMs()), ticker_(this) {
    setObjectName(QStringLiteral("splash"));
    setAccessibleName(QStringLiteral("Tobrix Wallet"));
    // Until its exit the splash covers everything with the page colour: the pages being built
    // beneath it need no painting on each of its frames.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // The ticker only keeps frames coming; the timeline reads the clock.
    ticker_.loop(0, 1, 1000, false);
}

TobrixSplash::~TobrixSplash() = default;

qint64 TobrixSplash::elapsedMs() const {
    return AnimationClock::of(this).nowMs() - startMs_;
}

// The exit starts once and cannot be cancelled: false is ignored, and a repeated true must not
// restart the fade.
void TobrixSplash::setExiting(bool exiting) {
    if (!exiting || exitStartMs_) {
        return;
    }
    exitStartMs_ = elapsedMs();
    setAttribute(Qt::WA_OpaquePaintEvent, false);  // the fade shows the app beneath
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    update();
}

SplashFrame TobrixSplash::frame() const {
    const qint64 t = elapsedMs();
    // Progress runs past 1 if the widget outlives its exit, and the easing's clamp then holds the
    // opacity at 0. Halfway, at 140 ms, the eased exit is 0.875 and the opacity already 0.125.
    const double exit = exitStartMs_ ? static_cast<double>(t - *exitStartMs_) / kExitMs : 0.0;
    return SplashFrame::at(static_cast<double>(t), TobrixMotion::reduced(), exit);
}

void TobrixSplash::paintEvent(QPaintEvent*) {
    const TobrixTokens& tokens = TobrixTokens::of(this);
    const SplashFrame f = frame();
    const bool dark = tokens.isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(f.opacity);
    p.fillRect(rect(), tokens.background);
    const QPointF c = QRectF(rect()).center();

    // Halo: a fixed stage that may overflow a small window.
    p.save();
    // setOpacity replaces the painter's value instead of multiplying it, so each layer has to
    // include f.opacity itself or it would not fade with the rest.
    p.setOpacity(f.opacity * f.haloOpacity);
    p.translate(c);
    p.scale(f.haloScale, f.haloScale);
    paintGlow(p, {0, 0}, kHaloStage / 2.0, QColor(0x14, 0xB8, 0xA6), dark ? 0.18 : 0.10, 0.4, 0.5);
    paintGlow(p, {0, 0}, kHaloStage / 3.0, dark ? QColor(0x22, 0xD3, 0xEE) : QColor(0x06, 0xB6, 0xD4),
              dark ? 0.14 : 0.07, 0.35, 0.55);
    p.restore();

    // Ring: a faint circle and a turning quarter arc.
    p.save();
    p.setOpacity(f.opacity * f.ringOpacity);
    p.translate(c);
    p.rotate(f.ringTurns * 360);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlphaF(tokens.accent, dark ? 0.14 : 0.10), 1.5));
    p.drawEllipse(QPointF(0, 0), kRingRadius, kRingRadius);
    const QRectF square(-kRingRadius, -kRingRadius, 2 * kRingRadius, 2 * kRingRadius);
    const QColor from = dark ? QColor(0x03, 0xBE, 0xFF) : QColor(0x05, 0x96, 0xCC);
    // The gradient follows the arc from its transparent tail at the right to its bright end at the
    // bottom. Since the rotation is clockwise too, the bright end leads.
    QLinearGradient arcGradient(QPointF(kRingRadius, 0), QPointF(0, kRingRadius));
    arcGradient.setColorAt(0, withAlphaF(from, 0));
    arcGradient.setColorAt(0.6, withAlphaF(from, 0.7));
    arcGradient.setColorAt(1, dark ? QColor(0x8A, 0xE9, 0xFF) : QColor(0x03, 0xBE, 0xFF));
    QPen arcPen(QBrush(arcGradient), 2.5);
    arcPen.setCapStyle(Qt::RoundCap);
    p.setPen(arcPen);
    // Qt measures angles counter-clockwise in sixteenths: a clockwise quarter from the right.
    p.drawArc(square, 0, -90 * 16);
    p.restore();

    // The mark.
    p.save();
    p.translate(c);
    p.scale(f.glyphScale, f.glyphScale);
    paintLogoGlyph(p, QPointF(-kGlyphSize / 2, -kGlyphSize / 2), kGlyphSize, tokens.brightness);
    p.restore();

    // The lockup, a fixed size whatever the user's text scaling.
    QFont word = font();
    word.setPixelSize(24);
    word.setWeight(QFont::ExtraBold);
    word.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    QFont tag = font();
    tag.setPixelSize(11);
    tag.setWeight(QFont::DemiBold);
    tag.setLetterSpacing(QFont::AbsoluteSpacing, 3.52);
    const double wordHeight = 24 * 1.2;
    const double tagHeight = 11 * 1.2;
    // The two lines and their gap of 6 are 28.8 + 6 + 13.2 = 48 high, so centring them 196 below
    // the middle puts the top at 172 below it. The slide offsets are added later and do not move
    // this anchor.
    const double top = c.y() + kLockupDrop - (wordHeight + 6 + tagHeight) / 2;
    p.setOpacity(f.opacity * f.wordOpacity);
    p.setFont(word);
    p.setPen(tokens.text);
    p.drawText(QRectF(0, top + f.wordOffset, width(), wordHeight), Qt::AlignCenter, QStringLiteral("Tobrix"));
    p.setOpacity(f.opacity * f.tagOpacity);
    p.setFont(tag);
    p.setPen(tokens.textSecondary);
    p.drawText(QRectF(0, top + wordHeight + 6 + f.tagOffset, width(), tagHeight), Qt::AlignCenter,
               QStringLiteral("WALLET"));
}

}  // namespace tobrix::ui

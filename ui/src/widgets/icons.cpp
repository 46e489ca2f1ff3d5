/*
 * Draws tinted icon glyphs from SVG resources. hasIcon and paintIcon share one name-keyed cache of
 * parsed renderers; painting renders the glyph to an off-screen image, recolours it, mirrors it if
 * needed and copies it to the target painter. IconGlyph wraps this in a fixed-size widget that
 * settles its colour at paint time.
 */
#include "ui/src/widgets/icons.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <memory>

// Q_INIT_RESOURCE declares an external function, so it has to be expanded outside any namespace;
// inside tobrix::ui it would not link.
static void initIconResources() {
    Q_INIT_RESOURCE(ui_icons);
}

namespace tobrix::ui {

namespace {

QSvgRenderer* rendererFor(const QString& name) {
    static const bool init = [] {
        initIconResources();
        return true;
    }();
    (void)init;
    // A null entry records a name with no file or an unreadable SVG, so it is not tried again. The
    // cache owns the renderers; callers must not delete them. There is no lock, so keep lookups on
    // one thread.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    if (auto it = cache.constFind(name); it != cache.cend()) {
        return it->get();
    }
    // "round/home" names a glyph of another style of the set; a bare name is outlined.
    const QString path = name.contains(QLatin1Char('/'))
                             ? QStringLiteral(":/tobrix/icons/%1.svg").arg(name)
                             : QStringLiteral(":/tobrix/icons/outlined/%1.svg").arg(name);
    std::shared_ptr<QSvgRenderer> renderer;
    if (QFile::exists(path)) {
        renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid()) {
            renderer.reset();
        }
    }
    cache.insert(name, renderer);
    return renderer.get();
}

}  // namespace

bool hasIcon(const QString& name) {
    return rendererFor(name) != nullptr;
}

bool isPointingIcon(const QString& name) {
    static const QStringList pointing{
        QStringLiteral("arrow_back"),         QStringLiteral("arrow_forward"),
        QStringLiteral("chevron_left"),       QStringLiteral("chevron_right"),
        QStringLiteral("arrow_back_ios"),     QStringLiteral("arrow_forward_ios"),
        QStringLiteral("arrow_back_ios_new"), QStringLiteral("arrow_forward_ios_new")};
    // Drops any style prefix first: "round/arrow_back" is tested as "arrow_back".
    return pointing.contains(name.section(QLatin1Char('/'), -1));
}

bool paintIcon(QPainter& painter, const QString& name, const QRectF& area, const QColor& color,
               Qt::LayoutDirection direction) {
    QSvgRenderer* renderer = rendererFor(name);
    if (renderer == nullptr || area.isEmpty()) {
        return false;
    }
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels to stay sharp: a 24 by 24 area at ratio 1.5 gives a 36 by 36 image.
    QImage glyph((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter gp(&glyph);
        gp.setRenderHint(QPainter::Antialiasing);
        renderer->render(&gp, QRectF(QPointF(), QSizeF(glyph.size())));
        // SourceIn keeps the glyph's alpha and replaces its colour, so whatever colours the SVG
        // has are lost.
        gp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        gp.fillRect(glyph.rect(), color);
    }
    if (direction == Qt::RightToLeft && isPointingIcon(name)) {
        glyph = glyph.mirrored(true, false);
    }
    glyph.setDevicePixelRatio(dpr);
    painter.drawImage(area.topLeft(), glyph);
    return true;
}

IconGlyph::IconGlyph(const QString& name, int size, QColor TokenColors::*role, QWidget* parent)
    : QWidget(parent), name_(name), role_(role) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconGlyph::setName(const QString& name) {
    if (name != name_) {
        name_ = name;
        update();
    }
}

void IconGlyph::setColorRole(QColor TokenColors::*role) {
    role_ = role;
    update();
}

void IconGlyph::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

QColor IconGlyph::currentColor() const {
    return color_.value_or(TobrixTokens::of(this).*role_);
}

void IconGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintIcon(p, name_, QRectF(rect()), currentColor(), layoutDirection());
}

}  // namespace tobrix::ui

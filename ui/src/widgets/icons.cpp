#include "ui/src/widgets/icons.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <memory>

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
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    if (auto it = cache.constFind(name); it != cache.cend()) {
        return it->get();
    }
    const QString path = QStringLiteral(":/tobrix/icons/outlined/%1.svg").arg(name);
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
    static const QStringList pointing{QStringLiteral("arrow_back"),     QStringLiteral("arrow_forward"),
                                      QStringLiteral("chevron_left"),   QStringLiteral("chevron_right"),
                                      QStringLiteral("arrow_back_ios"), QStringLiteral("arrow_forward_ios")};
    return pointing.contains(name);
}

bool paintIcon(QPainter& painter, const QString& name, const QRectF& area, const QColor& color,
               Qt::LayoutDirection direction) {
    QSvgRenderer* renderer = rendererFor(name);
    if (renderer == nullptr || area.isEmpty()) {
        return false;
    }
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    QImage glyph((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter gp(&glyph);
        gp.setRenderHint(QPainter::Antialiasing);
        renderer->render(&gp, QRectF(QPointF(), QSizeF(glyph.size())));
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

}  // namespace tobrix::ui

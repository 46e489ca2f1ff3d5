// The application's icon as the launcher, the window and the notices find it: the launcher entry
// names it, and every theme size holds the same drawing the window shows.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

const QString kLinux = QStringLiteral(TOBRIX_HOST_LINUX_DIR);
const QString kDrawing = QStringLiteral(TOBRIX_APP_ICON_SVG);  // the window's icon is drawn from it
const QString kIconName = QStringLiteral("tobrix-wallet");

// Renders the SVG at the asked size on a transparent canvas and returns it as plain ARGB32, the
// format the shipped icons are also converted to before the comparison.
QImage drawn(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(kDrawing).render(&p, QRectF(0, 0, side, side));
    // Painting has to end before the image is read, because p is still alive at the return.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Returns the largest gap in one channel of one pixel, not an average, so a single wrong pixel
// shows. Pixels (10, 20, 30, 255) and (12, 20, 25, 255) give 5.
int largestChannelDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

TEST(AppIcon, TheLauncherEntryNamesTheShippedIcon) {
    QFile desktop(kLinux + QStringLiteral("/tobrix-wallet.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(desktop.readAll()).split(QLatin1Char('\n'));
    // The whole line must match, so "Icon=tobrix-wallet.png" or a trailing carriage return would
    // fail.
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=") + kIconName));
}

TEST(AppIcon, EveryThemeSizeHoldsTheDrawingTheWindowShows) {
    ASSERT_FALSE(drawn(16).isNull());
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // arg() fills both %1 marks: 32 gives "/icons/hicolor/32x32/apps/".
        const QString path = kLinux + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(side) + kIconName +
                             QStringLiteral(".png");
        const QImage shipped(path);
        ASSERT_FALSE(shipped.isNull()) << path.toStdString();
        EXPECT_EQ(shipped.size(), QSize(side, side)) << side;
        // A gap of 2 out of 255 per channel leaves room for rounding in the rendering; 3 in any
        // channel fails.
        EXPECT_LE(largestChannelDifference(shipped.convertToFormat(QImage::Format_ARGB32), drawn(side)), 2)
            << side;
    }
}

}  // namespace

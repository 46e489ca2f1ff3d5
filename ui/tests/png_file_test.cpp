// The pictures' PNG writer: what it writes reads back as the picture it was given.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>

#include "ui/testing/png_file.h"

namespace {

// Over a transparent fill this yields the three kinds of pixel the comparison distinguishes:
// untouched ones with alpha 0, the ellipse with partial alpha, and a solid strip in columns 30 to
// 36. Over an opaque fill the result stays opaque throughout.
QImage paintedPicture(QImage::Format format, const QColor& fill) {
    QImage image(QSize(37, 23), format);
    image.fill(fill);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 120, 220, 200), 3));
    painter.setBrush(QColor(240, 80, 10, 90));
    painter.drawEllipse(QRect(4, 3, 26, 15));
    painter.fillRect(QRect(30, 0, 7, 23), QColor(5, 200, 90));
    return image;
}

TEST(PngFileTest, WhatIsWrittenReadsBackAsThePicture) {
    struct Case {
        const char* name;
        QImage image;
        bool opaque;
    };
    // The first picture has a format with alpha but no see-through pixel, and its file must still
    // come back without an alpha channel. The pixels decide, not the format.
    const Case cases[] = {
        {"opaque, as rendered", paintedPicture(QImage::Format_ARGB32_Premultiplied, QColor(250, 250, 247)),
         true},
        {"opaque, without alpha", paintedPicture(QImage::Format_RGB32, QColor(18, 20, 28)), true},
        {"see-through", paintedPicture(QImage::Format_ARGB32_Premultiplied, Qt::transparent), false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
        ASSERT_TRUE(tobrix::ui::shots::writePngFile(c.image, path));
        const QImage read(path);
        ASSERT_EQ(read.size(), c.image.size());
        EXPECT_EQ(read.hasAlphaChannel(), !c.opaque);
        // Both sides are brought to the same unpremultiplied format, so the channels can be
        // compared directly whatever format the reader chose.
        const QImage expected = c.image.convertToFormat(QImage::Format_ARGB32);
        const QImage actual = read.convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb want = expected.pixel(x, y);
                const QRgb got = actual.pixel(x, y);
                // Undoing premultiplied alpha rounds either way by one; a fully see-through pixel has
                // no colour to keep; opaque ones are kept exactly.
                const int slack = qAlpha(want) == 255 ? 0 : 1;
                const auto near = [slack](int a, int b) { return std::abs(a - b) <= slack; };
                // The tolerance covers the colours alone; alpha has to match exactly.
                const bool same = qAlpha(want) == 0
                                      ? qAlpha(got) == 0
                                      : qAlpha(got) == qAlpha(want) && near(qRed(got), qRed(want)) &&
                                            near(qGreen(got), qGreen(want)) && near(qBlue(got), qBlue(want));
                if (!same) {
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
    // A missing folder is reported as false and is not created on the way; the null picture below
    // is refused in the same manner.
    EXPECT_FALSE(
        tobrix::ui::shots::writePngFile(cases[0].image, dir.filePath(QStringLiteral("no/such/folder.png"))));
    EXPECT_FALSE(tobrix::ui::shots::writePngFile(QImage(), dir.filePath(QStringLiteral("empty.png"))));
}

}  // namespace

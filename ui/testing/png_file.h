#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

namespace tobrix::ui::shots {

// PNG files of pictures, written quickly: rows go out unfiltered at zlib's fastest level, which for
// flat UI pictures is several times quicker than Qt's writer (it tries every row filter) and no
// larger. Opaque pictures are written as RGB, others as RGBA. False when the file cannot be written.
bool writePngFile(const QImage& image, const QString& path);

// The same for a picture made row by row, so that a large one never has to exist whole: `row(y)`
// gives row y as size.width() premultiplied pixels, valid until the next call; `opaque` says that
// every pixel is.
using PngRowSource = std::function<const QRgb*(int y)>;
bool writePngFile(QSize size, bool opaque, const PngRowSource& row, const QString& path);

}  // namespace tobrix::ui::shots

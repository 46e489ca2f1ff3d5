#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <stdexcept>

#include "platform/files/picked_file.h"
#include "platform/providers/provider.h"

namespace tobrix::platform {

class HostChannels;

// The host cannot convert HEIC photos.
struct HeicNotSupported : std::runtime_error {
    HeicNotSupported() : std::runtime_error("HeicNotSupported") {}
};

// The host could not convert this photo.
struct HeicConversionFailed : std::runtime_error {
    HeicConversionFailed() : std::runtime_error("HeicConversionFailed") {}
};

// Turns HEIC photos into JPEG files.
class HeicConverter {
  public:
    virtual ~HeicConverter() = default;
    // The JPEG file's bytes; throws HeicNotSupported or HeicConversionFailed.
    virtual QCoro::Task<QByteArray> toJpeg(QByteArray bytes) = 0;
};

// Asks the host over "tobrix/heic" ("toJpeg" with the photo's bytes). A host without the method
// (or one that answers "unsupported") cannot convert; any other refusal, no answer or an empty one
// means this photo failed. Failures that are not the host's answer pass on unchanged.
class ChannelHeicConverter final : public HeicConverter {
  public:
    explicit ChannelHeicConverter(HostChannels& channels) : channels_(channels) {}
    QCoro::Task<QByteArray> toJpeg(QByteArray bytes) override;

  private:
    HostChannels& channels_;
};

// True when the bytes carry a HEIC brand in their file-type box (at least 12 bytes), or else when
// the name's extension is heic or heif.
bool isHeic(const QByteArray& bytes, const QString& name);

// The image as it may be uploaded: unchanged unless it is HEIC; a HEIC photo becomes the
// converter's JPEG under its name with the last extension replaced by ".jpg". The converter's
// failures pass on.
QCoro::Task<PickedImage> readyForUpload(PickedImage image, HeicConverter& converter);

// The name a converted photo gets: without its last extension (when a "." follows the first
// character), then ".jpg".
QString convertedJpegName(const QString& name);

extern const Provider<HeicConverter> heicConverterProvider;

}  // namespace tobrix::platform

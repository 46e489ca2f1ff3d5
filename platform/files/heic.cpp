/*
 * Decides whether a picked image is HEIC and, if so, has the host turn it into a JPEG before
 * upload. readyForUpload passes other images through untouched; for a HEIC one it awaits the
 * converter and pairs the result with a new name. The converter sends the bytes over a host
 * channel and sorts the reply into JPEG bytes or one of two exceptions.
 */
#include "platform/files/heic.h"

#include <array>

#include "platform/channel/host_channels_provider.h"
#include "platform/channel/method_channel.h"

namespace tobrix::platform {
namespace {

const QString kToJpeg = QStringLiteral("toJpeg");
const QString kNotImplemented = QStringLiteral("notImplemented");
const QString kUnsupported = QStringLiteral("unsupported");

}  // namespace

const Provider<HeicConverter> heicConverterProvider(QStringLiteral("heicConverterProvider"),
                                                    [](ProviderContainer& container) {
                                                        // The channels were made first, so they go last.
                                                        return std::make_shared<ChannelHeicConverter>(
                                                            *container.read(hostChannelsProvider));
                                                    });

QCoro::Task<QByteArray> ChannelHeicConverter::toJpeg(QByteArray bytes) {
    ChannelValue answer;
    bool notSupported = false;
    bool failed = false;
    try {
        auto call = channels_.invoke(kHeicChannel, kToJpeg, ChannelValue(std::move(bytes)));
        answer = co_await std::move(call);
    } catch (const ChannelError& error) {
        notSupported = error.code() == kNotImplemented || error.code() == kUnsupported;
        failed = !notSupported;
    }
    if (notSupported) {
        throw HeicNotSupported();
    }
    // After a refusal, answer still holds its default value, so failed is tested first; get_if
    // gives null when the host answered with another type.
    const auto* jpeg = std::get_if<QByteArray>(&answer);
    if (failed || jpeg == nullptr || jpeg->isEmpty()) {
        throw HeicConversionFailed();
    }
    co_return *jpeg;
}

bool isHeic(const QByteArray& bytes, const QString& name) {
    static const std::array<QByteArray, 10> kBrands = {"heic", "heix", "hevc", "hevx", "heim",
                                                       "heis", "hevm", "hevs", "mif1", "msf1"};
    // Four bytes of box length, "ftyp", then the brand at offset 8 make the twelve bytes. With an
    // unlisted brand the extension still decides.
    if (bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp") {
        const QByteArray brand = bytes.mid(8, 4).toLower();
        for (const QByteArray& known : kBrands) {
            if (brand == known) {
                return true;
            }
        }
    }
    const QString extension = fileExtension(name);
    return extension == QLatin1String("heic") || extension == QLatin1String("heif");
}

QString convertedJpegName(const QString& name) {
    // "a.b.heic" becomes "a.b.jpg"; in ".heic" the dot is at 0, so the result is ".heic.jpg".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return stem + QStringLiteral(".jpg");
}

// The task owns its image, whose name is needed after the wait, but only refers to the converter,
// which must outlive it.
QCoro::Task<PickedImage> readyForUpload(PickedImage image, HeicConverter& converter) {
    if (!isHeic(image.bytes, image.name)) {
        co_return image;
    }
    auto conversion = converter.toJpeg(image.bytes);
    QByteArray jpeg = co_await std::move(conversion);
    co_return PickedImage{std::move(jpeg), convertedJpegName(image.name)};
}

}  // namespace tobrix::platform

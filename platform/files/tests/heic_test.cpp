/*
 * Covers the way of a photo to upload: telling HEIC from other images, naming the converted file
 * and having the host convert it. ScriptedHost takes the place of the host's channels, so a test
 * decides what the host returns or throws and then sees which calls and bytes reached it. The
 * outcome comes back as a new image or as an exception, and the tests tell the exceptions apart by
 * type and text.
 */
#include <gtest/gtest.h>

#include "platform/channel/host_channels_provider.h"
#include "platform/channel/method_channel.h"
#include "platform/files/heic.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::ChannelError;
using platform::ChannelValue;
using platform::PickedImage;

namespace {

// The start of an ISO media file with the given brand.
QByteArray withBrand(const QByteArray& brand, const QByteArray& rest = QByteArray(8, '\0')) {
    // The length 4 is needed because the literal starts with zero bytes and would otherwise end at
    // the first one. "ftyp" then sits at offset 4 and the brand at offset 8, so a four-letter
    // brand with an empty rest gives exactly 12 bytes.
    return QByteArray("\0\0\0\x18", 4) + "ftyp" + brand + rest;
}

TEST(IsHeicTest, TheBrandDecidesAndElseTheExtension) {
    struct Case {
        QByteArray bytes;
        QString name;
        bool heic;
    };
    std::vector<Case> cases;
    for (const QByteArray brand :
         {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"}) {
        // The name says JPEG, so only the brand can make these cases pass.
        cases.push_back({withBrand(brand), "scan.jpg", true});
    }
    // Most rows set bytes and name against each other. JPEG bytes named photo.HEIC still count as
    // HEIC, while the bare name "heic" has no dot and so no extension.
    const std::vector<Case> more = {
        {withBrand("HEIC"), "scan.jpg", true},                // brands are compared in lower case
        {withBrand("avif"), "scan.jpg", false},               // an ISO media file, not HEIC
        {withBrand("avif"), "scan.heif", true},               // the extension still counts
        {withBrand("heic", {}).left(11), "scan.jpg", false},  // 11 bytes: the brand is not read
        {withBrand("heic", {}).left(11), "scan.HEIC", true},  // ... the name alone decides
        {withBrand("mif1", {}), "scan.jpg", true},            // exactly 12 bytes are enough
        {QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(20, 'x'), "photo.HEIC", true},
        {QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(20, 'x'), "photo.jpg", false},
        {QByteArray("\0\0\0\x18mdatheic", 12), "photo.jpg", false},  // not the file-type box
        {QByteArray(), "photo.heif", true},
        {QByteArray(), "heic", false},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    for (const Case& c : cases) {
        // The bytes are printed as hex because they contain zeros and other unprintable values.
        EXPECT_EQ(platform::isHeic(c.bytes, c.name), c.heic)
            << c.bytes.toHex().toStdString() << " " << c.name.toStdString();
    }
}

TEST(ConvertedJpegNameTest, TheLastExtensionBecomesJpg) {
    // A leading dot does not start an extension here, so ".heic" keeps its whole name and gains
    // ".jpg". A trailing dot is dropped: "x." becomes "x.jpg".
    const std::vector<std::pair<QString, QString>> cases = {
        {"photo.heic", "photo.jpg"}, {"photo", "photo.jpg"}, {".heic", ".heic.jpg"},
        {"a.b.heif", "a.b.jpg"},     {"x.", "x.jpg"},
    };
    for (const auto& [name, converted] : cases) {
        EXPECT_EQ(platform::convertedJpegName(name), converted) << name.toStdString();
    }
}

// Answers "tobrix/heic" from a script and notes what it was asked.
class ScriptedHost final : public platform::HostChannels {
  public:
    // Run at each invoke, and may throw to play a host that refuses. It must be set before the
    // first call, since an empty std::function throws an error of its own.
    std::function<ChannelValue()> answer;
    QStringList calls;
    QByteArray sent;

    QCoro::Task<ChannelValue> invoke(QString channel, QString method, ChannelValue argument) override {
        calls.append(channel + QLatin1Char(' ') + method);
        // An argument that is not bytes leaves sent as it was, which is empty on a fresh host.
        if (const auto* bytes = std::get_if<QByteArray>(&argument)) {
            sent = *bytes;
        }
        // An exception from answer leaves through the coroutine and reaches whoever awaits the
        // task.
        co_return answer();
    }
};

// passedOn stands for an exception that reaches the caller as the host threw it, not turned into
// one of the two HEIC errors.
enum class Outcome { converted, notSupported, failed, passedOn };

TEST(ReadyForUploadTest, TheHostsAnswerDecidesTheOutcome) {
    struct Case {
        QString label;
        std::function<ChannelValue()> answer;
        Outcome outcome;
    };
    // A missing handler and the code "unsupported" mean no converter exists. Other channel errors,
    // and answers that are not bytes or are empty, count as a failed conversion.
    const std::vector<Case> cases = {
        {"converted", [] { return ChannelValue(QByteArray("JPEG")); }, Outcome::converted},
        {"no handler", []() -> ChannelValue { throw ChannelError::notImplemented("tobrix/heic", "toJpeg"); },
         Outcome::notSupported},
        {"unsupported", []() -> ChannelValue { throw ChannelError("unsupported", "no converter"); },
         Outcome::notSupported},
        {"convert_failed",
         []() -> ChannelValue { throw ChannelError("convert_failed", "The photo could not be converted"); },
         Outcome::failed},
        {"other refusal", []() -> ChannelValue { throw ChannelError("busy", "later"); }, Outcome::failed},
        {"empty answer", [] { return ChannelValue(QByteArray()); }, Outcome::failed},
        {"no value", [] { return ChannelValue(); }, Outcome::failed},
        {"not bytes", [] { return ChannelValue(QStringLiteral("JPEG")); }, Outcome::failed},
        {"other failure", []() -> ChannelValue { throw std::logic_error("host gone"); }, Outcome::passedOn},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.answer = c.answer;
        platform::ChannelHeicConverter converter(host);
        const PickedImage photo{withBrand("heic", "rest"), "IMG_1.HEIC"};
        // Only a catch clause changes this, so a run that throws nothing counts as converted.
        Outcome outcome = Outcome::converted;
        std::optional<PickedImage> result;
        try {
            result = test::runTask(platform::readyForUpload(photo, converter));
        } catch (const platform::HeicNotSupported& e) {
            outcome = Outcome::notSupported;
            EXPECT_STREQ(e.what(), "HeicNotSupported");
        } catch (const platform::HeicConversionFailed& e) {
            outcome = Outcome::failed;
            EXPECT_STREQ(e.what(), "HeicConversionFailed");
        } catch (const std::logic_error& e) {
            outcome = Outcome::passedOn;
            EXPECT_STREQ(e.what(), "host gone");
        }
        EXPECT_EQ(outcome, c.outcome) << c.label.toStdString();
        // One call for each case, also after a failure: nothing is retried.
        EXPECT_EQ(host.calls, QStringList{"tobrix/heic toJpeg"}) << c.label.toStdString();
        EXPECT_EQ(host.sent, photo.bytes) << c.label.toStdString();
        if (c.outcome == Outcome::converted) {
            EXPECT_EQ(result, (PickedImage{"JPEG", "IMG_1.jpg"}));
        }
    }
}

TEST(ReadyForUploadTest, OtherImagesPassUnchangedWithoutAskingTheHost) {
    ScriptedHost host;
    host.answer = [] { return ChannelValue(QByteArray("JPEG")); };
    platform::ChannelHeicConverter converter(host);
    // The 24 bytes are more than the 12 needed to read a brand, so the content is long enough to
    // be judged and not merely too short.
    const PickedImage png{QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(16, 'x'), "scan.png"};
    EXPECT_EQ(test::runTask(platform::readyForUpload(png, converter)), png);
    // The host would have answered with a JPEG, so the empty list shows that it was not asked at
    // all.
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST(HeicConverterProviderTest, TheConverterTalksToTheHostsChannels) {
    auto host = std::make_shared<ScriptedHost>();
    host->answer = [] { return ChannelValue(QByteArray("JPEG")); };
    platform::ProviderContainer container({platform::ProviderContainer::overrideWith<platform::HostChannels>(
        platform::hostChannelsProvider, host)});
    auto converter = container.read(platform::heicConverterProvider);
    // The bytes "photo" are no HEIC image: toJpeg sends what it is given, without checking it.
    EXPECT_EQ(test::runTask(converter->toJpeg("photo")), "JPEG");
    EXPECT_EQ(host->calls, QStringList{"tobrix/heic toJpeg"});

    // Without the override the error comes already when the converter is read, before any photo is
    // sent.
    platform::ProviderContainer bare;
    try {
        bare.read(platform::heicConverterProvider);
        ADD_FAILURE() << "read without host channels";
    } catch (const platform::ProviderStateError& e) {
        EXPECT_STREQ(e.what(), "HostChannels is created by bootstrap() and must be overridden");
    }
}

}  // namespace

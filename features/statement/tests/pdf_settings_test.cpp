/*
 * Checks the plain values behind the PDF settings: rounding and stepping of a margin, reading a
 * letterhead from a data URI, and copying and comparing whole settings. Nothing here touches a
 * disk or a service; most tests walk a table of inputs and expected results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/statement/public/pdf_settings.h"

using namespace tobrix::statement;

namespace {

TEST(PdfPadTest, ClampRoundsHalvesAwayFromZeroAndKeepsTheRange) {
    struct Case {
        double in;
        int out;
    };
    // The result is a whole number from 6 to 80. For example 5.49 rounds to 5 and is raised to 6,
    // while 80.5 rounds to 81 and is cut to 80. The case 22.5 to 23 rules out rounding halves to
    // the even number. NaN has no order, so it needs a fixed answer, the lower bound.
    const Case cases[] = {
        {22, 22},
        {21.5, 22},
        {21.49, 21},
        {22.5, 23},
        {6, 6},
        {5.5, 6},
        {5.49, 6},
        {3, 6},
        {-3, 6},
        {-0.5, 6},
        {80, 80},
        {80.4, 80},
        {80.5, 80},
        {100, 80},
        {79.5, 80},
        {6.5, 7},
        {std::numeric_limits<double>::infinity(), 80},
        {-std::numeric_limits<double>::infinity(), 6},
        {std::nan(""), 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampPdfPad(c.in), c.out) << c.in;
    }
}

TEST(PdfPadTest, AStepIsTwoMillimetresWithinTheRange) {
    struct Case {
        double value;
        int direction;
        int out;
    };
    // The step is added before the limits apply: 5 goes to 7, where limiting first would give 6 +
    // 2 = 8. At the edges 79 + 2 = 81 is cut to 80 and 7 - 2 = 5 is raised to 6.
    const Case cases[] = {{22, 1, 24}, {22, -1, 20}, {79, 1, 80},   {80, 1, 80},
                          {7, -1, 6},  {6, -1, 6},   {21.5, 1, 24}, {5, 1, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(stepPdfPad(c.value, c.direction), c.out) << c.value << " " << c.direction;
    }
}

TEST(LetterheadImageTest, DataUrisOfPngAndJpegWithStrictBase64Only) {
    // The length is given so that the array does not depend on the end of the literal. Fourteen
    // bytes leave two over after four groups of three, so the Base64 text ends in exactly one "=",
    // the character that chopped(1) removes below.
    const QByteArray bytes("\x89PNG\r\n\x1a\n-bytes", 14);
    const QString b64 = QString::fromLatin1(bytes.toBase64());
    struct Case {
        std::optional<QString> text;
        std::optional<QString> mime;  // none: no image
    };
    // The bytes are no complete picture, and the same ones pass as PNG and as JPEG: reading checks
    // the prefix and the Base64 text, not the image itself.
    const Case cases[] = {
        {"data:image/png;base64," + b64, QStringLiteral("image/png")},
        {"data:image/jpeg;base64," + b64, QStringLiteral("image/jpeg")},
        {"data:image/jpg;base64," + b64, QStringLiteral("image/jpeg")},
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {"data:image/png;base64,", std::nullopt},        // nothing after the comma
        {"DATA:IMAGE/PNG;BASE64," + b64, std::nullopt},  // the prefix is case-sensitive
        {"data:image/PNG;base64," + b64, std::nullopt},
        {"data:image/gif;base64," + b64, std::nullopt},  // not PNG or JPEG
        {"data:image/png;charset=x;base64," + b64, std::nullopt},
        {" data:image/png;base64," + b64, std::nullopt},
        {"data:image/png;base64,@@@@", std::nullopt},               // not Base64
        {"data:image/png;base64," + b64.chopped(1), std::nullopt},  // padding missing
        {"data:image/png;base64," + b64 + "\n", std::nullopt},      // line break
        {"data:image/png;base64,QQ=A", std::nullopt},               // "=" inside
        {"data:image/png;base64,QQ==", QStringLiteral("image/png")},
        {"data:image/png;base64,==", std::nullopt},
        {"data:image/png;base64,QUJD\u00e9", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto image = LetterheadImage::fromDataUri(c.text);
        // ASSERT ends the test on a mismatch, so the mime type below is not read from an empty
        // optional.
        ASSERT_EQ(image.has_value(), c.mime.has_value()) << c.text.value_or("(none)").left(60).toStdString();
        if (image) {
            EXPECT_EQ(image->mime(), *c.mime);
        }
    }
    const auto jpg = LetterheadImage::fromDataUri("data:image/jpg;base64," + b64);
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->bytes(), bytes);
    // The data URI form reads back as the same image, under the canonical type.
    EXPECT_EQ(jpg->dataUri(), "data:image/jpeg;base64," + b64);
    EXPECT_EQ(LetterheadImage::fromDataUri(jpg->dataUri()), jpg);
}

TEST(PdfSettingsTest, CopyWithReplacesWhatIsGivenAndClearingWins) {
    // One byte is enough, as the constructor takes the bytes directly and no data URI is read.
    const LetterheadImage a(QByteArray("a"), QStringLiteral("image/png"));
    const LetterheadImage b(QByteArray("b"), QStringLiteral("image/png"));
    const PdfSettings base{30, 20, a};
    EXPECT_EQ(base.copyWith({.padTop = 10}), (PdfSettings{10, 20, a}));
    EXPECT_EQ(base.copyWith({.padBottom = 11}), (PdfSettings{30, 11, a}));
    EXPECT_EQ(base.copyWith({}), base);
    EXPECT_EQ(base.copyWith({.background = b}), (PdfSettings{30, 20, b}));
    // An absent background means "leave it as it is", so removing the image needs a flag of its
    // own. When both are given, the flag wins.
    EXPECT_EQ(base.copyWith({.background = b, .clearBackground = true}), (PdfSettings{30, 20, std::nullopt}));
    EXPECT_EQ(PdfSettings::defaults(), (PdfSettings{22, 22, std::nullopt}));
    // Images are equal by type and bytes.
    EXPECT_NE(a, LetterheadImage(QByteArray("a"), QStringLiteral("image/jpeg")));
    // The second value is built separately: equal settings must have equal hashes, or lookups in
    // hashed containers would miss them.
    EXPECT_EQ(qHash(base), qHash(PdfSettings{30, 20, a}));
}

}  // namespace

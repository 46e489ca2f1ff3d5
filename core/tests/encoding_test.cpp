/*
 * These tests fix the exact text of the percent-encoders and the shape of generated UUIDs. The
 * path and query encoders both escape UTF-8 bytes but differ on spaces and on the marks !*'(), so
 * each has its own table. encodeQuery joins pairs encoded in the query style.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <initializer_list>

#include "core/src/util/encoding.h"
#include "core/src/util/uuid.h"

using namespace tobrix::core;

namespace {

// Text from UTF-16 code units, lone surrogates included.
QString utf16(std::initializer_list<char16_t> units) {
    // Appending unit by unit skips any decoding step, so a lone surrogate reaches the encoder
    // unchanged.
    QString text;
    for (const char16_t unit : units) {
        text.append(QChar(unit));
    }
    return text;
}

}  // namespace

TEST(EncodingTest, PathSegmentTable) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"abc-XYZ_0.9~", "abc-XYZ_0.9~"},
        {"a/b", "a%2Fb"},
        {"a b", "a%20b"},
        {"!*'()", "!*'()"},
        {"?#&=+%", "%3F%23%26%3D%2B%25"},
        {QString::fromUtf8("é"), "%C3%A9"},
        {QString::fromUtf8("دينار"), "%D8%AF%D9%8A%D9%86%D8%A7%D8%B1"},
        {"..", ".."},
        {"", ""},
        // Lone surrogates become U+FFFD, so no two texts share an address.
        {utf16({u'a', 0xD800}), "a%EF%BF%BD"},
        {utf16({0xDC00, u'b'}), "%EF%BF%BDb"},
        {utf16({0xDC00, 0xD800}), "%EF%BF%BD%EF%BF%BD"},
        {utf16({0xD83D, 0xDE00}), "%F0%9F%98%80"},  // a pair stays one character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodePathSegment(c.in), c.out) << c.in.toStdString();
    }
    // If a lone surrogate turned into a plain question mark, these two different texts would
    // encode alike.
    EXPECT_NE(encodeQueryComponent(utf16({u'a', 0xD800})), encodeQueryComponent(QStringLiteral("a?")));
}

// Unlike in a path segment, a space becomes + here, so a literal + must be written %2B to stay
// distinct. The marks !*'() are escaped as well.
TEST(EncodingTest, QueryComponentTable) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"a b", "a+b"},         {"a+b", "a%2Bb"},
        {"x/y?z", "x%2Fy%3Fz"}, {"!*'()", "%21%2A%27%28%29"},
        {"-._~", "-._~"},       {QString::fromUtf8("ü"), "%C3%BC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeQueryComponent(c.in), c.out) << c.in.toStdString();
    }
}

TEST(EncodingTest, QueryKeepsCallerOrder) {
    // The keys are deliberately unsorted, and a pair with an empty value still writes its key and
    // equals sign.
    EXPECT_EQ(encodeQuery({{"z", "1"}, {"a", "two words"}, {"m", ""}}), "z=1&a=two+words&m=");
    EXPECT_EQ(encodeQuery({}), "");
}

TEST(UuidTest, VersionFourShapeAndUnique) {
    // The fixed 4 is the version digit, and [89ab] holds the variant bits. Upper-case hex would
    // fail.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = uuidV4();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A set drops repeats, so a size of 200 means that no two ids were equal.
    EXPECT_EQ(seen.size(), 200);
}

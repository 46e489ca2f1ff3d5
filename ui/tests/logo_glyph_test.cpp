#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/src/widgets/logo_glyph.h"

namespace tobrix::ui {
namespace {

// The points a path visits, in order (curves by their end points and controls).
std::vector<QPointF> points(const QPainterPath& path) {
    std::vector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    }
    return out;
}

struct PathCase {
    const char* data;
    std::vector<QPointF> expected;
};

TEST(SvgPath, ReadsTheSupportedCommands) {
    const PathCase cases[] = {
        {"M10 20 30 40", {{10, 20}, {30, 40}}},
        {"m10 20 5 5", {{10, 20}, {15, 25}}},
        {"M0 0C10 0 20 10 20 20S30 40 40 40",
         {{0, 0}, {10, 0}, {20, 10}, {20, 20}, {20, 30}, {30, 40}, {40, 40}}},
        {"M0 0L20 20S30 40 40 40", {{0, 0}, {20, 20}, {20, 20}, {30, 40}, {40, 40}}},
        // The close draws back to the start; the next line starts there.
        {"M0 0L10 10zL5 0", {{0, 0}, {10, 10}, {0, 0}, {0, 0}, {5, 0}}},
        {"M0 0H5V7h1v-2", {{0, 0}, {5, 0}, {5, 7}, {6, 7}, {6, 5}}},
        {"M1.5.5L-0 1e-2", {{1.5, 0.5}, {0, 0.01}}},
        {"M1E2", {{1, 2}}},
        {"M0 0c1 1 2 2 3 3s1 1 2 2", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {4, 4}, {5, 5}}},
    };
    for (const PathCase& c : cases) {
        const auto actual = points(parseSvgPath(QString::fromLatin1(c.data)));
        ASSERT_EQ(actual.size(), c.expected.size()) << c.data;
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i].x(), c.expected[i].x(), 1e-9) << c.data << " point " << i;
            EXPECT_NEAR(actual[i].y(), c.expected[i].y(), 1e-9) << c.data << " point " << i;
        }
    }
}

TEST(SvgPath, MalformedStringsAreFormatErrorsNotLoops) {
    const std::pair<const char*, const char*> cases[] = {
        {"10 20", "Unsupported path command null"},
        {"M0 0Z5 5", "Unsupported path command Z"},  // a number straight after a close
        {"M0 0L10 10z 3", "Unsupported path command z"},
        {"M0 0L10", nullptr},  // a command short of numbers
        {"M0 0C1 2 3", nullptr},
        {"M", nullptr},
    };
    for (const auto& [data, message] : cases) {
        try {
            parseSvgPath(QString::fromLatin1(data));
            ADD_FAILURE() << data << " was accepted";
        } catch (const SvgPathError& e) {
            if (message != nullptr) {
                EXPECT_STREQ(e.what(), message) << data;
            }
        }
    }
}

TEST(Logo, MarkFillsItsBoxAndKeepsItsLetterOpen) {
    const QRectF bounds = logoPath().boundingRect();
    EXPECT_NEAR(bounds.top(), 186.92, 0.01);
    EXPECT_NEAR(bounds.bottom(), 887.05, 0.01);
    QImage image(34, 34, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintLogoGlyph(p);
    p.end();
    // The tile is painted, the letter's stem is a hole, the corner outside the tile is empty.
    EXPECT_GT(qAlpha(image.pixel(8, 26)), 200);
    EXPECT_EQ(qAlpha(image.pixel(17, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace tobrix::ui

/*
 * Pins down how a saved window rectangle turns into a starting size and position, how it is
 * written as JSON, and when a live window stores it again. The pure functions are checked against
 * tables of cases; the remaining tests drive a real QWidget through DesktopWindow. Those share a
 * fixture with a virtual clock, so the save delay is stepped by hand and no test sleeps. After
 * moving or resizing the window they call processEvents() before advancing the clock, so that Qt
 * has delivered its pending events by the time the delay is measured.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>

#include "app/src/desktop/window_geometry.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using app::WindowPlan;

namespace {

// An empty position in a plan means the window is centred. The edge cases are exact: on the 1440 ×
// 900 display a window at (1320, 820) shows 1440 - 1320 = 120 by 900 - 820 = 80, which is just
// enough to keep its position, and one pixel less either way loses the position but not the size.
TEST(PlanWindow, FitsTheSavedBoundsToTheDisplays) {
    const QRectF laptop(0, 0, 1440, 900);
    const QRectF small(0, 0, 1280, 800);
    struct Case {
        const char* what;
        QVector<QRectF> displays;
        std::optional<QRectF> saved;
        WindowPlan plan;
    } cases[] = {
        {"first start", {laptop}, std::nullopt, {std::nullopt, {1100, 760}}},
        {"larger than the display", {small}, QRectF(50, 40, 1600, 1000), {QPointF(50, 40), {1280, 800}}},
        {"the minimum height wins", {QRectF(0, 0, 1024, 600)}, std::nullopt, {std::nullopt, {1024, 640}}},
        {"the display is gone", {laptop}, QRectF(3000, 100, 900, 700), {std::nullopt, {900, 700}}},
        {"exactly 120 × 80 shows", {laptop}, QRectF(1320, 820, 900, 700), {QPointF(1320, 820), {900, 700}}},
        {"119 wide does not", {laptop}, QRectF(1321, 820, 900, 700), {std::nullopt, {900, 700}}},
        {"79 high does not", {laptop}, QRectF(1320, 821, 900, 700), {std::nullopt, {900, 700}}},
        {"raised to the minimum", {laptop}, QRectF(10, 10, 300, 200), {QPointF(10, 10), {480, 640}}},
        {"no displays: not limited, centred", {}, QRectF(10, 10, 3000, 2000), {std::nullopt, {3000, 2000}}},
        {"the largest display limits",
         {QRectF(0, 0, 800, 600), QRectF(800, 0, 1920, 1080)},
         QRectF(900, 50, 2000, 1000),
         {QPointF(900, 50), {1920, 1000}}},
        {"on a tie the first display limits",
         {QRectF(0, 0, 1000, 800), QRectF(1000, 0, 800, 1000)},
         QRectF(100, 100, 1200, 1200),
         {QPointF(100, 100), {1000, 800}}},
        {"a second display keeps the position",
         {laptop, QRectF(-1920, 0, 1920, 1080)},
         QRectF(-1500, 100, 1000, 700),
         {QPointF(-1500, 100), {1000, 700}}},
    };
    // The minimum of 480 × 640 is applied after the display limit: on a 1024 × 600 display the
    // default 1100 × 760 shrinks to 1024 × 600, then its height goes back up to 640. In the tie
    // case both displays cover 800,000 square units, so their order decides.
    for (const Case& c : cases) {
        const WindowPlan plan = app::planWindow(c.displays, c.saved);
        EXPECT_EQ(plan.position, c.plan.position) << c.what;
        EXPECT_EQ(plan.size, c.plan.size) << c.what;
    }
}

TEST(WindowBounds, DecodesOnlyFourFiniteNumbersWithASize) {
    const std::optional<QRectF> none;
    struct Case {
        std::optional<QString> text;
        std::optional<QRectF> bounds;
    } cases[] = {
        {std::nullopt, none},
        {QString("not json"), none},
        {QString("[1,2,3,4]"), none},
        {QString(R"({"x":1,"y":2,"w":0,"h":5})"), none},
        {QString(R"({"x":1,"y":2,"w":5,"h":-5})"), none},
        {QString(R"({"x":"1","y":2,"w":5,"h":5})"), none},
        {QString(R"({"x":1,"w":5,"h":5})"), none},
        {QString(R"({"x":1,"y":null,"w":5,"h":5})"), none},
        {QString(R"({"x":1e400,"y":2,"w":5,"h":5})"), none},
        {QString(R"({"x":-10.5,"y":20,"w":800,"h":600})"), QRectF(-10.5, 20, 800, 600)},
        {QString(R"({"h":600,"w":800,"y":20,"x":10,"extra":true})"), QRectF(10, 20, 800, 600)},
    };
    // Decoding is all or nothing: a missing key, a string or null in place of a number, a size
    // that is not positive, or a number beyond the range of a double discards the whole rectangle.
    // Negative positions are valid, since a display can lie left of the main one, and unknown keys
    // are ignored.
    for (const Case& c : cases) {
        EXPECT_EQ(app::decodeWindowBounds(c.text), c.bounds) << c.text.value_or("(none)").toStdString();
    }
    // The exact text matters here: keys in the order x, y, w, h, and whole numbers written with
    // ".0".
    EXPECT_EQ(app::encodeWindowBounds(QRectF(50, 40, 1100, 760)),
              R"({"x":50.0,"y":40.0,"w":1100.0,"h":760.0})");
    // These fractions are exact in binary, so the round trip can be compared for equality.
    EXPECT_EQ(app::decodeWindowBounds(app::encodeWindowBounds(QRectF(-3.25, 7, 900.5, 700))),
              QRectF(-3.25, 7, 900.5, 700));
}

class DesktopWindowTest : public ::testing::Test {
  protected:
    // The display list is a fixed 1920 × 1080 rectangle instead of the machine's real screens, so
    // plans do not depend on where the test runs.
    app::DesktopWindow::Inputs inputs(platform::PreferencesStore& prefs, bool waylandLike = false) {
        return {prefs, time, [] { return QVector<QRectF>{QRectF(0, 0, 1920, 1080)}; }, waylandLike};
    }
    std::optional<QString> stored(const platform::PreferencesStore& prefs) {
        return prefs.getString(app::kWindowBoundsKey);
    }

    // GoogleTest builds a new fixture for each test, so each one starts with its own clock and no
    // timers left over.
    test::VirtualTime time;
};

// Each move has to restart the delay. The moves fall at 0, 200 and 400 ms, so after the loop 600
// ms have passed since the first one; a delay that was not restarted would have saved by then.
TEST_F(DesktopWindowTest, SavesOnceHalfASecondAfterTheLastMove) {
    platform::MemoryPreferencesStore prefs;
    app::DesktopWindow placement(inputs(prefs));
    QWidget window;
    placement.setUp(&window);
    QCoreApplication::processEvents();
    time.advance(1000);  // whatever showing it did
    // Clears anything the first showing stored, so that a value found later can only come from the
    // moves below.
    test::runTask(prefs.remove(app::kWindowBoundsKey));
    EXPECT_EQ(stored(prefs), std::nullopt);

    for (int i = 1; i <= 3; ++i) {
        window.move(100 + 10 * i, 200);
        QCoreApplication::processEvents();
        time.advance(200);
    }
    EXPECT_EQ(stored(prefs), std::nullopt);
    // 200 ms from the loop plus 299 make 499 since the last move; the next single millisecond
    // reaches 500 and triggers the save.
    time.advance(299);
    EXPECT_EQ(stored(prefs), std::nullopt);
    time.advance(1);
    const auto bounds = app::decodeWindowBounds(stored(prefs));
    ASSERT_TRUE(bounds);
    // The position is that of the outer frame while the size is that of the window without its
    // frame, so the two must be compared with different getters.
    EXPECT_EQ(bounds->topLeft(), QPointF(window.frameGeometry().topLeft()));
    EXPECT_EQ(bounds->size(), QSizeF(window.size()));
    EXPECT_EQ(time.pendingTimers(), 0);
}

TEST_F(DesktopWindowTest, AMaximizedOrFullScreenWindowSavesNothing) {
    platform::MemoryPreferencesStore prefs;
    app::DesktopWindow placement(inputs(prefs));
    QWidget window;
    placement.setUp(&window);
    QCoreApplication::processEvents();
    time.advance(1000);
    // Showing the window may already have stored its normal bounds, so the test compares with this
    // value instead of expecting none.
    const auto before = stored(prefs);
    for (auto show : {&QWidget::showMaximized, &QWidget::showFullScreen}) {
        (window.*show)();
        window.move(333, 222);
        window.resize(1200, 900);
        QCoreApplication::processEvents();
        // Longer than the 500 ms delay, so a save that had been scheduled would show up here.
        time.advance(600);
        EXPECT_EQ(stored(prefs), before);
    }
}

TEST_F(DesktopWindowTest, RestoresThroughThePreferencesFile) {
    QTemporaryDir dir;
    // The inner block destroys the window, the placement and the store before the file is loaded
    // again, so the second half can know the bounds from the file alone.
    const QString path = dir.filePath("preferences.json");
    {
        auto prefs = test::runTask(platform::JsonPreferencesStore::load(path));
        app::DesktopWindow placement(inputs(*prefs));
        QWidget window;
        placement.setUp(&window);
        EXPECT_EQ(placement.plan().position, std::nullopt);  // first start: centred
        EXPECT_EQ(window.size(), QSize(1100, 760));
        window.resize(900, 700);
        window.move(120, 90);
        QCoreApplication::processEvents();
        time.advance(500);
        // The save started by the timer gives the test nothing to wait for. Waiting for this later
        // write instead guarantees that the bounds are already on disk.
        test::runTask(prefs->setString("flush", "1"));  // the writes go in order
    }
    auto prefs = test::runTask(platform::JsonPreferencesStore::load(path));
    app::DesktopWindow placement(inputs(*prefs));
    QWidget window;
    placement.setUp(&window);
    EXPECT_EQ(placement.plan().position, std::optional<QPointF>(QPointF(120, 90)));
    EXPECT_EQ(window.size(), QSize(900, 700));
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(120, 90));
}

TEST_F(DesktopWindowTest, WhereTheSystemPlacesWindowsOnlyTheSizeCounts) {
    platform::MemoryPreferencesStore prefs;
    test::runTask(prefs.setString(app::kWindowBoundsKey, R"({"x":300,"y":200,"w":1000,"h":700})"));
    // With the flag set, the saved size is still restored, but the position the window reports is
    // not stored.
    app::DesktopWindow placement(inputs(prefs, true));
    QWidget window;
    placement.setUp(&window);
    EXPECT_EQ(placement.plan().size, QSizeF(1000, 700));
    window.resize(1010, 710);
    window.move(5, 5);
    QCoreApplication::processEvents();
    time.advance(500);
    // The size follows; the position stored before stays.
    EXPECT_EQ(app::decodeWindowBounds(stored(prefs)), QRectF(300, 200, 1010, 710));
}

}  // namespace

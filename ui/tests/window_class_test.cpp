/*
 * Checks how a width becomes a window class, how an override replaces that class for the widgets
 * below it, and when a watcher reports a change.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <cmath>

#include "ui/src/theme/window_class.h"

namespace tobrix::ui {
namespace {

TEST(WindowClass, BoundsBelongToTheLargerClass) {
    // Widths are not rounded, so 599.5 is still compact. NaN compares false with every bound and
    // is expected to land in the last class, large.
    const std::pair<qreal, WindowClass> cases[] = {
        {0, WindowClass::compact},  {599, WindowClass::compact},   {600, WindowClass::medium},
        {839, WindowClass::medium}, {840, WindowClass::expanded},  {1199, WindowClass::expanded},
        {1200, WindowClass::large}, {599.5, WindowClass::compact}, {std::nan(""), WindowClass::large},
    };
    for (const auto& [width, expected] : cases) {
        EXPECT_EQ(classifyWidth(width), expected) << width;
    }
}

TEST(WindowClass, OverrideWinsOverTheWindow) {
    QWidget window;
    window.resize(1600, 800);
    QWidget rail(&window);
    QWidget inside(&rail);
    QWidget body(&window);
    new WindowClassOverride(WindowClass::expanded, &rail);
    EXPECT_EQ(windowClassOf(&inside), WindowClass::expanded);
    EXPECT_EQ(windowClassOf(&body), WindowClass::large);
}

TEST(WindowClass, WatcherReportsCrossingABound) {
    QWidget window;
    window.resize(700, 600);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QWidget child(&window);
    auto* watcher = new WindowClassWatcher(&child);
    QSignalSpy spy(watcher, &WindowClassWatcher::changed);
    // 700 and 800 are both medium, so nothing is reported; 900 passes the bound at 840.
    window.resize(800, 600);
    EXPECT_EQ(spy.count(), 0);
    window.resize(900, 600);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<WindowClass>(), WindowClass::expanded);

    auto* override = new WindowClassOverride(WindowClass::compact, &window);
    override->setWindowClass(WindowClass::medium);
    // The watcher picks the override up when its place moves under it.
    child.setParent(nullptr);
    child.setParent(&window);
    // The window is still 900 wide, which alone would give expanded, so medium can only come from
    // the override.
    EXPECT_EQ(watcher->current(), WindowClass::medium);
}

}  // namespace
}  // namespace tobrix::ui

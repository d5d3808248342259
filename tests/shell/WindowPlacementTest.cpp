// Where the main window opens: the first start's size, and the place it had
// when it last closed, kept within the screen.

#include "shell/WindowPlacement.h"
#include "project/Settings.h"

#include <gtest/gtest.h>

using namespace corvidane;

namespace {

Settings remembered(QRect r) {
    Settings s;
    rememberGeometry(s, r, false);
    return s;
}

} // namespace

TEST(WindowPlacement, AFirstStartShowsTheWholeWindowInTheMiddleOfTheScreen) {
    const struct {
        QRect available;
        QRect expected;
    } rows[] = {
        {{0, 0, 1920, 1050}, {460, 175, 1000, 700}},
        {{0, 0, 1280, 720}, {140, 10, 1000, 700}},
        {{0, 0, 800, 570}, {0, 0, 800, 570}},            // a small screen: all of it
        {{1920, 30, 1600, 870}, {2220, 115, 1000, 700}}, // a second screen beside the first
    };
    for (const auto& row : rows)
        EXPECT_EQ(startGeometry(Settings{}, row.available), row.expected) << row.available.x();
}

TEST(WindowPlacement, TheRememberedPlaceIsKeptOrBroughtWithinTheScreen) {
    const QRect screen(0, 0, 1280, 720);
    const struct {
        QRect remembered;
        QRect expected;
    } rows[] = {
        {{100, 50, 1100, 650}, {100, 50, 1100, 650}},  // fits: as it was
        {{900, 500, 1000, 700}, {280, 20, 1000, 700}}, // off the right and bottom
        {{-400, -90, 1000, 600}, {0, 0, 1000, 600}},   // off the left and top
        {{3000, 200, 900, 500}, {380, 200, 900, 500}}, // on a screen no longer there
        {{10, 10, 2560, 1400}, {0, 0, 1280, 720}},     // larger than the screen
    };
    for (const auto& row : rows)
        EXPECT_EQ(startGeometry(remembered(row.remembered), screen), row.expected)
            << row.remembered.x() << "," << row.remembered.y();
}

/*
 * Checks placeOnScreens against a table of window places, from ones that already fit to the
 * extremes of int. Each row gives the screens, the place and the exact result, with one frame and
 * one minimum size shared by all.
 */
#include "settings/screen_place.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

// Lets GoogleTest print a failed place as numbers. It is found by argument-dependent lookup, so it
// must stay in WindowPlace's namespace, outside the unnamed one.
void PrintTo(const WindowPlace& place, std::ostream* out) {
  *out << "{" << place.left << ", " << place.top << ", " << place.width << ", " << place.height << "}";
}

namespace {

// Two screens side by side, the left one with a task bar along its bottom.
const QList<QRect> kTwoScreens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
// Left, top, right, bottom: the frame adds 8 to the width and 28 to the height, so a window 800 by
// 600 needs 808 by 628.
const QMargins kFrame(4, 24, 4, 4);
const QSize kMinimum(200, 200);

TEST(ScreenPlace, PlacesComeOntoTheScreenThatShowsMostOfThemOrTheNearest) {
  const struct {
    const char* name;
    QList<QRect> screens;
    WindowPlace place;
    WindowPlace expected;
  } cases[] = {
      {"fits where it is", kTwoScreens, {100, 100, 800, 600}, {100, 100, 800, 600}},
      {"on the second screen", kTwoScreens, {2000, 100, 800, 600}, {2000, 100, 800, 600}},
      {"mostly on the second screen", kTwoScreens, {1800, 100, 800, 600}, {1920, 100, 800, 600}},
      {"frame under the task bar", kTwoScreens, {100, 900, 800, 600}, {100, 1040 - 628, 800, 600}},
      {"far off to the right", kTwoScreens, {50000, 100, 800, 600}, {3200 - 808, 100, 800, 600}},
      {"far off above", kTwoScreens, {100, -50000, 800, 600}, {100, 0, 800, 600}},
      {"larger than any screen", kTwoScreens, {0, 0, 30000, 30000}, {0, 0, 1920 - 8, 1040 - 28}},
      {"below the minimum", kTwoScreens, {10, 10, 0, -5}, {10, 10, 200, 200}},
      {"largest numbers", kTwoScreens, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {1920, 0, 1280 - 8, 1024 - 28}},
      {"smallest numbers", kTwoScreens, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {0, 0, 200, 200}},
      {"screen smaller than the minimum", {QRect(50, 60, 150, 120)}, {300, 300, 400, 400}, {50, 60, 200, 200}},
      {"no screen at all", {}, {300, 300, 400, 400}, {0, 0, 200, 200}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(placeOnScreens(c.place, kFrame, c.screens, kMinimum), c.expected) << c.name;
}

}  // namespace

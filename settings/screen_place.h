// Keeping a window on the screens present. A settings file may hold any
// numbers for a window's place (a damaged file, a screen unplugged since): a
// window of 30000 by 30000 pixels, or one far off every screen, is a black
// screen and gigabytes of memory. A place is brought onto a screen before a
// window takes it, and so before it can be saved again.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

// A window's place as the settings hold it: the top left corner of its frame,
// and its size inside the frame. Any numbers, as read from a file.
struct WindowPlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool operator==(const WindowPlace&) const = default;
};

// place put on one of screens (their areas free for windows, as
// QScreen::availableGeometry gives them): at least minimum in size, no larger
// than that screen with frame (the frame's thickness on each side) included,
// and moved as little as it takes to lie wholly on it. The screen is the one
// that shows most of the window, or the nearest one when none shows any of it.
// A screen smaller than minimum gets the window at its top left corner.
// Without any screen the window gets its minimum size at the origin.
WindowPlace placeOnScreens(const WindowPlace& place, const QMargins& frame, const QList<QRect>& screens,
                           QSize minimum);

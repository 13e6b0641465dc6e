#include "settings/screen_place.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// 64 bits throughout: a place may hold the largest numbers an int holds, and
// its right edge is then beyond them.
using Pixels = std::int64_t;

// One axis of a window and of a screen: where it starts and how long it is.
struct Extent {
  Pixels start;
  Pixels length;
  Pixels end() const { return start + length; }
};

Pixels overlap(const Extent& a, const Extent& b) {
  return std::max<Pixels>(0, std::min(a.end(), b.end()) - std::max(a.start, b.start));
}

Pixels gap(const Extent& a, const Extent& b) { return std::max<Pixels>({0, b.start - a.end(), a.start - b.end()}); }

// The window's start and size inside the frame on one axis of the screen:
// shrunk to the screen (never below minimum), then moved onto it.
void fitAxis(Pixels& start, Pixels& size, Pixels frame, Pixels minimum, const Extent& screen) {
  size = std::max(minimum, std::min(size, screen.length - frame));
  const Pixels last = std::max(screen.start, screen.end() - (size + frame));
  start = std::clamp(start, screen.start, last);
}

}  // namespace

WindowPlace placeOnScreens(const WindowPlace& place, const QMargins& frame, const QList<QRect>& screens,
                           QSize minimum) {
  if (screens.isEmpty()) return {0, 0, minimum.width(), minimum.height()};
  const Pixels frameWidth = Pixels(frame.left()) + frame.right();
  const Pixels frameHeight = Pixels(frame.top()) + frame.bottom();
  Pixels left = place.left;
  Pixels top = place.top;
  Pixels width = std::max<Pixels>(place.width, minimum.width());
  Pixels height = std::max<Pixels>(place.height, minimum.height());
  const Extent across{left, width + frameWidth};
  const Extent down{top, height + frameHeight};

  // The screen showing most of the window; failing that, the nearest one.
  const QRect* best = nullptr;
  Pixels bestShown = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const QRect& screen : screens) {
    const Extent screenAcross{screen.x(), screen.width()};
    const Extent screenDown{screen.y(), screen.height()};
    const Pixels shown = overlap(across, screenAcross) * overlap(down, screenDown);
    const double dx = double(gap(across, screenAcross));
    const double dy = double(gap(down, screenDown));
    const double distance = dx * dx + dy * dy;
    if (shown > bestShown || (bestShown == 0 && shown == 0 && distance < bestDistance)) {
      best = &screen;
      bestShown = shown;
      bestDistance = distance;
    }
  }

  fitAxis(left, width, frameWidth, minimum.width(), {best->x(), best->width()});
  fitAxis(top, height, frameHeight, minimum.height(), {best->y(), best->height()});
  return {int(left), int(top), int(width), int(height)};
}

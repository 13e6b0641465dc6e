/*
 * Collects what placeOnScreens works from: the screens' available areas, the minimum size and the
 * frame margins, zero while windowHandle() is still null.
 */
#include "views/screens_present.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

WindowPlace placeOnScreensPresent(const QWidget& window, const WindowPlace& place) {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas.append(screen->availableGeometry());
  const QWindow* handle = window.windowHandle();
  return placeOnScreens(place, handle ? handle->frameMargins() : QMargins(), areas, window.minimumSize());
}

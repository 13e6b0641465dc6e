// The screens present for a top-level window: its place (from the settings,
// or a design size larger than a small screen) put on one of them, frame
// included, before the window takes it (settings/screen_place.h says how).
#pragma once

#include "settings/screen_place.h"

class QWidget;

// place put on the screens present (their areas free for windows) for
// window, a top-level widget, with at least its minimum size. The frame counts
// as far as the platform tells it: once window has its platform window.
WindowPlace placeOnScreensPresent(const QWidget& window, const WindowPlace& place);

// ReadProgress: how the list readers (CSV cells, HTML links, XML texts) tell
// how far they have got through their text, for a load's progress bar.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>

// Receives how many bytes of the text have been read so far, rising.
using ReadProgress = std::function<void(size_t bytesRead)>;

// The bytes a reader goes on between two reports: a 256th of the text, at
// most 64 KB, so that a small file too shows every percent and a big one
// costs a call every 64 KB, not one a line.
inline size_t readProgressStep(size_t textSize) {
  return std::clamp<size_t>(textSize / 256, 1, 64 * 1024);
}

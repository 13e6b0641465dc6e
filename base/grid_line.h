// GridLine: one line of the results grid or the chain pane as the window-free
// code sees it: the index of its row in ResultRows and the line's own state.
// The exports, the URL collection and the hand-off take lists of them in
// display order, so the window's grids and the terminal front end share them.
#pragma once

struct GridLine {
  int row = 0;            // index into ResultRows
  bool visible = true;    // not hidden by the filter
  bool selected = false;  // selected by the user
};

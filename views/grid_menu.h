// GridMenu: the context menu both grids share ("Copy All URLs", "Copy
// Selected URLs", the two "Run ... in a new instance" commands, "Re-check
// Selected URLs", "Copy Cell content"), the rule for whether it opens, and the copy commands. LastHit
// records the grid, line and column of the last mouse press in either grid.
#pragma once

#include <QMenu>

class QAction;
class ResultsGrid;

// Which grid, line and column the mouse was over at the last press in either
// grid; -1 for no line (empty space) or no column.
struct GridHit {
  ResultsGrid* grid = nullptr;
  int line = -1;
  int column = -1;
};

class GridMenu : public QMenu {
  Q_OBJECT

 public:
  explicit GridMenu(QWidget* parent = nullptr);

  // Whether the menu opens on grid (not on the results grid's placeholder
  // lines, not on a grid without lines; hidden lines count), and the items
  // that need a selected line enabled only when one is. Remembers the grid.
  bool PopupMenu1Popup(ResultsGrid& grid);
  // The grid the menu was last opened on.
  ResultsGrid* grid() const { return m_grid; }

  QAction* CopyAllURLs1;
  QAction* CopyURL1;
  QAction* Runallinanewinstance1;
  QAction* Runselectedinnweinstance1;
  QAction* RecheckSelected1;
  QAction* CopyCellcontent1;

 private:
  ResultsGrid* m_grid = nullptr;
};

// The URLs of the grid's visible lines (the selected ones only unless all),
// in display order, onto the clipboard, each followed by CR LF. Nothing to
// copy leaves the clipboard as it was.
void CopyUrls(const ResultsGrid& grid, bool all);
// The full text of the cell the last press hit onto the clipboard; no line,
// no column or an empty cell leaves the clipboard as it was.
void copyCellContent(const GridHit& hit);

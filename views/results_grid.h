// ResultsGrid: the results grid or the redirect-chain pane, a QTableView over
// a ResultsModel. It sets up the thirteen columns (widths from sample texts,
// the hidden ones hidden), shows a cell's text as a hint only where the
// column cuts it, marks the sorted column in the header, reports which line
// and column a mouse press hit, announces the copy key, and keeps the
// model's per-line selected flags in step with the view's selection, so a
// line hidden by the filter and shown again is still selected.
#pragma once

#include <QTableView>

#include "base/cell_text.h"

class ResultsModel;

class ResultsGrid : public QTableView {
  Q_OBJECT

 public:
  // model must outlive the grid.
  explicit ResultsGrid(ResultsModel& model, QWidget* parent = nullptr);

  ResultsModel& resultsModel() const { return m_model; }
  GridKind kind() const;

  // The row behind the focused line; -1 when no visible line has the focus.
  int focusedRow() const;

  // The hint over a viewport position: the cell's text for columns 0 to 9
  // when it is wider than the column less 18 pixels; otherwise empty.
  QString hintAt(const QPoint& pos) const;

  // Repaints are held from begin to end; the error handler ends them too.
  void beginBulkUpdate();
  void endBulkUpdate();

 signals:
  // A mouse button went down over line (-1 on empty space) and column (-1
  // outside every column).
  void pressedAt(int line, int column);
  // The user clicked a line or moved the focus to another line.
  void picked();
  // The copy key (Ctrl+C) was pressed in the grid.
  void copyRequested();

 protected:
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setupColumns();
  // The row count changed: lines appended below the last one on screen only
  // lengthen the scroll bar (once per event-loop turn); anything else gets
  // the full layout and repaint.
  void onRowCountChanged(int oldCount, int newCount);
  void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void onCurrentChanged(const QModelIndex& current);
  // After a model reset: selects the visible lines whose flag is set and
  // gives the focus back to the line that had it, if it is visible.
  void restoreSelection();

  ResultsModel& m_model;
  int m_focusedRow = -1;
  bool m_restoring = false;
  bool m_appending = false;         // the rows being inserted follow the last one
  bool m_geometryPending = false;   // a scroll bar update waits for the event loop
};

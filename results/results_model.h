// ResultsModel: the lines of the results grid or the chain pane as a Qt table
// model (QtCore only). A line is the index of its row in ResultRows plus its
// own visible and selected flags (GridLine); cell texts are CellText of the
// row, computed when the view asks. The view sees only the visible lines, in
// line order, so filtering a million lines is one pass and one reset, not a
// million hidden-row calls; a line keeps its selected flag while hidden.
//
// The ResultRows passed in must outlive the model. Lines hold indexes only:
// clear the lines before the rows they name are replaced.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "base/cell_text.h"
#include "base/grid_line.h"
#include "base/result_rows.h"
#include "results/row_filter.h"

class ResultsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  ResultsModel(const ResultRows& rows, GridKind kind, QObject* parent = nullptr);

  // Qt's side: a model row is a visible line; 13 columns, then the TLS
  // columns and the page columns when the rows were recorded with those
  // (the lines' next append or clear brings the columns in line with the
  // rows; columnAtPosition says which column a model column is); DisplayRole is
  // CellText as shownCell gives it, a long text cut (empty while the
  // placeholder lines are shown); the horizontal header gives the column
  // captions of this kind of grid.
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  GridKind kind() const;
  // The optional column groups the model shows now.
  ExtraColumns extraColumns() const;
  const ResultRows& rows() const;

  // All lines, hidden ones included, in display order.
  const std::vector<GridLine>& lines() const;
  int lineCount() const;
  int visibleLineCount() const;
  // The line shown at a model row, and the model row of a line (-1 when the
  // line is hidden).
  int lineAt(int modelRow) const;
  int modelRowOf(int line) const;
  // The row index behind a model row.
  int rowAt(int modelRow) const;

  // The start-up placeholder: `count` empty lines (row 0, never read) whose
  // cells are all empty. clearPlaceholder() only drops the flag; callers
  // clear the lines next.
  void fillPlaceholder(int count);
  bool placeholder() const;
  void clearPlaceholder();

  // Removes every line (one model reset).
  void clearLines();
  // Appends a line for a row at the end, hidden or visible; a visible line
  // is announced with a proper insert notification. An earlier sort is not
  // re-applied. Use setLineVisible for a line added hidden and shown later.
  void appendLine(int row, bool visible);
  void setLineVisible(int line, bool visible);
  // The selected flags, kept by line so a hidden line stays selected.
  bool lineSelected(int line) const;
  void setLineSelected(int line, bool selected);
  void clearSelection();
  // Unselects the hidden lines only: the view's own selection, and so its
  // changes, cover the visible ones.
  void clearHiddenSelection();

  // A row's cells changed (a chain's origin row): repaints its line.
  void rowChanged(int row);

  // Sets every line visible or hidden by RowPassesFilter, or all visible
  // when state.FilterColumn is -1, in one pass and one reset. While the
  // placeholder is shown nothing happens. At a conversion error the lines
  // already tested keep their new visibility and the Error propagates.
  void ApplyFilter(const FilterState& state);

  // Stable sort of all lines by a model column in one direction, with
  // the grid's comparisons (text columns fold a-z only, independent of the
  // locale; numbers as the column says; Chain ID and Next URL compare equal).
  // Every "Redirects" key is read before any line moves: a text that is not
  // a number throws Error and the order stays. While the placeholder is shown
  // nothing happens. The view's persistent indexes follow their lines.
  void sortLines(int column, bool ascending);

 signals:
  // The lines moved (a sort): the line that was at index i is now at
  // newLineOf[i]. For whoever remembers a line by its index.
  void linesMoved(const std::vector<int>& newLineOf);
  // The lines were sorted by column in that direction, whoever asked: the
  // grid's header marks the column.
  void linesSorted(int column, bool ascending);
  // Every line was removed (clearLines): a remembered line is gone.
  void linesCleared();

 private:
  void rebuildVisible();
  // Inserts or removes the TLS or page columns when the rows gained or lost
  // them.
  void syncColumns();
  // Index of the line showing `row`, -1 when none. While lines are in
  // ascending row order (a scan, a report, a chain) a binary search finds it;
  // once they are not (a sort), m_lineOfRow maps every row to its line.
  int lineOfRow(int row) const;
  void indexRow(int row, int line);

  const ResultRows& m_rows;
  GridKind m_kind;
  std::vector<GridLine> m_lines;
  std::vector<int> m_visibleLines;  // the lines shown, ascending: model row -> line
  bool m_placeholder = false;
  ExtraColumns m_extras;
  bool m_rowIndexed = false;  // m_lineOfRow is in use
  std::vector<int> m_lineOfRow;
};

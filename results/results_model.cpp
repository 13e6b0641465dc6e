#include "results/results_model.h"

#include <algorithm>

#include "base/errors.h"
#include "results/line_sort.h"
#include "results/shown_text.h"
#include "results/text_cell.h"

ResultsModel::ResultsModel(const ResultRows& rows, GridKind kind, QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows), m_kind(kind) {}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : visibleLineCount();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : gridColumnCount(m_extras);
}

void ResultsModel::syncColumns() {
  const ExtraColumns wanted = extraColumnsOf(m_rows);
  // Each group leaves or comes at its own place, so the page columns stay
  // after the TLS columns whichever came first.
  const auto change = [this](bool& shown, bool on, int first, int count) {
    if (shown == on) return;
    if (on) {
      beginInsertColumns({}, first, first + count - 1);
      shown = true;
      endInsertColumns();
    } else {
      beginRemoveColumns({}, first, first + count - 1);
      shown = false;
      endRemoveColumns();
    }
  };
  if (!wanted.page)
    change(m_extras.page, false, positionOfColumn(m_extras, PageColumn::Canonical), kPageColumnCount);
  change(m_extras.tls, wanted.tls, TlsColumn::Protocol, kTlsColumnCount);
  if (wanted.page)
    change(m_extras.page, true, kColumnCount + (m_extras.tls ? kTlsColumnCount : 0), kPageColumnCount);
}

ExtraColumns ResultsModel::extraColumns() const { return m_extras; }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  if (m_placeholder) return QString();
  // Text cells are converted straight from the row: a header cell can hold
  // a megabyte, and a cell is asked for at every repaint. The view gets a
  // long text cut (its layout of a megabyte takes seconds a repaint); a
  // cell shows only the start of its first line.
  const trow& row = m_rows[rowAt(index.row())];
  const int column = columnAtPosition(m_extras, index.column());
  if (const std::string* text = textCell(row, m_kind, column)) return shownCell(*text);
  const std::string text = CellText(m_kind, row, column);
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  return QString::fromStdString(gridCaption(m_kind, columnAtPosition(m_extras, section)));
}

GridKind ResultsModel::kind() const { return m_kind; }
const ResultRows& ResultsModel::rows() const { return m_rows; }
const std::vector<GridLine>& ResultsModel::lines() const { return m_lines; }
int ResultsModel::lineCount() const { return static_cast<int>(m_lines.size()); }
int ResultsModel::visibleLineCount() const { return static_cast<int>(m_visibleLines.size()); }

int ResultsModel::lineAt(int modelRow) const { return m_visibleLines.at(static_cast<size_t>(modelRow)); }

int ResultsModel::modelRowOf(int line) const {
  const auto it = std::lower_bound(m_visibleLines.begin(), m_visibleLines.end(), line);
  return it != m_visibleLines.end() && *it == line ? static_cast<int>(it - m_visibleLines.begin()) : -1;
}

int ResultsModel::rowAt(int modelRow) const { return m_lines[static_cast<size_t>(lineAt(modelRow))].row; }

void ResultsModel::fillPlaceholder(int count) {
  beginResetModel();
  m_placeholder = true;
  for (int i = 0; i < count; ++i) {
    m_lines.push_back({0, true, false});
    indexRow(0, lineCount() - 1);
  }
  rebuildVisible();
  endResetModel();
}

bool ResultsModel::placeholder() const { return m_placeholder; }

void ResultsModel::clearPlaceholder() {
  if (!m_placeholder) return;
  m_placeholder = false;
  if (!m_visibleLines.empty()) emit dataChanged(index(0, 0), index(visibleLineCount() - 1, columnCount() - 1));
}

void ResultsModel::clearLines() {
  beginResetModel();
  m_lines.clear();
  m_visibleLines.clear();
  m_rowIndexed = false;
  m_lineOfRow.clear();
  m_extras = extraColumnsOf(m_rows);
  endResetModel();
  emit linesCleared();
}

void ResultsModel::appendLine(int row, bool visible) {
  // The rows' columns are settled by the scan or report that made them.
  syncColumns();
  const int line = lineCount();
  if (visible) beginInsertRows({}, visibleLineCount(), visibleLineCount());
  m_lines.push_back({row, visible, false});
  indexRow(row, line);
  if (visible) {
    m_visibleLines.push_back(line);
    endInsertRows();
  }
}

void ResultsModel::setLineVisible(int line, bool visible) {
  GridLine& target = m_lines.at(static_cast<size_t>(line));
  if (target.visible == visible) return;
  const auto it = std::lower_bound(m_visibleLines.begin(), m_visibleLines.end(), line);
  const int modelRow = static_cast<int>(it - m_visibleLines.begin());
  if (visible) {
    beginInsertRows({}, modelRow, modelRow);
    target.visible = true;
    m_visibleLines.insert(it, line);
    endInsertRows();
  } else {
    beginRemoveRows({}, modelRow, modelRow);
    target.visible = false;
    m_visibleLines.erase(it);
    endRemoveRows();
  }
}

bool ResultsModel::lineSelected(int line) const { return m_lines.at(static_cast<size_t>(line)).selected; }

void ResultsModel::setLineSelected(int line, bool selected) { m_lines.at(static_cast<size_t>(line)).selected = selected; }

void ResultsModel::clearSelection() {
  for (GridLine& line : m_lines) line.selected = false;
}

void ResultsModel::clearHiddenSelection() {
  for (GridLine& line : m_lines)
    if (!line.visible) line.selected = false;
}

void ResultsModel::rowChanged(int row) {
  if (m_placeholder) return;
  const int line = lineOfRow(row);
  const int modelRow = line < 0 ? -1 : modelRowOf(line);
  if (modelRow >= 0) emit dataChanged(index(modelRow, 0), index(modelRow, columnCount() - 1));
}

void ResultsModel::ApplyFilter(const FilterState& state) {
  if (m_placeholder) return;
  const auto passes = [&](const GridLine& line) {
    return state.FilterColumn < 0 || RowPassesFilter(m_rows[line.row], state);
  };
  beginResetModel();
  try {
    // The rows are read in their own order, which is several times faster
    // once a sort has shuffled the lines. Only a damaged "Redirects" text
    // throws; then the lines are tested again in line order, so that those
    // before the bad one, and only those, take their new visibility.
    std::vector<char> visible(m_lines.size());
    try {
      for (const std::uint32_t line : linesInRowOrder(m_lines)) visible[line] = passes(m_lines[line]);
    } catch (const Error&) {
      for (GridLine& line : m_lines) line.visible = passes(line);
      throw;
    }
    for (size_t line = 0; line < m_lines.size(); ++line) m_lines[line].visible = visible[line];
  } catch (...) {
    rebuildVisible();
    endResetModel();
    throw;
  }
  rebuildVisible();
  // A report's TLS facts and page signals come after its rows: the columns
  // follow here, when its lines are shown.
  m_extras = extraColumnsOf(m_rows);
  endResetModel();
}

void ResultsModel::sortLines(int column, bool ascending) {
  if (m_placeholder) return;
  // Throws before anything moves when a key cannot be read.
  const std::vector<int> order =
      sortedLineOrder(m_lines, m_rows, m_kind, columnAtPosition(m_extras, column), ascending);

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<GridLine> sorted;
  sorted.reserve(m_lines.size());
  std::vector<int> newLineOf(m_lines.size());
  for (int oldLine : order) {
    newLineOf[static_cast<size_t>(oldLine)] = static_cast<int>(sorted.size());
    sorted.push_back(m_lines[static_cast<size_t>(oldLine)]);
  }
  const std::vector<int> oldVisible = std::move(m_visibleLines);
  m_lines = std::move(sorted);
  rebuildVisible();

  // Persistent indexes (the view's current line and selection) follow
  // their lines; the set of visible lines is the same, only its order moves.
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const QModelIndex& old : persistent) {
    const int line = newLineOf[static_cast<size_t>(oldVisible[static_cast<size_t>(old.row())])];
    moved.push_back(index(modelRowOf(line), old.column()));
  }
  changePersistentIndexList(persistent, moved);

  m_rowIndexed = false;
  m_lineOfRow.clear();
  for (int line = 0; line < lineCount(); ++line) indexRow(m_lines[static_cast<size_t>(line)].row, line);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  emit linesMoved(newLineOf);
  emit linesSorted(column, ascending);
}

void ResultsModel::rebuildVisible() {
  m_visibleLines.clear();
  for (int line = 0; line < lineCount(); ++line)
    if (m_lines[static_cast<size_t>(line)].visible) m_visibleLines.push_back(line);
}

int ResultsModel::lineOfRow(int row) const {
  if (m_rowIndexed) return row >= 0 && row < static_cast<int>(m_lineOfRow.size()) ? m_lineOfRow[static_cast<size_t>(row)] : -1;
  const auto it = std::lower_bound(m_lines.begin(), m_lines.end(), row,
                                   [](const GridLine& line, int r) { return line.row < r; });
  return it != m_lines.end() && it->row == row ? static_cast<int>(it - m_lines.begin()) : -1;
}

// Called for every new line at its index; switches to the row map as soon
// as a line breaks the ascending row order.
void ResultsModel::indexRow(int row, int line) {
  if (!m_rowIndexed) {
    if (line == 0 || m_lines[static_cast<size_t>(line) - 1].row < row) return;
    m_rowIndexed = true;
    for (int earlier = 0; earlier < line; ++earlier) indexRow(m_lines[static_cast<size_t>(earlier)].row, earlier);
  }
  if (row < 0) return;
  if (static_cast<size_t>(row) >= m_lineOfRow.size()) m_lineOfRow.resize(static_cast<size_t>(row) + 1, -1);
  m_lineOfRow[static_cast<size_t>(row)] = line;
}

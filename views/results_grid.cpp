#include "views/results_grid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <memory>

#include "results/results_model.h"

namespace {

// The texts that size the columns: a column is as wide as its sample in the
// grid's font plus 20 pixels.
constexpr std::array<const char*, kColumnCount> kWidthSamples = {
    "https://www.example-placeholder.com/page-01.html",  // 48 characters
    "Response",
    "text-uf8mp3-audio-application",
    "Status Code",
    "bad request and cant connect to address",
    "123456",
    "https://www.example-placeholder.com/page-01.html",
    "redirects loop",
    "www.example-host123.com",  // 23 characters
    "document.extension",
    "protocol",
    "1234567890",
    "header"};

// The same for the TLS facts' columns, when the rows have them.
constexpr std::array<const char*, kTlsColumnCount> kTlsWidthSamples = {
    "TLS protocol", "ECDHE-RSA-AES128-GCM-SHA256", "CN=R3,O=Let's Encrypt,C=US", "2027-01-31 23:59:59",
    "Days left", "OCSP stapled"};

// And for the page signals' columns.
constexpr std::array<const char*, kPageColumnCount> kPageWidthSamples = {
    "https://www.example-placeholder.com/page-01.html", "noindex, nofollow",
    "A page title of some forty characters ..", "Refresh header"};

constexpr int kLastHintColumn = Column::Document;
constexpr int kHintSlack = 18;

// A plain click clears the whole selection, hidden lines included; the view
// itself only knows the visible ones, so only the hidden lines' flags are
// cleared here. The visible lines' flags follow the view's own account of
// what changed: a line that stays selected through a clear (the line clicked,
// the first line of a shift-click range, every line at Ctrl+A) appears in no
// change and keeps its flag. A model reset drops only the view's selection:
// the lines keep their flags, and the grid selects them again.
class LineSelectionModel : public QItemSelectionModel {
 public:
  LineSelectionModel(ResultsModel& model, const bool& restoring)
      : QItemSelectionModel(&model), m_model(model), m_restoring(restoring) {}

  using QItemSelectionModel::select;
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
    if ((command & QItemSelectionModel::Clear) && !m_restoring && !m_resetting) m_model.clearHiddenSelection();
    QItemSelectionModel::select(selection, command);
  }
  void reset() override {
    m_resetting = true;
    QItemSelectionModel::reset();
    m_resetting = false;
  }

 private:
  ResultsModel& m_model;
  const bool& m_restoring;
  bool m_resetting = false;
};

// The vertical scroll bar. During a scan its range grows every event-loop
// turn, which mostly leaves the handle where and as long as it was (at its
// least length, at the top); the bar repaints only when what it shows
// changes: a repaint every turn took several per cent of a scan's time.
class GridScrollBar : public QScrollBar {
 public:
  explicit GridScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

 protected:
  void sliderChange(SliderChange change) override {
    if (change == SliderRangeChange && look() == m_paintedLook) return;
    QScrollBar::sliderChange(change);
  }
  void paintEvent(QPaintEvent* event) override {
    m_paintedLook = look();
    QScrollBar::paintEvent(event);
  }

 private:
  // What the range changes in the picture: the handle, and the arrows
  // greyed at either end or when there is nothing to scroll.
  struct Look {
    QRect handle;
    bool noRange = false;
    bool atMinimum = false;
    bool atMaximum = false;
    bool operator==(const Look&) const = default;
  };
  Look look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            minimum() == maximum(), value() == minimum(), value() == maximum()};
  }

  Look m_paintedLook;
};

}  // namespace

ResultsGrid::ResultsGrid(ResultsModel& model, QWidget* parent) : QTableView(parent), m_model(model) {
  setModel(&m_model);
  setVerticalScrollBar(new GridScrollBar(this));
  // The view's own handlers were connected to the bar just replaced.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &ResultsGrid::verticalScrollbarAction);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ResultsGrid::verticalScrollbarValueChanged);
  QItemSelectionModel* old = selectionModel();
  setSelectionModel(new LineSelectionModel(m_model, m_restoring));
  delete old;
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(true);
  setWordWrap(false);
  setSortingEnabled(false);
  setMouseTracking(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionsClickable(true);
  // No mark until the lines are sorted; then it names the column and the
  // direction of the last sort, whoever started it, until the lines go.
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  setupColumns();

  connect(&m_model, &ResultsModel::linesSorted, this, [this](int column, bool ascending) {
    horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    horizontalHeader()->setSortIndicatorShown(true);
  });
  connect(&m_model, &ResultsModel::linesCleared, this, [this] { horizontalHeader()->setSortIndicatorShown(false); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ResultsGrid::onSelectionChanged);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &ResultsGrid::onCurrentChanged);
  connect(this, &QAbstractItemView::clicked, this, [this] { emit picked(); });
  // A scan appends lines at the end, a few dozen per event-loop turn, mostly
  // far below what the grid shows. The table would lay out and repaint its
  // whole viewport for each batch; here only the scroll bar follows them.
  disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int,int)), this, nullptr);
  connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &ResultsGrid::onRowCountChanged);
  connect(&m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex&, int first) { m_appending = first == m_model.rowCount(); });
  // Connected after the view's own handling of the reset, which has dropped
  // the view's selection by then.
  connect(&m_model, &QAbstractItemModel::modelReset, this, &ResultsGrid::restoreSelection);
}

GridKind ResultsGrid::kind() const { return m_model.kind(); }

void ResultsGrid::setupColumns() {
  // The TLS and page columns come and go with the rows (a scan with the
  // setting on, a report that holds them, its columns settled in a reset)
  // and get their widths as they come; a user's widths stay while they stay.
  auto sizedColumns = std::make_shared<ExtraColumns>();
  const auto sizeTlsColumns = [this, sizedColumns] {
    const ExtraColumns extras = m_model.extraColumns();
    const QFontMetrics metrics = fontMetrics();
    const auto size = [&](int column, const char* sample) {
      setColumnWidth(positionOfColumn(extras, column), metrics.horizontalAdvance(QString::fromLatin1(sample)) + 20);
    };
    if (extras.tls && !sizedColumns->tls)
      for (int column = TlsColumn::Protocol; column < TlsColumn::End; ++column)
        size(column, kTlsWidthSamples[size_t(column - TlsColumn::Protocol)]);
    // The page columns move when the TLS columns come or go before them.
    if (extras.page && (!sizedColumns->page || extras.tls != sizedColumns->tls))
      for (int column = PageColumn::Canonical; column < PageColumn::End; ++column)
        size(column, kPageWidthSamples[size_t(column - PageColumn::Canonical)]);
    *sizedColumns = extras;
  };
  connect(&m_model, &QAbstractItemModel::columnsInserted, this, sizeTlsColumns);
  connect(&m_model, &QAbstractItemModel::columnsRemoved, this, sizeTlsColumns);
  connect(&m_model, &QAbstractItemModel::modelReset, this, sizeTlsColumns);
  const QFontMetrics metrics = fontMetrics();
  for (int column = 0; column < kColumnCount; ++column) {
    setColumnWidth(column, metrics.horizontalAdvance(QString::fromLatin1(kWidthSamples[size_t(column)])) + 20);
    const bool hidden = column == Column::ChainId || (kind() == GridKind::Chain && column == Column::Redirects);
    setColumnHidden(column, hidden);
  }
}

void ResultsGrid::onRowCountChanged(int oldCount, int newCount) {
  // Every line has the same fixed height and none is hidden in the view, so
  // the first new line's place is a product (asking the header for it would
  // recompute every row's position after each insertion).
  const int firstNewTop = oldCount * verticalHeader()->defaultSectionSize() - verticalHeader()->offset();
  const bool belowView = m_appending && newCount > oldCount && firstNewTop >= viewport()->height();
  m_appending = false;
  if (!belowView) {
    QTableView::rowCountChanged(oldCount, newCount);
    return;
  }
  if (m_geometryPending) return;
  m_geometryPending = true;
  QTimer::singleShot(0, this, [this] {
    m_geometryPending = false;
    QScrollBar* bar = verticalScrollBar();
    const int maximum = m_model.rowCount() - bar->pageStep();
    // Lines only appended since the last layout lengthen the range of a bar
    // already shown; anything else in between (a reset, say) asks for the
    // whole computation.
    if (!bar->isVisible() || bar->maximum() == 0 || maximum <= bar->maximum() ||
        verticalScrollMode() != ScrollPerItem) {
      updateGeometries();
      return;
    }
    // A longer range of a bar already shown changes neither the viewport nor
    // which bars show; the scroll area would still lay out its children on
    // hearing of it, which repaints both bars.
    const QSignalBlocker quiet(bar);
    bar->setMaximum(maximum);
  });
}

int ResultsGrid::focusedRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? m_model.rowAt(current.row()) : -1;
}

void ResultsGrid::beginBulkUpdate() { setUpdatesEnabled(false); }

void ResultsGrid::endBulkUpdate() {
  setUpdatesEnabled(true);
  viewport()->update();
}

QString ResultsGrid::hintAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid() || index.column() > kLastHintColumn) return {};
  const QString text = index.data(Qt::DisplayRole).toString();
  return fontMetrics().horizontalAdvance(text) > columnWidth(index.column()) - kHintSlack ? text : QString();
}

bool ResultsGrid::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QString text = hintAt(help->pos());
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
  return true;
}

void ResultsGrid::keyPressEvent(QKeyEvent* event) {
  // The table's own copy takes the current cell's text; here the copy key
  // does what the context menu's "Copy Selected URLs" does.
  if (event->matches(QKeySequence::Copy)) {
    emit copyRequested();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void ResultsGrid::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int modelRow = rowAt(pos.y());
  emit pressedAt(modelRow >= 0 ? m_model.lineAt(modelRow) : -1, columnAt(pos.x()));
  // A right-click opens the context menu over the selection as it is.
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

void ResultsGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QTableView::mouseReleaseEvent(event);
}

void ResultsGrid::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  for (const QItemSelectionRange& range : deselected)
    for (int r = range.top(); r <= range.bottom(); ++r) m_model.setLineSelected(m_model.lineAt(r), false);
  for (const QItemSelectionRange& range : selected)
    for (int r = range.top(); r <= range.bottom(); ++r) m_model.setLineSelected(m_model.lineAt(r), true);
}

void ResultsGrid::onCurrentChanged(const QModelIndex& current) {
  if (m_restoring) return;
  m_focusedRow = current.isValid() ? m_model.rowAt(current.row()) : -1;
  // Moving to a line by keyboard selects it before the focus moves; the
  // focus the view gives itself on focus-in selects nothing and picks nothing.
  if (current.isValid() && selectionModel()->isSelected(current)) emit picked();
}

void ResultsGrid::restoreSelection() {
  if (m_model.lineCount() == 0) {
    m_focusedRow = -1;
    return;
  }
  m_restoring = true;
  QItemSelection selection;
  const int last = model()->columnCount() - 1;
  int first = -1;
  const int rows = m_model.rowCount();
  for (int r = 0; r <= rows; ++r) {
    const bool selected = r < rows && m_model.lineSelected(m_model.lineAt(r));
    if (selected && first < 0) first = r;
    if (!selected && first >= 0) {
      selection.select(m_model.index(first, 0), m_model.index(r - 1, last));
      first = -1;
    }
  }
  if (!selection.isEmpty()) selectionModel()->select(selection, QItemSelectionModel::Select);
  if (m_focusedRow >= 0) {
    const auto& lines = m_model.lines();
    for (int line = 0; line < static_cast<int>(lines.size()); ++line) {
      if (lines[size_t(line)].row != m_focusedRow) continue;
      const int modelRow = m_model.modelRowOf(line);
      if (modelRow >= 0) selectionModel()->setCurrentIndex(m_model.index(modelRow, 0), QItemSelectionModel::NoUpdate);
      break;
    }
  }
  m_restoring = false;
}

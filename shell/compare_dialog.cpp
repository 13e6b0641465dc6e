/*
 * Shows the changes between two scans in a table that can be narrowed by kind, and exports them as
 * CSV. The dialog holds the comparison; the model only refers to it and keeps the indexes of the
 * changes that pass its current mask. Choosing a filter entry gives the model a new mask and makes
 * it rebuild that list. Saving asks the model for the same mask, so the file follows the filter.
 */
#include "shell/compare_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "base/safe_write.h"
#include "shell/user_prompts.h"

namespace {

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

}  // namespace

ComparisonModel::ComparisonModel(const ScanComparison& comparison, QObject* parent)
    : QAbstractTableModel(parent), m_comparison(comparison) {
  // With all bits set, the list starts with each change that has at least one kind.
  setKinds(~0u);
}

// Qt's item models ask for the children of a cell through a valid parent; a table has none, so the
// answer there is 0.
int ComparisonModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_shown.size());
}

int ComparisonModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kComparisonFieldCount;
}

QVariant ComparisonModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(m_shown.size())) return {};
  // A table row is a position in m_shown, not in changes: if m_shown holds 2 and 5, row 1 reads
  // changes[5].
  const OriginChange& change = m_comparison.changes[size_t(m_shown[size_t(index.row())])];
  return Local(comparisonFields(change)[size_t(index.column())]);
}

QVariant ComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kComparisonFieldCount)
    return {};
  return QString::fromUtf8(comparisonFieldCaption(section));
}

// The list may change only between the begin and end calls, which make attached views drop what
// they know of the old rows. A change passes if it shares any bit with the mask: kinds 6 passes
// mask 2 (6 & 2 = 2) but not mask 8 (6 & 8 = 0).
void ComparisonModel::setKinds(unsigned kinds) {
  beginResetModel();
  m_kinds = kinds;
  m_shown.clear();
  for (size_t k = 0; k < m_comparison.changes.size(); ++k)
    if (m_comparison.changes[k].kinds & kinds) m_shown.push_back(int(k));
  endResetModel();
}

// The parameter is moved into m_comparison, so everything below must read the member; the
// parameter no longer holds the data.
CompareDialog::CompareDialog(ScanComparison comparison, const QString& before, UserPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_comparison(std::move(comparison)), m_prompts(prompts) {
  setObjectName(QStringLiteral("CompareDialog"));
  setWindowTitle(QStringLiteral("Compare with %1").arg(QFileInfo(before).fileName()));
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel(
      QStringLiteral("Changes from the report %1 (old) to the results shown (new): %2 URLs before, %3 now.")
          .arg(QFileInfo(before).fileName())
          .arg(m_comparison.before.origins.size())
          .arg(m_comparison.after.origins.size()),
      this);
  caption->setWordWrap(true);
  layout->addWidget(caption);

  auto* filterRow = new QHBoxLayout;
  auto* filterCaption = new QLabel(QStringLiteral("&Show:"), this);
  m_kindFilter = new QComboBox(this);
  m_kindFilter->setObjectName(QStringLiteral("ChangeKindFilter"));
  filterCaption->setBuddy(m_kindFilter);
  // Each entry carries its mask as item data: all bits here, then 1u << k for kind k, so k = 2
  // gives 4. The filter therefore works without relying on the position of an entry.
  m_kindFilter->addItem(QStringLiteral("All changes (%1)").arg(m_comparison.changes.size()), ~0u);
  for (int k = 0; k < kChangeKindCount; ++k)
    m_kindFilter->addItem(QStringLiteral("%1 (%2)")
                              .arg(QString::fromUtf8(changeKindCaption(static_cast<ChangeKind>(k))))
                              .arg(m_comparison.counts[size_t(k)]),
                          1u << k);
  filterRow->addWidget(filterCaption);
  filterRow->addWidget(m_kindFilter);
  filterRow->addStretch(1);
  layout->addLayout(filterRow);

  m_counts = new QLabel(Local(comparisonCountsText(m_comparison)), this);
  m_counts->setObjectName(QStringLiteral("ChangeCounts"));
  m_counts->setWordWrap(true);
  m_counts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_counts);

  m_model = new ComparisonModel(m_comparison, this);
  m_table = new QTableView(this);
  m_table->setObjectName(QStringLiteral("ChangesTable"));
  m_table->setModel(m_model);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setDefaultSectionSize(110);
  m_table->setColumnWidth(0, 320);
  m_table->setColumnWidth(1, 200);
  m_table->setColumnWidth(6, 260);
  m_table->setColumnWidth(7, 260);
  layout->addWidget(m_table, 1);

  auto* buttons = new QDialogButtonBox(this);
  // A button with ActionRole neither accepts nor rejects, so the dialog stays open after a save;
  // Close arrives through the rejected signal.
  m_saveButton = buttons->addButton(QStringLiteral("Save as &CSV..."), QDialogButtonBox::ActionRole);
  m_saveButton->setObjectName(QStringLiteral("SaveChangesCsv"));
  buttons->addButton(QDialogButtonBox::Close);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_saveButton, &QPushButton::clicked, this, &CompareDialog::saveCsv);
  // Connected after the box is filled, because adding the first entry already changes the current
  // index from -1 to 0 and would rebuild the model for nothing.
  connect(m_kindFilter, &QComboBox::currentIndexChanged, this,
          [this](int index) { m_model->setKinds(m_kindFilter->itemData(index).toUInt()); });
  resize(1000, 520);
}

// An empty file name ends the save without a file or a message. Errors from building, staging or
// committing the file are all caught here, since an exception must not leave a slot into Qt's
// event loop.
void CompareDialog::saveCsv() {
  const QString fileName = m_prompts.saveFileName(this, QStringLiteral("CSV file (*.csv)"), QStringLiteral("csv"));
  if (fileName.isEmpty()) return;
  try {
    StagedFiles files;
    files.add(fileName, comparisonCsvPieces(m_comparison, m_model->kinds()));
    files.commit();
  } catch (const std::exception& error) {
    m_prompts.showMessage(this, Local(error.what()));
  }
}

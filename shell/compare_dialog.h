// CompareDialog: what changed per origin URL between a saved report and the
// results the window shows (new, gone, status, final URL, chain length,
// loop), as a table the user narrows to one kind of change, with the counts
// a kind, and saved as the same CSV trelvo-cli --compare writes.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "reports/scan_compare.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class UserPrompts;

// The changes of one comparison as table lines, all or those of one kind.
class ComparisonModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ComparisonModel(const ScanComparison& comparison, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Shows only the changes with one of kinds (bit k: ChangeKind k).
  void setKinds(unsigned kinds);
  unsigned kinds() const { return m_kinds; }

 private:
  const ScanComparison& m_comparison;
  unsigned m_kinds = ~0u;
  std::vector<int> m_shown;  // indexes into m_comparison.changes
};

class CompareDialog : public QDialog {
  Q_OBJECT

 public:
  // before names the report compared with, for the caption. prompts must
  // outlive the dialog.
  CompareDialog(ScanComparison comparison, const QString& before, UserPrompts& prompts, QWidget* parent = nullptr);

  const ScanComparison& comparison() const { return m_comparison; }
  ComparisonModel& model() { return *m_model; }
  QComboBox* kindFilter() const { return m_kindFilter; }
  QTableView* table() const { return m_table; }
  QLabel* countsLabel() const { return m_counts; }
  // "Save as CSV...": the lines shown, as trelvo-cli --compare --csv writes
  // them. A file that cannot be written is told in a message.
  void saveCsv();

 private:
  ScanComparison m_comparison;
  UserPrompts& m_prompts;
  ComparisonModel* m_model = nullptr;
  QComboBox* m_kindFilter = nullptr;
  QTableView* m_table = nullptr;
  QLabel* m_counts = nullptr;
  QPushButton* m_saveButton = nullptr;
};

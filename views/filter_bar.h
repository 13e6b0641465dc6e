// FilterBar: the tool bar's filter controls above the results grid: the
// "Filter by:" choice list, the filter text with its label, the "Filter" and
// "Invert Filter" boxes, and beside them the "Total rows:" / "Filtered rows:"
// counts (countsPanel). It
// holds the filter state of the moment and the remembered text per choice;
// the window applies the filter when the bar asks for it (applyRequested).
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "results/row_filter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class FilterBar : public QWidget {
  Q_OBJECT

 public:
  // filterTexts (the 21 remembered texts) must outlive the bar; the bar
  // writes the current choice's text into it on every ApplyFilter.
  explicit FilterBar(std::vector<std::string>& filterTexts, QWidget* parent = nullptr);

  // The filter-by list's choices: "Don't Filter" and the results grid's
  // captions without "Chain ID", and those of the extra columns the grid
  // shows (extras). The current choice stays when it is still offered under
  // the same caption; otherwise "Don't Filter" is picked.
  void setChoices(const std::vector<std::string>& captions, ExtraColumns extras = {});

  // Picks choice i exactly as a user's pick in the list does (LoadSettings).
  void pickChoice(int choice);
  int choice() const;
  // The filter in force: column, boxes and text.
  const FilterState& state() const { return m_state; }
  // The text box's text as 8-bit text.
  std::string text() const;
  // Stores the box's text as the current choice's remembered text.
  void rememberText();

  // Picks the choice, puts text in the box and ticks "Filter" (not
  // inverted), then asks once for the filter to be applied: a click on a
  // Summary panel bar. A status class, when given, is what the text stands
  // for (FilterState::statusClass) until the user edits the text or picks
  // another choice.
  void showOnly(int choice, const std::string& text, std::optional<StatusClass> statusClass = {});

  // Puts the keyboard focus into the filter text, its text selected, so
  // typing replaces it.
  void focusText();

  // Unticks both boxes and switches the filter off; no line changes.
  void ResetFilter();
  // "Total rows:" and "Filtered rows:"; the counts panel widens for a
  // figure that needs it, so no digit is ever cut.
  void setCounts(int total, int visible);
  // The two counts with their labels, a panel of their own beside the bar:
  // the window places it (a narrow tool bar puts it on a row of its own).
  QWidget* countsPanel() const { return m_counts; }

 signals:
  // The filter changed: the window runs ApplyFilter.
  void applyRequested();
  // A choice was picked (by the user or by pickChoice).
  void choicePicked(int choice);

 private:
  void onChoicePicked(int choice);
  void onTextChanged();
  void onFilterClicked(bool checked);
  void onInvertClicked(bool checked);
  void placeControls();
  void sizeCounts();

  std::vector<std::string>& m_filterTexts;
  ExtraColumns m_extras;  // the extra columns the choices past "Header" name
  FilterState m_state;
  QLabel* m_byLabel;
  QComboBox* m_choices;
  QLabel* m_textLabel;
  QLineEdit* m_text;
  QCheckBox* m_filter;
  QCheckBox* m_invert;
  QWidget* m_counts;
  QLabel* m_totalLabel;
  QLabel* m_visibleLabel;
  QLabel* m_total;
  QLabel* m_visible;
};

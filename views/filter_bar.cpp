#include "views/filter_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

#include "base/cell_text.h"
#include "base/locale_format.h"
#include "base/text_utils.h"
#include "settings/settings.h"

namespace {


QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// A response time is a decimal number of seconds ("2.5" is the remembered
// default), so unlike the size its box keeps the decimal separator.
std::string ResponseText(const std::string& text) {
  std::string kept;
  for (const char c : text)
    if ((c >= '0' && c <= '9') || c == decimalSeparator()) kept += c;
  return kept;
}

}  // namespace

FilterBar::FilterBar(std::vector<std::string>& filterTexts, QWidget* parent)
    : QWidget(parent), m_filterTexts(filterTexts) {
  setObjectName(QStringLiteral("Panel2"));
  m_byLabel = new QLabel(QStringLiteral("Filter by:"), this);
  m_byLabel->setObjectName(QStringLiteral("Label2"));
  m_choices = new QComboBox(this);
  m_choices->setObjectName(QStringLiteral("ComboBox1"));
  m_textLabel = new QLabel(QStringLiteral("Contains:"), this);
  m_textLabel->setObjectName(QStringLiteral("Label1"));
  m_text = new QLineEdit(this);
  m_text->setObjectName(QStringLiteral("Edit1"));
  m_filter = new QCheckBox(QStringLiteral("Filter"), this);
  m_filter->setObjectName(QStringLiteral("CheckBox1"));
  m_invert = new QCheckBox(QStringLiteral("Invert Filter"), this);
  m_invert->setObjectName(QStringLiteral("CheckBox2"));
  m_counts = new QWidget(this);
  m_counts->setObjectName(QStringLiteral("RowCounts"));
  m_totalLabel = new QLabel(QStringLiteral("Total rows:"), m_counts);
  m_totalLabel->setObjectName(QStringLiteral("Label3"));
  m_visibleLabel = new QLabel(QStringLiteral("Filtered rows:"), m_counts);
  m_visibleLabel->setObjectName(QStringLiteral("Label4"));
  m_total = new QLabel(QStringLiteral("0"), m_counts);
  m_total->setObjectName(QStringLiteral("Label5"));
  m_visible = new QLabel(QStringLiteral("0"), m_counts);
  m_visible->setObjectName(QStringLiteral("Label6"));
  QFont bold = m_total->font();
  bold.setBold(true);
  m_total->setFont(bold);
  m_visible->setFont(bold);

  connect(m_choices, &QComboBox::activated, this, &FilterBar::onChoicePicked);
  // Only the user's own edit ends what a Summary bar's text stood for.
  connect(m_text, &QLineEdit::textEdited, this, [this] { m_state.statusClass.reset(); });
  connect(m_text, &QLineEdit::textChanged, this, &FilterBar::onTextChanged);
  connect(m_filter, &QCheckBox::clicked, this, &FilterBar::onFilterClicked);
  connect(m_invert, &QCheckBox::clicked, this, &FilterBar::onInvertClicked);
  placeControls();
}

// The designed positions hold for a small font; with the desktop's font the
// controls keep their order and move right or down only as far as their texts
// need, and the bar grows to fit.
void FilterBar::placeControls() {
  for (QLabel* label : {m_byLabel, m_textLabel, m_totalLabel, m_visibleLabel, m_total, m_visible})
    label->adjustSize();
  m_filter->adjustSize();
  m_invert->adjustSize();
  m_byLabel->move(8, 3);
  m_textLabel->move(162, 3);
  const int boxTop = std::max(19, m_byLabel->geometry().bottom() + 1);
  const int boxHeight = m_text->sizeHint().height();
  m_choices->setGeometry(7, boxTop, 145, std::max(boxHeight, m_choices->sizeHint().height()));
  m_text->setGeometry(162, boxTop, 179, boxHeight);
  m_filter->move(346, 3);
  m_invert->move(346, std::max(25, m_filter->geometry().bottom() + 1));
  const int labelLeft = std::max({435, m_filter->geometry().right() + 8, m_invert->geometry().right() + 8});
  const int height = std::max({49, m_choices->geometry().bottom() + 2, m_invert->geometry().bottom() + 2});
  setFixedSize(labelLeft, height);
  // The counts panel, on its own coordinates: where the bar is followed by
  // it, the labels stand a spacing right of where the design has them.
  m_totalLabel->move(0, 4);
  m_visibleLabel->move(0, std::max(25, m_totalLabel->geometry().bottom() + 2));
  const int countLeft = std::max(80, std::max(m_totalLabel->width(), m_visibleLabel->width()) + 6);
  m_total->move(countLeft, m_totalLabel->y());
  m_visible->move(countLeft, m_visibleLabel->y());
  m_counts->setMinimumHeight(height);
  sizeCounts();
}

// Wide enough for seven digits, as designed, and for whatever figure is
// shown beyond that.
void FilterBar::sizeCounts() {
  const int figures = std::max({fontMetrics().horizontalAdvance(QStringLiteral("0000000")), m_total->width(),
                                m_visible->width()});
  const int width = m_total->x() + figures + 8;
  // The design's 619 for bar and counts together.
  m_counts->setFixedSize(std::max(width, 619 - this->width()), m_counts->minimumHeight());
}

void FilterBar::setChoices(const std::vector<std::string>& captions, ExtraColumns extras) {
  const int kept = m_choices->currentIndex();
  const QString keptCaption = m_choices->currentText();
  m_extras = extras;
  {
    const QSignalBlocker blocker(m_choices);
    m_choices->clear();
    for (const std::string& caption : captions) m_choices->addItem(Local(caption));
    if (kept >= 0 && kept < m_choices->count()) m_choices->setCurrentIndex(kept);
  }
  // The choice in force has gone (an extra column, with the rows that had
  // it) or another column took its place.
  if (kept >= m_choices->count() || (kept >= 0 && m_choices->itemText(kept) != keptCaption)) pickChoice(0);
}

void FilterBar::pickChoice(int choice) {
  m_choices->setCurrentIndex(choice);
  onChoicePicked(m_choices->currentIndex());
}

int FilterBar::choice() const { return m_choices->currentIndex(); }

std::string FilterBar::text() const { return m_text->text().toLocal8Bit().toStdString(); }

void FilterBar::rememberText() {
  const int i = choice();
  if (i >= 0 && i < static_cast<int>(m_filterTexts.size())) m_filterTexts[static_cast<size_t>(i)] = text();
}

void FilterBar::onChoicePicked(int choice) {
  if (choice < 0) return;
  m_state.statusClass.reset();
  m_state.FilterColumn = filterColumnOfChoice(choice, m_extras);
  emit choicePicked(choice);
  m_textLabel->setText(Local(filterLabelCaption(choice, m_extras)));
  m_textLabel->adjustSize();
  // Setting a different text runs the text-change handling (and so the
  // filter) with the new column; the same text leaves every line as it is.
  const std::string remembered =
      choice < static_cast<int>(m_filterTexts.size()) ? m_filterTexts[static_cast<size_t>(choice)] : std::string();
  m_text->setText(Local(remembered));
  if (choice == 0) ResetFilter();
}

void FilterBar::onTextChanged() {
  const std::string typed = text();
  std::string kept = typed;
  if (m_state.FilterColumn == Column::Size) kept = DigitsOnly(typed);
  if (m_state.FilterColumn == Column::Response) kept = ResponseText(typed);
  if (kept != typed) {
    m_text->setText(Local(kept));  // runs this handling again, which then changes nothing
    return;
  }
  m_state.FilterText = typed;
  emit applyRequested();
}

void FilterBar::onFilterClicked(bool checked) {
  m_invert->setChecked(false);
  m_state.FilterInverted = false;
  m_state.FilterOn = checked;
  onTextChanged();
}

void FilterBar::onInvertClicked(bool checked) {
  m_filter->setChecked(false);
  m_state.FilterInverted = checked;
  m_state.FilterOn = checked;
  onTextChanged();
}

void FilterBar::showOnly(int choice, const std::string& text, std::optional<StatusClass> statusClass) {
  {
    const QSignalBlocker blocker(m_text);
    pickChoice(choice);
    m_text->setText(Local(text));
  }
  m_state.statusClass = statusClass;
  m_filter->setChecked(true);
  m_invert->setChecked(false);
  m_state.FilterOn = true;
  m_state.FilterInverted = false;
  onTextChanged();
}

void FilterBar::focusText() {
  m_text->setFocus(Qt::ShortcutFocusReason);
  m_text->selectAll();
}

void FilterBar::ResetFilter() {
  m_filter->setChecked(false);
  m_invert->setChecked(false);
  m_state.FilterOn = false;
  m_state.FilterInverted = false;
}

void FilterBar::setCounts(int total, int visible) {
  m_total->setText(QString::number(total));
  m_visible->setText(QString::number(visible));
  m_total->adjustSize();
  m_visible->adjustSize();
  sizeCounts();
}

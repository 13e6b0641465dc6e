// SummaryPanel: the picture of a scan's results in the Summary dock: origin
// URLs by status class, response times with their median and 95th
// percentile, redirect chain lengths (each a bar chart painted here, with
// counts and percentages), and tables of the ten slowest hosts and the ten
// with most failures, and for rows with TLS facts the hosts whose
// certificates run out within 30 days, for rows with page signals the origin
// URLs whose final page is noindex or canonical elsewhere or whose chain has
// a meta refresh. The window hands it a ScanSummary; a click on a bar is
// passed on as barClicked, for the window to set the filter bar.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "reports/scan_summary.h"

class QLabel;
class QTableWidget;

// The bar charts of the panel; PageSignals only for rows recorded with page
// signals.
enum class SummaryChart { StatusClass, ResponseTime, ChainLength, PageSignals };
// The page signals chart's bars, by index.
enum class PageSignalBar { Noindex, CanonicalElsewhere, MetaRefresh };

// One bar as the panel lays it out: its caption, its figure as shown
// ("12 (34.5%)"), and its place in the chart widget.
struct SummaryBar {
  SummaryChart chart;
  int index;  // the StatusClass, time bin, chain length class or PageSignalBar
  QString caption;
  QString figure;
  int count = 0;
  QRect rect;  // the bar's whole row, caption to figure: where a click counts
};

class SummaryCharts : public QWidget {
  Q_OBJECT

 public:
  explicit SummaryCharts(QWidget* parent = nullptr);
  void setSummary(const ScanSummary& summary);
  const std::vector<SummaryBar>& bars() const { return m_bars; }
  // The chart titles as painted, in order, and the line under the response
  // time's title with the median and 95th percentile (empty without times).
  const std::vector<QString>& titles() const { return m_titles; }
  const QString& timesNote() const { return m_note; }
  // Whether a click on this bar does something: the window decides.
  void setClickable(std::function<bool(SummaryChart, int)> clickable);
  QSize sizeHint() const override;

 signals:
  void barClicked(SummaryChart chart, int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutBars();
  const SummaryBar* barAt(QPoint pos) const;

  ScanSummary m_summary;
  std::vector<SummaryBar> m_bars;
  std::vector<QString> m_titles;
  std::vector<int> m_titleTops;
  QString m_note;  // the response times' median and 95th percentile
  int m_noteTop = 0;
  std::function<bool(SummaryChart, int)> m_clickable;
  int m_height = 0;
};

class SummaryPanel : public QWidget {
  Q_OBJECT

 public:
  explicit SummaryPanel(QWidget* parent = nullptr);
  void setSummary(const ScanSummary& summary);
  SummaryCharts* charts() const { return m_charts; }
  QTableWidget* slowestHosts() const { return m_slowest; }
  QTableWidget* failingHosts() const { return m_failing; }
  // Shown only for rows recorded with their TLS facts.
  QTableWidget* expiringCertificates() const { return m_expiring; }

 private:
  SummaryCharts* m_charts;
  QTableWidget* m_slowest;
  QTableWidget* m_failing;
  QTableWidget* m_expiring;
};

/*
 * Turns a ScanSummary into painted bar charts and host tables. SummaryPanel::setSummary passes the
 * summary to SummaryCharts and fills the tables from the same data. SummaryCharts keeps a copy,
 * from which layoutBars computes bars, titles and the widget's height; painting and mouse handling
 * then read only that stored layout, so it has to be redone whenever the summary or the width
 * changes. Neither class scrolls: both fix their heights to their content and leave scrolling to
 * whatever holds the panel.
 */
#include "views/summary_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kMargin = 8;
constexpr int kGap = 8;

// For text in the system's 8-bit encoding; captions converted with fromUtf8 below are UTF-8, and
// swapping the two can garble non-ASCII letters.
QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// Two decimals below ten, one from there on: 1.234 gives "1.23 s", 12.34 gives "12.3 s".
QString seconds(double value) { return QString::number(value, 'f', value < 10 ? 2 : 1) + QStringLiteral(" s"); }

QString figureText(int count, int of) {
  // Without a total there is no share to give, and the division below would be by zero. Otherwise
  // 12 of 48 becomes "12 (25.0%)".
  if (of <= 0) return QString::number(count);
  return QStringLiteral("%1 (%2%)").arg(count).arg(100.0 * count / of, 0, 'f', 1);
}

QColor statusColor(int statusClass) {
  // Indexed by the StatusClass value, so the order here must follow that enum; a class added
  // without a colour would get an invalid QColor.
  static const QColor colors[kStatusClassCount] = {QColor(0x3c, 0x9a, 0x4a), QColor(0x3a, 0x78, 0xc2),
                                                   QColor(0xe0, 0x8a, 0x1e), QColor(0xc8, 0x32, 0x32),
                                                   QColor(0x7a, 0x2a, 0x2a), QColor(0x8a, 0x5a, 0xb8),
                                                   QColor(0x80, 0x80, 0x80)};
  return colors[std::clamp(statusClass, 0, kStatusClassCount - 1)];
}

QColor barColor(const SummaryBar& bar) {
  switch (bar.chart) {
    case SummaryChart::StatusClass: return statusColor(bar.index);
    case SummaryChart::ResponseTime: return QColor(0x4a, 0x7e, 0xa8);
    case SummaryChart::ChainLength:
      // The last chain length class stands out in the red that statusColor also uses; the others
      // share one colour.
      return bar.index == kChainLengthClassCount - 1 ? QColor(0xc8, 0x32, 0x32) : QColor(0x2e, 0x8b, 0x85);
    case SummaryChart::PageSignals: return QColor(0xb8, 0x6e, 0x1e);
  }
  return Qt::gray;
}

// The most hosts the expiring certificates' table lists; the CSV and the
// filter on "Days left" give them all.
constexpr size_t kMaxExpiringShown = 200;

QTableWidget* makeHostTable(const QString& name, const QStringList& captions, QWidget* parent) {
  auto* table = new QTableWidget(0, int(captions.size()), parent);
  table->setObjectName(name);
  table->setHorizontalHeaderLabels(captions);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The host column takes the width left over by the figure columns, which are as wide as their
  // contents.
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < captions.size(); ++c) table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  // Works together with fillHostTable, which makes the table tall enough for its rows; rows beyond
  // that height would have no scroll bar to reach them.
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return table;
}

// Figure has to be named at the call, as it can't be deduced from a lambda passed for a
// std::function. cells must return its texts in the order of the captions given to makeHostTable.
template <typename Figure>
void fillHostTable(QTableWidget* table, const std::vector<Figure>& hosts,
                   const std::function<QStringList(const Figure&)>& cells) {
  table->setRowCount(int(hosts.size()));
  for (int r = 0; r < int(hosts.size()); ++r) {
    const QStringList texts = cells(hosts[size_t(r)]);
    for (int c = 0; c < texts.size(); ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership of the item and deletes the one it replaces, so refilling
      // doesn't leak.
      table->setItem(r, c, item);
    }
  }
  // The table shows all its lines (at most ten, or the certificates of
  // kMaxExpiringShown hosts), the panel scrolls.
  int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  // An empty table keeps 24 pixels below its header. With a header of 25, a frame of 1 and three
  // rows of 30 the height is 117; with no rows it is 49 rather than 27.
  table->setFixedHeight(std::max(height, table->horizontalHeader()->height() + 24));
}

}  // namespace

SummaryCharts::SummaryCharts(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SummaryCharts"));
  // Without tracking, move events come only while a button is held, and the cursor and tooltip
  // wouldn't follow the mouse.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Lays out the zero counts at once, so that bars() and sizeHint() have values before the first
  // scan.
  setSummary({});
}

void SummaryCharts::setClickable(std::function<bool(SummaryChart, int)> clickable) {
  m_clickable = std::move(clickable);
}

void SummaryCharts::setSummary(const ScanSummary& summary) {
  m_summary = summary;
  layoutBars();
  // A new summary often leaves the height unchanged, so no resize would cause the repaint.
  update();
}

void SummaryCharts::layoutBars() {
  const QFontMetrics metrics = fontMetrics();
  // paintEvent uses the same height + 6 for titles and note; change them together. With a font
  // height of 14 a line is 20: the first title is at 8, the first bar at 28, the next at 48.
  const int line = metrics.height() + 6;
  m_bars.clear();
  m_titles.clear();
  m_titleTops.clear();
  int top = kMargin;
  // section and bar both place their row at top and then move it down, so the order of the calls
  // below is the order on screen.
  const auto section = [&](const QString& title) {
    m_titles.push_back(title);
    m_titleTops.push_back(top);
    top += line;
  };
  const auto bar = [&](SummaryChart chart, int index, const QString& caption, int count, int of) {
    // The row is 2 pixels shorter than the line, which leaves a thin gap between bars where barAt
    // finds nothing.
    m_bars.push_back({chart, index, caption, figureText(count, of), count, QRect(kMargin, top, width() - 2 * kMargin, line - 2)});
    top += line;
  };
  const ScanSummary& s = m_summary;
  section(QStringLiteral("Origin URLs by status (%1)").arg(s.urls));
  for (int k = 0; k < kStatusClassCount; ++k)
    bar(SummaryChart::StatusClass, k, QString::fromUtf8(statusClassCaption(static_cast<StatusClass>(k))),
        s.byClass[size_t(k)], s.urls);
  top += kGap;
  section(QStringLiteral("Response time"));
  // The median and 95th percentile on a line of their own under the title.
  m_note = s.timedUrls ? QStringLiteral("median %1 \u00b7 95th percentile %2")
                             .arg(seconds(s.medianSeconds), seconds(s.p95Seconds))
                       : QString();
  // The line is reserved only if there is a note; otherwise the bars follow the title directly.
  // Shares in this chart are of timedUrls, not of all urls.
  m_noteTop = top;
  if (!m_note.isEmpty()) top += line;
  for (int k = 0; k < kTimeBinCount; ++k)
    bar(SummaryChart::ResponseTime, k, Local(timeBinCaption(k)), s.timeBins[size_t(k)], s.timedUrls);
  top += kGap;
  section(QStringLiteral("Redirect chain length"));
  for (int k = 0; k < kChainLengthClassCount; ++k)
    bar(SummaryChart::ChainLength, k, QString::fromUtf8(chainLengthCaption(k)), s.chainLengths[size_t(k)], s.urls);
  // Counted by each chain's final page; meta refresh by the chains that
  // have such a hop anywhere.
  if (s.pageSignals) {
    top += kGap;
    section(QStringLiteral("Page signals"));
    bar(SummaryChart::PageSignals, int(PageSignalBar::Noindex), QStringLiteral("noindex"), s.page.noindex, s.urls);
    bar(SummaryChart::PageSignals, int(PageSignalBar::CanonicalElsewhere), QStringLiteral("canonical elsewhere"),
        s.page.canonicalElsewhere, s.urls);
    bar(SummaryChart::PageSignals, int(PageSignalBar::MetaRefresh), QStringLiteral("meta refresh"),
        s.page.metaRefresh, s.urls);
  }
  m_height = top + kMargin;
  // A changed height can bring a resizeEvent and so a second call of layoutBars. It ends there:
  // the height depends on the font and the summary, not on the width, so the second pass finds it
  // already set.
  if (height() != m_height) setFixedHeight(m_height);
}

QSize SummaryCharts::sizeHint() const { return {380, m_height}; }

void SummaryCharts::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The bars' rectangles hold the widget's width, so they must be rebuilt for both painting and
  // hit testing.
  layoutBars();
}

void SummaryCharts::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const QFontMetrics metrics = fontMetrics();
  int captionWidth = 0;
  // The widest caption of all charts sets the column, so bars start at the same x throughout; the
  // figures' width is found likewise.
  for (const SummaryBar& bar : m_bars) captionWidth = std::max(captionWidth, metrics.horizontalAdvance(bar.caption));
  captionWidth += kGap;
  int figureWidth = 0;
  for (const SummaryBar& bar : m_bars) figureWidth = std::max(figureWidth, metrics.horizontalAdvance(bar.figure));
  figureWidth += kGap;

  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(palette().text().color());
  for (size_t k = 0; k < m_titles.size(); ++k)
    painter.drawText(QRect(kMargin, m_titleTops[k], width() - 2 * kMargin, metrics.height() + 6),
                     Qt::AlignLeft | Qt::AlignVCenter, m_titles[k]);
  painter.setFont(font());
  if (!m_note.isEmpty())
    painter.drawText(QRect(kMargin, m_noteTop, width() - 2 * kMargin, metrics.height() + 6),
                     Qt::AlignLeft | Qt::AlignVCenter, m_note);

  // Each chart's bars are scaled to its own largest count.
  int largest[4] = {0, 0, 0, 0};
  for (const SummaryBar& bar : m_bars) {
    // Indexed by the SummaryChart value: largest has one slot for each of its four charts and must
    // grow with the enum.
    int& most = largest[int(bar.chart)];
    most = std::max(most, bar.count);
  }
  for (const SummaryBar& bar : m_bars) {
    const QRect row = bar.rect;
    painter.setPen(palette().text().color());
    painter.drawText(QRect(row.left(), row.top(), captionWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     bar.caption);
    // What the caption and figure columns leave for the bar, at least 40 pixels in a narrow
    // widget: a row of 364 with columns of 120 and 80 leaves 164.
    const int room = std::max(40, row.width() - captionWidth - figureWidth);
    const int most = largest[int(bar.chart)];
    // With room 164 and a largest count of 20, a count of 5 gives 41 pixels. A small count that
    // would round to nothing still gets 2, and zero gets none. The product is taken in double
    // because room times a large count can overflow int.
    const int length = most > 0 ? std::max(bar.count > 0 ? 2 : 0, int(double(room) * bar.count / most)) : 0;
    const QRect filled(row.left() + captionWidth, row.top() + 2, length, row.height() - 4);
    painter.fillRect(filled, barColor(bar));
    // The figure follows the end of its bar. The gap included in figureWidth absorbs this offset,
    // so the longest bar's figure still fits in the row.
    painter.drawText(QRect(filled.right() + 6, row.top(), figureWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     bar.figure);
  }
}

// The pointer is into m_bars and is valid only until the next layoutBars.
const SummaryBar* SummaryCharts::barAt(QPoint pos) const {
  for (const SummaryBar& bar : m_bars)
    if (bar.rect.contains(pos)) return &bar;
  return nullptr;
}

void SummaryCharts::mouseMoveEvent(QMouseEvent* event) {
  const SummaryBar* bar = barAt(event->position().toPoint());
  // An unset m_clickable is tested first, since calling an empty std::function throws; without it
  // no bar shows as clickable.
  const bool clickable = bar && m_clickable && m_clickable(bar->chart, bar->index);
  setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setToolTip(clickable ? QStringLiteral("Click to show these lines") : QString());
}

void SummaryCharts::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The place of release decides, not that of the press. m_clickable isn't asked here, so a
  // receiver gets clicks on every bar. Chart and index go by value, as a slot that sets a new
  // summary rebuilds m_bars.
  if (const SummaryBar* bar = barAt(event->position().toPoint())) emit barClicked(bar->chart, bar->index);
}

SummaryPanel::SummaryPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SummaryPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_charts = new SummaryCharts(this);
  m_slowest = makeHostTable(QStringLiteral("SlowestHosts"),
                            {QStringLiteral("Slowest hosts"), QStringLiteral("Mean time"), QStringLiteral("URLs")}, this);
  m_failing = makeHostTable(QStringLiteral("FailingHosts"),
                            {QStringLiteral("Hosts with most failures"), QStringLiteral("Failures"), QStringLiteral("URLs")},
                            this);
  // Room for a caption, a bar of some length and its figure.
  setMinimumWidth(360);
  layout->addWidget(m_charts);
  layout->addWidget(m_slowest);
  layout->addWidget(m_failing);
  m_expiring = makeHostTable(QStringLiteral("ExpiringCertificates"),
                             {QStringLiteral("Certificates expiring within %1 days").arg(kExpiringWithinDays),
                              QStringLiteral("Expires (UTC)"), QStringLiteral("Days left")},
                             this);
  layout->addWidget(m_expiring);
  // Takes up spare height, so that charts and tables stay together at the top.
  layout->addStretch(1);
  // Must come after all tables are made, as it fills each of them; it also sets whether the
  // certificates' table shows before there is a scan.
  setSummary({});
}

void SummaryPanel::setSummary(const ScanSummary& summary) {
  m_charts->setSummary(summary);
  fillHostTable<HostFigure>(m_slowest, summary.slowestHosts, [](const HostFigure& host) {
    return QStringList{Local(host.host), seconds(host.meanSeconds), QString::number(host.urls)};
  });
  fillHostTable<HostFigure>(m_failing, summary.failingHosts, [](const HostFigure& host) {
    return QStringList{Local(host.host), QString::number(host.failures), QString::number(host.urls)};
  });
  // Only for rows recorded with their TLS facts.
  m_expiring->setVisible(summary.tlsFacts);
  // Copies the first entries in the summary's own order, which thus decides which hosts appear.
  // The min keeps the end iterator within the vector: 350 certificates give 200 lines, 12 give 12.
  std::vector<ExpiringCertificate> shown(
      summary.expiringCertificates.begin(),
      summary.expiringCertificates.begin() +
          static_cast<std::ptrdiff_t>(std::min(summary.expiringCertificates.size(), kMaxExpiringShown)));
  fillHostTable<ExpiringCertificate>(m_expiring, shown, [](const ExpiringCertificate& certificate) {
    return QStringList{Local(certificate.host), QString::fromStdString(formatNotAfter(certificate.notAfterUnix)),
                       QString::number(certificate.daysLeft)};
  });
}

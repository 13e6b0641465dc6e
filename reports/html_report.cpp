/*
 * Turns result rows into one self-contained HTML page: charts and TLS tables as finished markup,
 * and the lines as a JSON block that the page's own script filters, sorts and draws. A writer
 * hands the page out in pieces, first the head, then the rows, then the chains and the closing
 * part. That order is fixed, because the head opens the JSON that the last piece closes, and
 * writing the rows collects the chains to be listed. Texts taken from the rows are escaped for
 * HTML or for JSON on the way out.
 */
#include "reports/html_report.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "base/cell_text.h"
#include "base/redirects_text.h"
#include "base/text_utils.h"
#include "reports/scan_summary.h"

namespace {

// Lines a piece of the file holds: pieces of a few hundred kilobytes keep the
// memory small without a write call per row.
constexpr size_t kLinesPerPiece = 1000;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Calls ascii(c) for every ASCII character, other(sequence, codePoint) for
// every other valid character and other(kReplacement, 0xFFFD) for every byte
// that starts no valid sequence.
template <typename Ascii, typename Other>
void forEachCharacter(std::string_view text, const Ascii& ascii, const Other& other) {
  while (!text.empty()) {
    char32_t codePoint = 0;
    // A length of 0 marks a byte that starts no valid sequence. The loop then moves on by one
    // byte, so it ends on any input. For 'a', byte 0xFF and a two-byte 'é' the calls are
    // ascii('a'), other with U+FFFD, and other with the two bytes.
    const size_t length = utf8SequenceLength(text, codePoint);
    if (length == 1) {
      ascii(text[0]);
    } else if (length == 0) {
      other(kReplacement, 0xFFFD);
    } else {
      other(text.substr(0, length), codePoint);
    }
    text.remove_prefix(length ? length : 1);
  }
}

void appendHex4(std::string& out, unsigned value) {
  static const char digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(value >> shift) & 0xF]);
}

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  appendJsonText(out, text);
  out.push_back('"');
}

// A number for the page's JSON and SVG, with a point whatever the locale.
std::string number(double value, int decimals) {
  // JSON has no form for NaN or infinity, and a single such token would make JSON.parse reject the
  // data of the whole page.
  if (!std::isfinite(value)) value = 0;
  // Wide enough for the largest double in fixed form (309 digits) with its
  // decimals; a conversion that still fails gives 0, never stray bytes.
  char text[400];
  // A sign, 309 digits and a point leave 89 places for decimals in the buffer; the callers here
  // ask for 3 at most. With 2 decimals, 1.2345 becomes "1.23".
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  // to_chars writes no terminating zero, so the end has to come from result.ptr.
  return std::string(text, result.ptr);
}

// The first maxCharacters characters of text, cut at a character boundary.
std::string_view shortened(std::string_view text, size_t maxCharacters) {
  // Counts characters but moves in bytes, with a byte that starts no valid sequence counting as
  // one character. For "añb" and a maximum of 2, the position goes 0, 1, 3 and the result is "añ".
  // It is a view into text and must not outlive it.
  size_t at = 0;
  for (size_t count = 0; at < text.size() && count < maxCharacters; ++count) {
    char32_t codePoint = 0;
    at += std::max<size_t>(utf8SequenceLength(text.substr(at), codePoint), 1);
  }
  return text.substr(0, at);
}

// How wide a chart text is drawn, in pixels, erring on the wide side: the
// page's 11 px sans-serif font (DejaVu Sans where nothing else is set, the
// widest of the common ones) plus a tenth. The chart is made that wide, so
// no text is cut off whatever the figure or the host name.
double textWidth(std::string_view text) {
  double width = 0;
  forEachCharacter(
      text,
      [&](char c) {
        // The narrow and wide lists have to be tested before the a-z range, which contains f and m
        // too. For "12 of 40" the parts are 14.4, 4.5, 7.2, 4.5, 4.5 and 14.4, together 49.5, and
        // the added tenth makes 54.45.
        if (std::string_view(" .,:;!|'`()[]ijlrtfI-").find(c) != std::string_view::npos)
          width += 4.5;
        else if (std::string_view("mwMW@%&").find(c) != std::string_view::npos)
          width += 11;
        else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
          width += 7.2;
        else
          width += 9.5;
      },
      [&](std::string_view, char32_t) { width += 11; });
  return width * 1.1;
}

// One horizontal bar chart as inline SVG: a label, a bar scaled to the
// largest value, and the value's text.
struct Bar {
  std::string label;
  // Sets only the length of the bar. The figure shown is valueText, which may say more, such as "3
  // of 12" for a value of 3.
  double value = 0;
  std::string valueText;
};

// Works in two passes, because the svg element states its width before its contents: the first
// cuts the labels and measures, the second draws. An empty list gives the word None instead of a
// drawing, and a note is written in either case.
void appendBarChart(std::string& out, const std::string& title, const std::vector<Bar>& bars,
                    const std::string& note = {}) {
  constexpr int kMinLabelWidth = 150, kBarWidth = 150, kRowHeight = 18, kGap = 4, kLabelGap = 6;
  out += "<figure class=\"chart\"><figcaption>";
  appendHtmlText(out, title);
  out += "</figcaption>";
  if (bars.empty()) {
    out += "<p class=\"none\">None</p>";
  } else {
    double largest = 0;
    for (const Bar& bar : bars) largest = std::max(largest, bar.value);
    // The labels shown (long host names end in an ellipsis) and the width
    // the longest of them takes; then the width the bar and its figure take.
    std::vector<std::string> labels;
    double labelWidth = kMinLabelWidth;
    for (const Bar& bar : bars) {
      // The view is copied into a string so that the ellipsis can be added. It is always a prefix
      // of the full label, so a smaller byte size means that something was cut off.
      std::string label(shortened(bar.label, 22));
      if (label.size() < bar.label.size()) label += "\xE2\x80\xA6";  // an ellipsis
      // Labels are right-aligned to end kLabelGap before the bar, which leaves the extra 2 pixels
      // free at their left edge.
      labelWidth = std::max(labelWidth, std::ceil(textWidth(label)) + kLabelGap + 2);
      labels.push_back(std::move(label));
    }
    const auto barWidth = [&](const Bar& bar) {
      // The check on largest avoids dividing by zero when all values are 0. Otherwise a value of
      // 30 beside a largest of 120 gets a quarter of 150, which is 37.5 pixels.
      return largest > 0 && bar.value > 0 ? bar.value / largest * kBarWidth : 0.0;
    };
    double width = labelWidth + kBarWidth;
    // Each bar has to be looked at, since a short bar with a long figure can reach further than
    // the longest bar. With a label width of 150, a full bar and the figure "5", the sum is 150 +
    // 150 + 4 + 7.92 + 2 = 313.92, rounded up to 314.
    for (const Bar& bar : bars) width = std::max(width, labelWidth + barWidth(bar) + kGap + textWidth(bar.valueText) + 2);
    const std::string widthText = std::to_string(static_cast<int>(std::ceil(width)));
    const int height = static_cast<int>(bars.size()) * kRowHeight;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + widthText + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + widthText + " " + std::to_string(height) + "\">";
    for (size_t k = 0; k < bars.size(); ++k) {
      const Bar& bar = bars[k];
      const int y = static_cast<int>(k) * kRowHeight;
      // This is the width of one bar and hides the chart's width of the same name, which is
      // already written into the svg tag.
      const double width = barWidth(bar);
      out += "<g><title>";
      // The title element, shown as a tooltip, holds the full label, so a host name that was cut
      // in the chart can still be read.
      appendHtmlText(out, bar.label);
      out += ": ";
      appendHtmlText(out, bar.valueText);
      out += "</title><text x=\"" + number(labelWidth - kLabelGap, 0) + "\" y=\"" + std::to_string(y + 13) +
             "\" text-anchor=\"end\">";
      appendHtmlText(out, labels[k]);
      // The bar starts 2 pixels below the top of its row and is 14 high, which leaves 2 pixels
      // free below it in a row of 18.
      out += "</text><rect x=\"" + number(labelWidth, 0) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
             number(width, 1) + "\" height=\"" + std::to_string(kRowHeight - 4) + "\"/><text x=\"" +
             number(labelWidth + width + kGap, 1) + "\" y=\"" + std::to_string(y + 13) + "\">";
      appendHtmlText(out, bar.valueText);
      out += "</text></g>";
    }
    out += "</svg>";
  }
  if (!note.empty()) {
    out += "<p class=\"note\">";
    appendHtmlText(out, note);
    out += "</p>";
  }
  out += "</figure>\n";
}

void appendCharts(std::string& out, const ScanSummary& summary) {
  // Leaves the label empty; the callers set it right after. The bar list is cleared and filled
  // again for each chart, which works because appendBarChart writes everything out before it
  // returns.
  const auto count = [](int value) { return Bar{{}, double(value), std::to_string(value)}; };
  std::vector<Bar> bars;
  for (int k = 0; k < kStatusClassCount; ++k) {
    // The counts are indexed by the numeric value of StatusClass, so the caption of index k has to
    // come from the same value.
    bars.push_back(count(summary.byClass[k]));
    bars.back().label = statusClassCaption(static_cast<StatusClass>(k));
  }
  appendBarChart(out, "Origin URLs by status", bars);

  bars.clear();
  for (int k = 0; k < kTimeBinCount; ++k) {
    bars.push_back(count(summary.timeBins[k]));
    bars.back().label = timeBinCaption(k);
  }
  appendBarChart(out, "Response times", bars,
                 "Median " + number(summary.medianSeconds, 2) + " s, 95th percentile " +
                     number(summary.p95Seconds, 2) + " s, of " + std::to_string(summary.timedUrls) +
                     " answered URLs");

  bars.clear();
  for (int k = 0; k < kChainLengthClassCount; ++k) {
    bars.push_back(count(summary.chainLengths[k]));
    bars.back().label = chainLengthCaption(k);
  }
  appendBarChart(out, "Redirects per origin URL", bars);

  bars.clear();
  for (const HostFigure& host : summary.slowestHosts)
    bars.push_back({host.host, host.meanSeconds, number(host.meanSeconds, 2) + " s"});
  appendBarChart(out, "Slowest hosts (mean response time)", bars);

  bars.clear();
  // The bars are scaled by the number of failures, not by the share. A host with 5 of 100 gets a
  // longer bar than one with 4 of 4.
  for (const HostFigure& host : summary.failingHosts)
    bars.push_back({host.host, double(host.failures),
                    std::to_string(host.failures) + " of " + std::to_string(host.urls)});
  appendBarChart(out, "Hosts with most failures", bars);

  // By each chain's final page; meta refresh by the chains with such a hop.
  if (summary.pageSignals) {
    bars = {count(summary.page.noindex), count(summary.page.canonicalElsewhere), count(summary.page.metaRefresh)};
    bars[0].label = "noindex";
    bars[1].label = "canonical elsewhere";
    bars[2].label = "meta refresh";
    appendBarChart(out, "Page signals (origin URLs)", bars);
  }
}

// The class names and ids here are shared with the markup and the script below. The chart font
// size of 11px is the one textWidth estimates for, so a change there needs new widths. The fixed
// table layout takes the column widths from the colgroup and not from the contents.
const char* const kStyle = R"(<style>
body{font:14px/1.4 system-ui,sans-serif;margin:16px;color:#222;background:#fff}
h1{font-size:20px;margin:0 0 4px}
.meta{margin:2px 0;color:#444}
#summary{display:flex;flex-wrap:wrap;gap:10px 24px;margin:12px 0}
.chart{margin:0}
.chart figcaption{font-weight:600;margin-bottom:4px}
.chart svg{overflow:visible}
.chart svg text{font-size:11px;fill:#222}
.chart rect{fill:#3b78c2}
.chart .note,.chart .none{margin:4px 0;color:#555;font-size:12px;overflow-wrap:anywhere}
#controls{display:flex;flex-wrap:wrap;gap:10px;align-items:center;margin:8px 0}
#filter{width:24em;padding:3px 6px}
table{border-collapse:collapse;width:100%;table-layout:fixed}
th,td{border-bottom:1px solid #ddd;padding:3px 6px;text-align:left;overflow:hidden;text-overflow:ellipsis;white-space:nowrap;vertical-align:top}
th{background:#f1f3f6;cursor:pointer;user-select:none;position:sticky;top:0}
th[aria-sort=ascending]::after{content:" \25B2"}
th[aria-sort=descending]::after{content:" \25BC"}
th.num,td.num{text-align:right}
tr.line{cursor:pointer}
tr.line:hover{background:#f7f9fc}
tr.line.open{background:#eaf1fb}
td.detail{white-space:normal;background:#fafbfc;padding:6px 12px}
.hop{margin:0 0 8px}
.hop-title{font-weight:600;word-break:break-all}
.signals{margin:2px 0 0;word-break:break-all;color:#444}
.hop pre{margin:2px 0 0;padding:4px 6px;background:#fff;border:1px solid #ddd;white-space:pre-wrap;word-break:break-all;font-size:12px}
</style>
)";

// The page's script: reads the JSON block, then filters, sorts and draws one
// page of lines at a time. Every text goes in through textContent.
const char* const kScript = R"JS(<script>
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var rows = data.rows, chains = data.chains;
  // Row records: url, status, reason, type, size, seconds, final URL,
  // redirects text, header, chain index or -1. Hop records: url, status,
  // reason, type, size, seconds, next URL, header. With page signals both
  // go on with canonical, robots, title and redirect type.
  var columns = [
    {field: 0, numeric: false}, {field: 1, numeric: true}, {field: 2, numeric: false},
    {field: 3, numeric: false}, {field: 4, numeric: true}, {field: 5, numeric: true},
    {field: 6, numeric: false}, {field: 7, numeric: true}
  ];
  var pageFields = ['Canonical', 'Robots', 'Title', 'Redirect type'];
  if (data.page)
    for (var p = 0; p < pageFields.length; ++p) columns.push({field: 10 + p, numeric: false});
  var pageSize = 100;
  var shown = [], page = 0, sortColumn = -1, ascending = true, filterText = '', haystacks = null;
  var expanded = new Set();
  var body = document.getElementById('rows');
  var filter = document.getElementById('filter');

  function redirectCount(text) { var n = parseInt(text, 10); return isNaN(n) ? 0 : n; }
  function sizeText(size) { return size < 0 ? '' : String(size); }
  function cellText(record, column) {
    switch (column) {
      case 1: return String(record[1]);
      case 4: return sizeText(record[4]);
      case 5: return record[5].toFixed(2);
      case 7: return record[7].trim();
      default: return record[columns[column].field];
    }
  }
  function sortKey(record, column) { return column === 7 ? redirectCount(record[7]) : record[columns[column].field]; }

  function haystack(index) {
    if (!haystacks) haystacks = new Array(rows.length);
    var text = haystacks[index];
    if (text === undefined) {
      var record = rows[index], parts = [];
      for (var c = 0; c < columns.length; ++c) parts.push(cellText(record, c));
      text = haystacks[index] = parts.join('\n').toLowerCase();
    }
    return text;
  }

  function update() {
    var wanted = filterText.toLowerCase();
    shown = [];
    for (var i = 0; i < rows.length; ++i)
      if (!wanted || haystack(i).indexOf(wanted) >= 0) shown.push(i);
    if (sortColumn >= 0) {
      var column = sortColumn, sign = ascending ? 1 : -1;
      var keys = new Array(rows.length);
      for (var k = 0; k < shown.length; ++k) keys[shown[k]] = sortKey(rows[shown[k]], column);
      shown.sort(function (a, b) {
        var x = keys[a], y = keys[b];
        if (x < y) return -sign;
        if (x > y) return sign;
        return a - b;
      });
    }
    page = 0;
    draw();
  }

  // A hop record, or a line's own record when its URL did not redirect.
  function hopBlock(record, number, isHop) {
    var block = document.createElement('div');
    block.className = 'hop';
    var title = document.createElement('div');
    title.className = 'hop-title';
    var text = number + '. ' + record[1] + ' ' + record[2] + '  ' + record[0];
    if (isHop && record[6]) text += '  \u2192 ' + record[6];
    text += '  (' + record[5].toFixed(2) + ' s)';
    title.textContent = text;
    var header = document.createElement('pre');
    header.className = 'header';
    header.textContent = isHop ? record[7] : record[8];
    block.appendChild(title);
    if (data.page) {
      var first = isHop ? 8 : 10, said = [];
      for (var f = 0; f < pageFields.length; ++f)
        if (record[first + f]) said.push(pageFields[f] + ': ' + record[first + f]);
      if (said.length) {
        var signals = document.createElement('div');
        signals.className = 'signals';
        signals.textContent = said.join('  \u00b7  ');
        block.appendChild(signals);
      }
    }
    block.appendChild(header);
    return block;
  }

  function detailRow(index) {
    var record = rows[index];
    var row = document.createElement('tr');
    row.className = 'detail';
    var cell = document.createElement('td');
    cell.className = 'detail';
    cell.colSpan = columns.length;
    if (record[9] >= 0) {
      var hops = chains[record[9]];
      for (var h = 0; h < hops.length; ++h) cell.appendChild(hopBlock(hops[h], h + 1, true));
    } else {
      cell.appendChild(hopBlock(record, 1, false));
    }
    row.appendChild(cell);
    return row;
  }

  function draw() {
    var pages = Math.max(1, Math.ceil(shown.length / pageSize));
    page = Math.min(Math.max(page, 0), pages - 1);
    var first = page * pageSize, last = Math.min(shown.length, first + pageSize);
    var fragment = document.createDocumentFragment();
    for (var k = first; k < last; ++k) {
      var index = shown[k], record = rows[index];
      var line = document.createElement('tr');
      line.className = expanded.has(index) ? 'line open' : 'line';
      line.dataset.index = index;
      for (var c = 0; c < columns.length; ++c) {
        var cell = document.createElement('td');
        var text = cellText(record, c);
        cell.textContent = text;
        cell.title = text;
        if (columns[c].numeric) cell.className = 'num';
        line.appendChild(cell);
      }
      fragment.appendChild(line);
      if (expanded.has(index)) fragment.appendChild(detailRow(index));
    }
    body.textContent = '';
    body.appendChild(fragment);
    document.getElementById('shown-count').textContent = shown.length.toLocaleString('en-US');
    document.getElementById('page-text').textContent =
        shown.length ? 'Lines ' + (first + 1) + '\u2013' + last + ', page ' + (page + 1) + ' of ' + pages : 'No lines';
    document.getElementById('previous').disabled = page === 0;
    document.getElementById('next').disabled = page >= pages - 1;
  }

  body.addEventListener('click', function (event) {
    var line = event.target.closest('tr.line');
    if (!line || window.getSelection().toString()) return;
    var index = Number(line.dataset.index);
    if (expanded.has(index)) expanded.delete(index); else expanded.add(index);
    draw();
  });
  var heads = document.querySelectorAll('#results thead th');
  heads.forEach(function (head, column) {
    head.addEventListener('click', function () {
      ascending = sortColumn === column ? !ascending : true;
      sortColumn = column;
      heads.forEach(function (other) { other.removeAttribute('aria-sort'); });
      head.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
      update();
    });
  });
  var pending = 0;
  filter.addEventListener('input', function () {
    // Filtering 100,000 lines takes a moment: wait for a pause in typing,
    // unless the list is short.
    clearTimeout(pending);
    var apply = function () { filterText = filter.value; update(); };
    if (rows.length < 20000) apply(); else pending = setTimeout(apply, 150);
  });
  document.getElementById('previous').addEventListener('click', function () { --page; draw(); });
  document.getElementById('next').addEventListener('click', function () { ++page; draw(); });
  document.getElementById('total-count').textContent = rows.length.toLocaleString('en-US');
  filterText = filter.value;
  update();
})();
</script>
)JS";

// Whether a redirects text ("0", "2 ", "3  Loop") counts a redirect; a text
// without digits counts none rather than failing the whole page.
bool redirected(std::string_view redirects) { return leadingRedirectCount(redirects) > 0; }

// The state of a page being written piece by piece.
class PageWriter {
 public:
  // The lines, rows and info are kept as references, so the caller has to keep them alive and
  // unchanged until the last piece is written. Only the progress function is held by value.
  PageWriter(const std::vector<GridLine>& lines, const ResultRows& rows, const HtmlReportInfo& info,
             std::function<void(const std::string&)> progress)
      : m_lines(lines), m_rows(rows), m_info(info), m_progress(std::move(progress)) {}

  // Appends one piece and returns whether another follows. The last piece comes together with
  // false, so a caller has to use the piece before it looks at the result. 2500 lines take five
  // calls: head, three pieces of rows, and the end. The caller must stop at false, because the
  // stage stays at Chains and a further call would append the ending again.
  bool next(std::string& piece) {
    switch (m_stage) {
      case Stage::Head:
        writeHead(piece);
        m_stage = Stage::Rows;
        return true;
      case Stage::Rows:
        writeRows(piece);
        // With no lines at all this stage still runs once, adds nothing and moves on, so an empty
        // report gets its complete frame.
        if (m_nextLine >= m_lines.size()) m_stage = Stage::Chains;
        return true;
      case Stage::Chains:
        writeChainsAndTail(piece);
        return false;
    }
    return false;
  }

 private:
  enum class Stage { Head, Rows, Chains };

  void writeHead(std::string& out) {
    // The charset stands at the top of the head because browsers look for it only within the first
    // 1024 bytes. The long style block would push it out of that range.
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           // Nothing may load from elsewhere, whatever a text holds.
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
           "<title>Trelvo report</title>\n";
    out += kStyle;
    out += "</head>\n<body>\n<h1>Trelvo report</h1>\n<p class=\"meta\" id=\"settings\">";
    appendHtmlText(out, m_info.settingsSummary);
    out += "</p>\n<p class=\"meta\" id=\"date\">Saved ";
    appendHtmlText(out, m_info.date);
    out += "</p>\n<section id=\"summary\">\n";
    // The summary needs the whole list, so the figures are worked out here, before the first row
    // is written.
    const ScanSummary summary = summarize(m_lines, m_rows);
    appendCharts(out, summary);
    out += "</section>\n";
    if (summary.tlsFacts) appendTlsSection(out, summary);
    // The zeros are placeholders until the script has run. It finds these elements by id, so an id
    // changed here has to change in kScript too, or the lookup gives null and the script stops.
    out += ""
           "<div id=\"controls\"><input id=\"filter\" type=\"search\" placeholder=\"Filter by text\" "
           "aria-label=\"Filter by text\"> <span><span id=\"shown-count\">0</span> of "
           "<span id=\"total-count\">0</span> URLs</span> "
           "<button id=\"previous\" type=\"button\">Previous</button> <span id=\"page-text\"></span> "
           "<button id=\"next\" type=\"button\">Next</button></div>\n"
           "<table id=\"results\">";
    // There is one col per table column, eight here and twelve with page signals, and in both
    // lists the widths add up to 100 percent. A new column needs an entry in each.
    if (!m_rows.pageSignalsTaken()) {
      out += "<colgroup><col style=\"width:25%\"><col style=\"width:10%\">"
             "<col style=\"width:11%\"><col style=\"width:9%\"><col style=\"width:6%\"><col style=\"width:8%\">"
             "<col style=\"width:23%\"><col style=\"width:8%\"></colgroup>\n";
    } else {
      // Room for the page columns: the URLs give some of theirs.
      out += "<colgroup><col style=\"width:16%\"><col style=\"width:6%\">"
             "<col style=\"width:7%\"><col style=\"width:7%\"><col style=\"width:5%\"><col style=\"width:6%\">"
             "<col style=\"width:14%\"><col style=\"width:6%\"><col style=\"width:12%\"><col style=\"width:7%\">"
             "<col style=\"width:8%\"><col style=\"width:6%\"></colgroup>\n";
    }
    // The script takes a clicked heading's position as its column number, so the headings must
    // keep the order of the columns array in kScript.
    out += "<thead><tr>"
           "<th>URL</th><th class=\"num\">Status Code</th><th>Reason</th><th>Type</th><th class=\"num\">Size</th>"
           "<th class=\"num\">Response</th><th>Final URL</th><th class=\"num\">Redirects</th>";
    if (m_rows.pageSignalsTaken())
      for (const char* caption : kPageColumnCaptions) out += std::string("<th>") + caption + "</th>";
    // The type application/json keeps the browser from running the block as a script. The text
    // stops inside the rows array; the records follow in later pieces and the last piece closes
    // it.
    out += "</tr></thead>\n"
           "<tbody id=\"rows\"></tbody></table>\n"
           "<noscript><p>The table needs JavaScript; the rows are in this file as JSON.</p></noscript>\n"
           "<script type=\"application/json\" id=\"report-data\">{\"rows\":[";
  }

  // A record's page signal fields, for rows recorded with them: canonical,
  // robots, title and redirect type, each "" when none.
  void appendPageFields(std::string& out, const trow& row) const {
    // Without page signals a record simply ends earlier, and the script then does not read these
    // positions. With them, they take positions 10 to 13 of a line and 8 to 11 of a hop. The order
    // below has to match pageFields in the script.
    if (!m_rows.pageSignalsTaken()) return;
    for (const int column : {int(PageColumn::Canonical), int(PageColumn::Robots), int(PageColumn::Title),
                             int(PageColumn::RedirectType)}) {
      out.push_back(',');
      appendJsonString(out, CellText(GridKind::Results, row, column));
    }
  }

  // For rows recorded with their TLS facts: the certificates running out
  // within 30 days, and each host's facts (one line per host and facts),
  // of the visible lines' chains.
  void appendTlsSection(std::string& out, const ScanSummary& summary) {
    // The extra style undoes two general table rules for this section: the full width, and the
    // pointer that marks a heading as clickable. Only the headings of the results table sort.
    out += "<section id=\"tls\">\n<style>#tls table{width:auto;margin:4px 0 12px}#tls th{cursor:auto}</style>\n"
           "<h2>Certificates expiring within " + std::to_string(kExpiringWithinDays) + " days</h2>\n";
    if (summary.expiringCertificates.empty()) {
      out += "<p class=\"meta\">None.</p>\n";
    } else {
      out += "<table id=\"expiring\"><thead><tr><th>Host</th><th>Expires (UTC)</th><th class=\"num\">Days left</th>"
             "</tr></thead><tbody>\n";
      for (const ExpiringCertificate& certificate : summary.expiringCertificates) {
        out += "<tr><td>";
        appendHtmlText(out, certificate.host);
        out += "</td><td>" + formatNotAfter(certificate.notAfterUnix) + "</td><td class=\"num\">" +
               std::to_string(certificate.daysLeft) + "</td></tr>\n";
      }
      out += "</tbody></table>\n";
    }
    out += "<h2>TLS by host</h2>\n<table id=\"tls-hosts\"><thead><tr><th>Host</th>";
    // The caption table starts at Protocol, so subtracting it gives an index from 0. End itself is
    // not a column.
    for (int column = TlsColumn::Protocol; column < TlsColumn::End; ++column) {
      out += column == TlsColumn::DaysLeft ? "<th class=\"num\">" : "<th>";
      out += kTlsColumnCaptions[size_t(column - TlsColumn::Protocol)];
      out += "</th>";
    }
    out += "</tr></thead><tbody>\n";
    // By host, then by the facts' texts: the same page from the same rows.
    std::map<std::string, std::vector<std::string>> hosts;
    for (const GridLine& line : m_lines) {
      if (!line.visible) continue;
      // Goes from the line's row through its hops until the next index is negative, so hosts that
      // were only reached by a redirect are listed too.
      for (int k = line.row; k >= 0; k = m_rows.nextInChain(k)) {
        const trow& row = m_rows[k];
        if (!row.tls) continue;
        std::vector<std::string> cells{row.host};
        // The key joins the host and all its fact texts with zero bytes, so that "ab", "c" and
        // "a", "bc" stay different. Rows that agree in everything share one line, while a host
        // seen with two sets of facts gets two. The zero byte sorts before any other, which puts
        // a.example ahead of a.example.org.
        std::string key = row.host;
        for (int column = TlsColumn::Protocol; column < TlsColumn::End; ++column) {
          cells.push_back(CellText(GridKind::Results, row, column));
          key += '\0' + cells.back();
        }
        hosts.try_emplace(std::move(key), std::move(cells));
      }
    }
    for (const auto& [key, cells] : hosts) {
      out += "<tr>";
      for (size_t k = 0; k < cells.size(); ++k) {
        // Cell 0 is the host and cell k belongs to column Protocol + k - 1. The cast comes first
        // because an unsigned k - 1 would wrap round at 0.
        out += int(k) - 1 + TlsColumn::Protocol == TlsColumn::DaysLeft ? "<td class=\"num\">" : "<td>";
        appendHtmlText(out, cells[k]);
        out += "</td>";
      }
      out += "</tr>\n";
    }
    out += "</tbody></table>\n</section>\n";
  }

  // A record's fields shared by lines and hops: url, status, reason, type,
  // size, seconds.
  static void appendCommonFields(std::string& out, const trow& row) {
    // Writes positions 0 to 5 of a record and ends with a comma, so the caller has to add a
    // further field. A negative size goes out unchanged, and the script shows it as blank.
    appendJsonString(out, row.url);
    out += "," + std::to_string(row.statusCode) + ",";
    appendJsonString(out, row.reason);
    out.push_back(',');
    appendJsonString(out, row.contentType);
    out += "," + std::to_string(row.size) + "," + number(row.responseTime, 3) + ",";
  }

  void writeRows(std::string& out) {
    // The limit counts hidden lines too, so a piece may hold fewer than 1000 records, or none.
    const size_t end = std::min(m_lines.size(), m_nextLine + kLinesPerPiece);
    for (; m_nextLine < end; ++m_nextLine) {
      const GridLine& line = m_lines[m_nextLine];
      if (!line.visible) continue;
      const trow& row = m_rows[line.row];
      out += m_written ? ",\n[" : "\n[";
      ++m_written;
      // The script reads records by position: after the common fields come the final URL at 6, the
      // redirects text at 7, the header at 8 and the chain index at 9. A field added in between
      // would shift all those after it.
      appendCommonFields(out, row);
      appendJsonString(out, row.finalUrl);
      out.push_back(',');
      appendJsonString(out, row.redirects);
      out.push_back(',');
      appendJsonString(out, row.header);
      // This call also notes the chain for the list written at the end, so it must run for each
      // record written.
      out += "," + std::to_string(chainIndex(row));
      appendPageFields(out, row);
      out += "]";
      // An empty std::function throws when it is called, so the progress is reported only if the
      // caller gave one.
      if (m_progress) m_progress("Writing rows " + std::to_string(m_written));
    }
  }

  // The index of a redirecting line's chain in the chains list, each chain
  // listed once however many lines share it; -1 for a line without redirects.
  int chainIndex(const trow& row) {
    if (!redirected(row.redirects)) return -1;
    // The next free index is offered, but it is stored only for a chain id not seen before.
    // Redirecting lines with chain ids 7, 3 and 7 get the indexes 0, 1 and 0, and m_chainIds
    // becomes 7, 3. Both containers have to grow together, or the indexes would point at the wrong
    // chains.
    const auto [at, added] = m_chainIndex.try_emplace(row.chainId, static_cast<int>(m_chainIds.size()));
    if (added) m_chainIds.push_back(row.chainId);
    return at->second;
  }

  // May run only after the last line was written, since only then are all chain ids known. The
  // chains go out in the order of m_chainIds, which is what the indexes in the line records refer
  // to.
  void writeChainsAndTail(std::string& out) {
    out += "],\n\"chains\":[";
    for (size_t k = 0; k < m_chainIds.size(); ++k) {
      out += k ? ",\n[" : "\n[";
      const std::vector<int> chain = m_rows.chainRows(m_chainIds[k]);
      for (size_t h = 0; h < chain.size(); ++h) {
        const trow& hop = m_rows[chain[h]];
        out += h ? ",[" : "[";
        appendCommonFields(out, hop);
        appendJsonString(out, hop.nextUrl);
        out.push_back(',');
        appendJsonString(out, hop.header);
        appendPageFields(out, hop);
        out.push_back(']');
      }
      out.push_back(']');
    }
    // Without the page member, data.page is undefined in the script, which then leaves out the
    // page columns and the signals in the details.
    out += m_rows.pageSignalsTaken() ? "],\n\"page\":true}</script>\n" : "]}</script>\n";
    // The script runs as soon as the browser reaches it, so it has to come after the JSON block
    // and the table that it looks up.
    out += kScript;
    out += "</body>\n</html>\n";
  }

  const std::vector<GridLine>& m_lines;
  const ResultRows& m_rows;
  const HtmlReportInfo& m_info;
  std::function<void(const std::string&)> m_progress;
  Stage m_stage = Stage::Head;
  // Position in the whole line list, hidden lines included. It is kept between calls so that each
  // piece goes on where the previous one stopped.
  size_t m_nextLine = 0;
  // Number of records written, counting visible lines only.
  int m_written = 0;
  std::unordered_map<int, int> m_chainIndex;
  std::vector<int> m_chainIds;
};

}  // namespace

void appendJsonText(std::string& out, std::string_view text) {
  forEachCharacter(
      text,
      [&](char c) {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          case '<':
          case '>':
          case '&': appendHex4(out, static_cast<unsigned char>(c)); break;
          default:
            if (static_cast<unsigned char>(c) < 0x20)
              appendHex4(out, static_cast<unsigned char>(c));
            else
              out.push_back(c);
        }
      },
      [&](std::string_view sequence, char32_t codePoint) {
        // U+2028 and U+2029 are valid in JSON, but older JavaScript treats them as line ends
        // inside a string literal. Escaped, they mean the same in both.
        if (codePoint == 0x2028 || codePoint == 0x2029)
          appendHex4(out, static_cast<unsigned>(codePoint));
        else
          out += sequence;
      });
}

// Both kinds of quotes are escaped, so the result also fits inside a quoted attribute value.
// Control characters other than tab, line feed and carriage return are replaced by U+FFFD. The
// text a<b&"c" becomes a&lt;b&amp;&quot;c&quot;.
void appendHtmlText(std::string& out, std::string_view text) {
  forEachCharacter(
      text,
      [&](char c) {
        switch (c) {
          case '&': out += "&amp;"; break;
          case '<': out += "&lt;"; break;
          case '>': out += "&gt;"; break;
          case '"': out += "&quot;"; break;
          case '\'': out += "&#39;"; break;
          case '\t':
          case '\n':
          case '\r': out.push_back(c); break;
          default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
              out += kReplacement;
            else
              out.push_back(c);
        }
      },
      [&](std::string_view sequence, char32_t) { out += sequence; });
}

// Names the file without its folder, so /tmp/a/scan.csv appears as scan.csv.
std::string openedReportSettings(const QString& reportFile) {
  return "Opened from the report " + QFileInfo(reportFile).fileName().toLocal8Bit().toStdString() +
         ", which does not record the settings of its scan";
}

NextPiece htmlReportPieces(const std::vector<GridLine>& lines, const ResultRows& rows, const HtmlReportInfo& info,
                           const std::function<void(const std::string& caption)>& progress) {
  // The writer is shared, so copies of the returned function continue at one common position
  // instead of each starting the page anew. The function reads lines, rows and info by reference,
  // and they have to stay alive for as long as it is used.
  auto writer = std::make_shared<PageWriter>(lines, rows, info, progress);
  return [writer](std::string& piece) { return writer->next(piece); };
}

std::string htmlReportText(const std::vector<GridLine>& lines, const ResultRows& rows, const HtmlReportInfo& info) {
  const NextPiece next = htmlReportPieces(lines, rows, info);
  std::string text;
  for (bool more = true; more;) {
    // A fresh string for each round, because the writer appends to what it is given. Reusing the
    // old one would put earlier pieces into the text again. The piece is added before more is
    // tested, as the last one arrives with false.
    std::string piece;
    more = next(piece);
    text += piece;
  }
  return text;
}

void WriteHtmlReport(const std::vector<GridLine>& lines, const ResultRows& rows, const HtmlReportInfo& info,
                     const QString& fileName, const std::function<void(const std::string& caption)>& progress) {
  // Passes on a source of pieces instead of the finished text, so the page need not be built as
  // one string first, as htmlReportText does.
  writeFileSafely(fileName, htmlReportPieces(lines, rows, info, progress));
}

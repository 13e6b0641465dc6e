/*
 * Keeps finished chains of a scan in a file that is only added to, so that a scan cut short can be
 * taken up again. The writer frames each record with its length and checksum, gathers records in a
 * buffer and writes them out in larger pieces; its first record holds the settings, command line
 * and URLs of the scan. The reader goes from record to record until one is torn or does not read,
 * and reports how many bytes were good. That number goes to resume, which cuts off the rest before
 * more chains are added. The first write error stays with the writer, which then takes no more
 * chains.
 */
#include "reports/scan_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/text_utils.h"
#include "reports/report_file.h"

namespace {

// The first text of the start record: what the file is, and the version of
// its records.
constexpr std::string_view kJournalMark = "trelvo scan journal 2";
// The type is the first byte after the frame, and both the frame's length and its checksum include
// it.
constexpr char kStartRecord = 'S';
constexpr char kChainRecord = 'C';
// A record's frame: its payload's length, then the payload's CRC-32, both
// 4 bytes little-endian.
constexpr size_t kFrameBytes = 8;
// No record of ours comes near this; a length above it is a torn frame.
constexpr std::uint32_t kMaxRecordBytes = 1u << 30;
// A row in a chain record: the report file's lines, then one line with its
// TLS facts and one with its redirect type and page signals (each empty
// without).
constexpr size_t kRowLines = kReportRowLines + 2;
constexpr size_t kTlsFactFields = 6;
constexpr size_t kPageFields = 4;

// The lowest byte goes first whatever the machine's own byte order: 258, which is 0x0102, becomes
// 02 01 00 00.
void putUint32(std::string& out, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xff));
}

std::uint32_t getUint32(const char* in) {
  std::uint32_t value = 0;
  // Goes from the highest byte down. The cast to unsigned char matters where char is signed: a
  // byte such as 0xff would otherwise become -1 and set all the higher bits.
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(in[k]);
  return value;
}

std::uint32_t checksum(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Texts in the start record: each its length, then its bytes.
void putText(std::string& out, std::string_view text) {
  putUint32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

// Takes one text off the front of in. When it returns false, in has not moved. The length is
// compared with what is left after its own 4 bytes, so a damaged length cannot lead to a read past
// the end.
bool getText(std::string_view& in, std::string& text) {
  if (in.size() < 4) return false;
  const std::uint32_t size = getUint32(in.data());
  if (in.size() - 4 < size) return false;
  text.assign(in.substr(4, size));
  in.remove_prefix(4 + size);
  return true;
}

bool getCount(std::string_view& in, std::uint32_t& count) {
  if (in.size() < 4) return false;
  count = getUint32(in.data());
  in.remove_prefix(4);
  return true;
}

// The order of these fields is the format: readStart takes them in the same order, so a change
// here needs the same change there and another mark, or older journals would be misread.
std::string startPayload(const JournalStart& start) {
  std::string out;
  putText(out, kJournalMark);
  putText(out, start.settingsSummary);
  putText(out, start.tlsFacts ? "1" : "0");
  putText(out, start.pageSignals ? "1" : "0");
  putText(out, start.workingFolder);
  putUint32(out, static_cast<std::uint32_t>(start.arguments.size()));
  for (const std::string& argument : start.arguments) putText(out, argument);
  putUint32(out, static_cast<std::uint32_t>(start.urls.size()));
  for (const std::string& url : start.urls) putText(out, url);
  return out;
}

bool readStart(std::string_view in, JournalStart& start) {
  std::string mark, tls, page;
  std::uint32_t count = 0;
  // A text takes at least 4 bytes, its length, so a count above a quarter of the remaining bytes
  // cannot be true. With 40 bytes left, at most 10 arguments fit. The check comes before resize,
  // which a wrong count could otherwise make ask for gigabytes.
  if (!getText(in, mark) || mark != kJournalMark || !getText(in, start.settingsSummary) || !getText(in, tls) ||
      !getText(in, page) || !getText(in, start.workingFolder) || !getCount(in, count) || count > in.size() / 4)
    return false;
  start.tlsFacts = tls == "1";
  start.pageSignals = page == "1";
  start.arguments.resize(count);
  for (std::string& argument : start.arguments)
    if (!getText(in, argument)) return false;
  if (!getCount(in, count) || count > in.size() / 4) return false;
  start.urls.resize(count);
  for (std::string& url : start.urls)
    if (!getText(in, url)) return false;
  // Bytes left over mean that the payload is not what startPayload writes, so it is refused.
  return in.empty();
}

// Appends a field of a tab-separated line; a tab, CR or LF in it becomes a blank.
void appendField(std::string& out, std::string_view text, bool last) {
  // Only the text added now is searched; the tabs that part the earlier fields lie before from and
  // must stay.
  const size_t from = out.size();
  out += text;
  for (size_t i = from; i < out.size(); ++i)
    if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  if (!last) out += '\t';
}

// Splits a tab-separated line into exactly fields.size() fields; false
// when it has another number.
template <size_t N>
bool splitFields(std::string_view line, std::array<std::string_view, N>& fields) {
  size_t count = 0;
  for (size_t from = 0; count < N;) {
    const size_t tab = line.find('\t', from);
    // The fields are views into line and hold only as long as its bytes do. An empty field between
    // two tabs counts as a field, so absent values keep their place.
    fields[count++] = line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
  return count == N;
}

// A TLS facts line: six tab-separated fields.
void appendTlsLine(std::string& out, const RowTlsFacts* tls) {
  // Without facts only the line end is written. The line itself must be there, as readChain finds
  // rows by counting kRowLines lines for each.
  if (tls) {
    const auto field = [&](std::string_view text, bool last) { appendField(out, text, last); };
    field(tls->facts.protocol, false);
    field(tls->facts.cipher, false);
    field(tls->facts.issuer, false);
    field(std::to_string(tls->facts.notAfterUnix), false);
    field(tls->facts.ocspStapled ? "1" : "0", false);
    field(std::to_string(tls->daysLeft), true);
  }
  out += "\r\n";
}

// An empty line, or one with too few fields, gives a row without TLS facts instead of failing the
// whole chain. Numbers that do not parse become 0.
const RowTlsFacts* readTlsLine(ResultRows& rows, std::string_view line) {
  if (line.empty()) return nullptr;
  std::array<std::string_view, kTlsFactFields> fields;
  if (!splitFields(line, fields)) return nullptr;
  RowTlsFacts fact;
  fact.facts.protocol = fields[0];
  fact.facts.cipher = fields[1];
  fact.facts.issuer = fields[2];
  fact.facts.notAfterUnix = parseInteger<std::int64_t>(fields[3]).value_or(0);
  fact.facts.ocspStapled = fields[4] == "1";
  fact.daysLeft = parseInteger<std::int64_t>(fields[5]).value_or(0);
  return rows.keepTlsFacts(fact);
}

// A page line: the redirect type, then the canonical, robots and title when
// the row has page signals; empty when it has neither.
void appendPageLine(std::string& out, const trow& row) {
  if (row.redirectType != RedirectType::None || row.page) {
    // Stands in when a row has a redirect type but no page signals, so that the line still has all
    // its fields.
    static const PageSignals kNone;
    const PageSignals& page = row.page ? *row.page : kNone;
    appendField(out, redirectTypeText(row.redirectType), false);
    appendField(out, page.canonical, false);
    appendField(out, page.robots, false);
    appendField(out, page.title, true);
    if (!row.page) out += "\t-";  // no signals, as against empty ones
  }
  out += "\r\n";
}

// Reverses appendPageLine. On an empty line or too few fields the row keeps the redirect type and
// page it had.
void readPageLine(ResultRows& rows, trow& row, std::string_view line) {
  if (line.empty()) return;
  bool none = false;
  if (line.ends_with("\t-")) {
    none = true;
    line.remove_suffix(2);
  }
  std::array<std::string_view, kPageFields> fields;
  if (!splitFields(line, fields)) return;
  row.redirectType = redirectTypeFromText(std::string(fields[0]));
  if (!none) row.page = rows.keepPageSignals({std::string(fields[1]), std::string(fields[2]), std::string(fields[3])});
}

// Appends the rows of a chain record's payload to rows; false (nothing
// appended) when it does not hold whole rows.
bool readChain(std::string_view payload, ResultRows& rows) {
  // The payload is split and its lines counted before the first row is stored, so that a payload
  // of the wrong shape leaves rows as they were. The lines are views into payload.
  std::vector<std::string_view> lines;
  for (size_t from = 0; from < payload.size();) {
    const size_t end = payload.find("\r\n", from);
    if (end == std::string_view::npos) return false;
    lines.push_back(payload.substr(from, end - from));
    from = end + 2;
  }
  if (lines.empty() || lines.size() % kRowLines != 0) return false;
  for (size_t first = 0; first < lines.size(); first += kRowLines) {
    // storeReportRow reads the first kReportRowLines lines from this position; the two lines after
    // them are then added to the row it has just put at the end.
    storeReportRow(rows, &lines[first]);
    trow& row = rows.at(rows.RowCount() - 1);
    row.tls = readTlsLine(rows, lines[first + kReportRowLines]);
    readPageLine(rows, row, lines[first + kReportRowLines + 1]);
  }
  return true;
}

std::string systemReason(int errorNumber) { return std::strerror(errorNumber); }

// Writes all of bytes; false with errno set when the system refuses.
bool writeAll(int fd, std::string_view bytes) {
  // A write may take only part of the bytes, and the loop goes on with the rest. One interrupted
  // by a signal is tried again.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of nothing sets no errno, so one is set here; otherwise the caller would report a
    // stale reason, and trying again might never end.
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

// Asks about the folder, since the file itself need not exist: "/data/a" asks about "/data", "/a"
// about "/", and a bare "a" about the current folder. Returns an empty text when the system gives
// no answer, and fail then leaves the space out of its message.
std::string freeSpaceText(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
  struct statvfs info;
  if (::statvfs(folder.c_str(), &info) != 0) return {};
  // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
  // of f_frsize. The product is taken in double, so it cannot overflow an integer: 1610612736
  // bytes read "1.5 GiB free".
  const double bytes = double(info.f_bavail) * double(info.f_frsize);
  char text[64];
  if (bytes >= 1024.0 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f GiB free", bytes / (1024.0 * 1024 * 1024));
  else if (bytes >= 1024.0 * 1024)
    std::snprintf(text, sizeof text, "%.1f MiB free", bytes / (1024.0 * 1024));
  else
    std::snprintf(text, sizeof text, "%.0f bytes free", bytes);
  return text;
}

ScanJournalWriter::ScanJournalWriter(std::string fileName, int fd) : m_fileName(std::move(fileName)), m_fd(fd) {}

ScanJournalWriter::~ScanJournalWriter() {
  if (m_fd >= 0) {
    // The last buffered chains go to disk here. A destructor has no way to report a failure, so a
    // caller who must know calls flush itself beforehand.
    flush(true);
    ::close(m_fd);
  }
}

std::unique_ptr<ScanJournalWriter> ScanJournalWriter::create(const std::string& fileName, const JournalStart& start) {
  // Only its owner may read it: the command line it keeps may hold a proxy's password.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Error("The scan journal \"" + fileName + "\" cannot be made: " + systemReason(errno));
  // From here on the writer owns fd, and its destructor closes it if something below throws.
  std::unique_ptr<ScanJournalWriter> writer(new ScanJournalWriter(fileName, fd));
  writer->addRecord(kStartRecord, startPayload(start));
  // The start record is on disk before create returns, because readJournal refuses a file without
  // a whole one.
  if (!writer->flush(true)) throw Error(writer->error());
  return writer;
}

std::unique_ptr<ScanJournalWriter> ScanJournalWriter::resume(const std::string& fileName, std::uint64_t validBytes) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw Error("The scan journal \"" + fileName + "\" cannot be written: " + systemReason(errno));
  // validBytes is the end of the last good record as readJournal found it. Were a torn record left
  // in place, the reader would stop there and miss the chains added after it. The file opens at
  // position 0, hence the move to the end; without it the start record would be overwritten.
  if (::ftruncate(fd, static_cast<off_t>(validBytes)) != 0 || ::lseek(fd, 0, SEEK_END) < 0) {
    // Saved first, as close may change errno.
    const int errorNumber = errno;
    ::close(fd);
    throw Error("The scan journal \"" + fileName + "\" cannot be written: " + systemReason(errorNumber));
  }
  return std::unique_ptr<ScanJournalWriter>(new ScanJournalWriter(fileName, fd));
}

void ScanJournalWriter::addRecord(char type, const std::string& payload) {
  const size_t size = payload.size() + 1;
  putUint32(m_buffer, static_cast<std::uint32_t>(size));
  // The checksum of the type is carried on over the payload, which gives the same value as one
  // over both together; that is how readJournal checks it. A payload of 100 bytes is stored with
  // length 101 and takes 109 bytes in the file.
  const std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(checksum(std::string_view(&type, 1)), reinterpret_cast<const Bytef*>(payload.data()),
            static_cast<uInt>(payload.size())));
  putUint32(m_buffer, crc);
  m_buffer.push_back(type);
  m_buffer += payload;
}

void ScanJournalWriter::addChain(const ResultRows& rows, int chainId) {
  // After an error or remove, chains are dropped quietly; the caller learns of an error from flush
  // or error().
  if (m_fd < 0 || !m_error.empty()) return;
  m_payload.clear();
  for (int row = rows.originRow(chainId); row >= 0; row = rows.nextInChain(row)) {
    appendReportRow(m_payload, rows[row]);
    appendTlsLine(m_payload, rows[row].tls);
    appendPageLine(m_payload, rows[row]);
  }
  if (m_payload.empty()) return;
  addRecord(kChainRecord, m_payload);
  ++m_chains;
  // Written but not synced, which keeps this cheap: the chains outlast a crash of the program, but
  // a power cut may lose those since the last flush(true).
  if (m_buffer.size() >= kWriteBytes) flush(false);
}

void ScanJournalWriter::fail(int errorNumber) {
  const std::string space = freeSpaceText(m_fileName);
  m_error = "The scan journal \"" + m_fileName + "\" could not be written: " + systemReason(errorNumber) +
            (space.empty() ? "" : " (" + space + ")");
  // The buffer may already be partly in the file, so writing it again would put bytes twice.
  // Whatever part was written stays as a torn end that the reader stops at.
  m_buffer.clear();
}

bool ScanJournalWriter::flush(bool sync) {
  if (m_fd < 0 || !m_error.empty()) return m_error.empty();
  if (!m_buffer.empty()) {
    if (!writeAll(m_fd, m_buffer)) {
      fail(errno);
      return false;
    }
    m_buffer.clear();
  }
  // Needed even with an empty buffer, because earlier calls without sync may have left bytes in
  // the system's cache only.
  if (sync && ::fdatasync(m_fd) != 0) {
    fail(errno);
    return false;
  }
  return true;
}

void ScanJournalWriter::remove() {
  if (m_fd >= 0) ::close(m_fd);
  // Tells the destructor, addChain and flush that there is no file any more; the destructor would
  // otherwise close the same number again, which may by then belong to another file.
  m_fd = -1;
  m_buffer.clear();
  ::unlink(m_fileName.c_str());
}

JournalContents readJournal(const std::string& fileName, ResultRows& rows) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("The scan journal \"" + fileName + "\" cannot be read: " + systemReason(errno));
  std::string bytes;
  std::array<char, 1 << 16> piece;
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int errorNumber = errno;
      ::close(fd);
      throw Error("The scan journal \"" + fileName + "\" cannot be read: " + systemReason(errorNumber));
    }
    if (got == 0) break;
    bytes.append(piece.data(), static_cast<size_t>(got));
  }
  ::close(fd);

  JournalContents contents;
  contents.fileBytes = bytes.size();
  size_t at = 0;
  // The payload of the whole record at position at, or nothing.
  const auto nextRecord = [&]() -> std::optional<std::string_view> {
    if (bytes.size() - at < kFrameBytes) return std::nullopt;
    const std::uint32_t size = getUint32(bytes.data() + at);
    const std::uint32_t crc = getUint32(bytes.data() + at + 4);
    // A record has at least its type byte, so a length of 0 is refused, and the callers may look
    // at the first byte without a check. The subtraction cannot wrap, as the frame itself was
    // found to fit above.
    if (size == 0 || size > kMaxRecordBytes || bytes.size() - at - kFrameBytes < size) return std::nullopt;
    const std::string_view payload(bytes.data() + at + kFrameBytes, size);
    if (checksum(payload) != crc) return std::nullopt;
    return payload;
  };
  const auto start = nextRecord();
  if (!start || (*start)[0] != kStartRecord || !readStart(start->substr(1), contents.start))
    throw Error("\"" + fileName + "\" is no scan journal, or its start was never written whole");
  at += kFrameBytes + start->size();
  // Moves on only past records that were read. With a start ending at byte 100, a whole chain
  // record of 208 bytes and 42 torn bytes, validBytes ends at 308 and fileBytes at 350.
  contents.validBytes = at;
  rows.setTlsFactsTaken(contents.start.tlsFacts);
  rows.setPageSignalsTaken(contents.start.pageSignals);
  for (auto record = nextRecord(); record; record = nextRecord()) {
    // A record that passed its checksum was written whole by us; one that
    // still does not read (a journal of a later version) ends the reading.
    bool read = false;
    try {
      read = (*record)[0] == kChainRecord && readChain(record->substr(1), rows);
    } catch (const Error&) {
    }
    // Stops without counting the record, so validBytes stays before it, and a resume would cut it
    // off along with all that follows.
    if (!read) break;
    ++contents.chains;
    at += kFrameBytes + record->size();
    contents.validBytes = at;
  }
  return contents;
}

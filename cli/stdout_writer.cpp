/*
 * Hands bytes from the caller to a writing thread through a queue guarded by one mutex, which also
 * guards the byte count, the error and the closing flag. write() appends a block and wakes run(),
 * which sends blocks in order. Handlers are posted back to the thread owning m_home, so they need
 * its event loop to run. After a failure run() ends, and later non-empty writes throw.
 */
#include "cli/stdout_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"

StdoutWriter::StdoutWriter(int fd, size_t holdBytes) : m_fd(fd), m_holdBytes(holdBytes) {
  m_thread = std::thread([this] { run(); });
}

StdoutWriter::~StdoutWriter() { finish(); }

std::string StdoutWriter::failureText(int error) {
  if (error == EPIPE)
    return "Cannot write to standard output: the reader of standard output went away (" +
           std::string(std::strerror(error)) + ")";
  return "Cannot write to standard output: " + std::string(std::strerror(error));
}

void StdoutWriter::write(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_error.empty()) throw Error(m_error);
  m_queue.emplace_back(bytes);
  m_queued += bytes.size();
  // With 1048576 held bytes, m_held is set at 1048576 and cleared below 524288, so the room
  // handler is posted once per filling, not once per block.
  if (m_queued >= m_holdBytes) m_held = true;
  m_wake.notify_one();
}

bool StdoutWriter::full() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queued >= m_holdBytes;
}

bool StdoutWriter::idle() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queued == 0;
}

std::string StdoutWriter::error() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_error;
}

void StdoutWriter::finish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
    m_wake.notify_one();
  }
  if (m_thread.joinable()) m_thread.join();
}

void StdoutWriter::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return !m_queue.empty() || m_closing; });
    // Closing alone does not end the loop: blocks still queued are written first.
    if (m_queue.empty()) return;
    // The front block is written without the lock; only this thread takes
    // blocks off the queue, so it stays in place meanwhile.
    const std::string& block = m_queue.front();
    lock.unlock();
    int failure = 0;
    // A write may take only part of the block, so the rest is retried from written.
    for (size_t written = 0; written < block.size();) {
      const ssize_t n = ::write(m_fd, block.data() + written, block.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = errno;
        break;
      }
      written += static_cast<size_t>(n);
    }
    lock.lock();
    if (failure) {
      m_error = failureText(failure);
      m_queue.clear();
      m_queued = 0;
      QMetaObject::invokeMethod(&m_home, [this] { if (m_onFailure) m_onFailure(); }, Qt::QueuedConnection);
      return;
    }
    // Bytes count until their whole block is written, so idle() stays false during the write.
    m_queued -= m_queue.front().size();
    m_queue.pop_front();
    if (m_held && m_queued < m_holdBytes / 2) {
      m_held = false;
      QMetaObject::invokeMethod(&m_home, [this] { if (m_onRoom) m_onRoom(); }, Qt::QueuedConnection);
    }
  }
}

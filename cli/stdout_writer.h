// StdoutWriter: standard output written by a thread of its own, so that a
// reader that lags (a pager, a shell loop, a slow CI step) never holds the
// event loop on which the requests are timed: a row that waits for its reader
// must not turn the answers behind it into time-outs.
//
// Bytes wait in a buffer. Once it holds holdBytes or more, full() says so and
// the front end holds the scan (no new request goes out); the room handler is
// called, on the thread that made the writer, once the reader has caught up
// to half of that. A reader that goes away ends the writing with an error
// that says so; the failure handler is called then.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class StdoutWriter {
 public:
  static constexpr size_t kHoldBytes = 1024 * 1024;

  // Writes to the descriptor fd (standard output unless a test gives another).
  explicit StdoutWriter(int fd, size_t holdBytes = kHoldBytes);
  // Writes what is left, as finish() does.
  ~StdoutWriter();

  // Called once the buffer, full before, has room again.
  void setRoomHandler(std::function<void()> handler) { m_onRoom = std::move(handler); }
  // Called once, when the writing has failed.
  void setFailureHandler(std::function<void()> handler) { m_onFailure = std::move(handler); }

  // Queues bytes; throws Error once the writing has failed.
  void write(std::string_view bytes);
  // The buffer holds holdBytes or more.
  bool full() const;
  // Nothing waits to be written: the reader has taken all so far.
  bool idle() const;
  // Why the writing failed; empty while it has not.
  std::string error() const;
  // Waits until everything queued is written, or the writing failed.
  void finish();

  // The text for a write to standard output that failed with errno error.
  static std::string failureText(int error);

 private:
  void run();

  const int m_fd;
  const size_t m_holdBytes;
  std::function<void()> m_onRoom;
  std::function<void()> m_onFailure;
  QObject m_home;  // on the making thread: the handlers are called there

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::string> m_queue;
  size_t m_queued = 0;     // bytes in m_queue
  bool m_held = false;     // full() was true, and the room handler is due
  bool m_closing = false;  // finish(): nothing more comes
  std::string m_error;
  std::thread m_thread;
};

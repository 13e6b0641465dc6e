/*
 * Nested event loops keep timers and events running while a test waits.
 */
#include "testing/wait_for.h"

#include <QEventLoop>
#include <QTimer>

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  // Asked again because the timeout ends the loop too, whatever the condition says.
  return condition();
}

void runEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

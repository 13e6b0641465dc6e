// dns_bench: how long name lookups take when many start at once against a slow
// DNS server, through Qt's QHostInfo, a pool of threads calling getaddrinfo, or
// the program's HostResolver (c-ares). bench/dns_bench.sh sets up the server
// and the resolver configuration and runs every mode.
//
//   dns_bench <qhostinfo|pool|cares> [count 200] [hung 0] [timeout-seconds 5]
//
// count distinct names of the form n<i>.slow.test are looked up at once. With
// hung > 0, that many lookups of names that never answer are started first and
// given up after 200 ms, as the timeout watchdog or "abort and continue" would.
#include <netdb.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/host_resolver.h"

namespace {

using Done = std::function<void(bool found)>;

// One way of looking names up: start() returns a handle for cancel().
struct Method {
  std::function<int(const std::string&, Done)> start;
  std::function<void(int)> cancel;
};

Method qtHostInfo() {
  return {[](const std::string& name, Done done) {
            return QHostInfo::lookupHost(QString::fromStdString(name), qApp,
                                         [done](const QHostInfo& info) { done(!info.addresses().isEmpty()); });
          },
          [](int id) { QHostInfo::abortHostLookup(id); }};
}

Method threadPool() {
  // As large as the number of streams; never deleted, its threads may still
  // be blocked in getaddrinfo when the program ends.
  auto* pool = new QThreadPool;
  pool->setMaxThreadCount(200);
  auto cancelled = std::make_shared<std::vector<std::shared_ptr<std::atomic<bool>>>>();
  return {[pool, cancelled](const std::string& name, Done done) {
            auto flag = std::make_shared<std::atomic<bool>>(false);
            cancelled->push_back(flag);
            pool->start([name, done, flag] {
              addrinfo hints{};
              hints.ai_family = AF_UNSPEC;
              hints.ai_socktype = SOCK_STREAM;
              addrinfo* result = nullptr;
              bool found = getaddrinfo(name.c_str(), nullptr, &hints, &result) == 0;
              if (result) freeaddrinfo(result);
              QMetaObject::invokeMethod(qApp, [done, flag, found] { if (!*flag) done(found); },
                                        Qt::QueuedConnection);
            });
            return static_cast<int>(cancelled->size() - 1);
          },
          [cancelled](int id) { *(*cancelled)[static_cast<size_t>(id)] = true; }};
}

Method cAres() {
  return {[](const std::string& name, Done done) {
            return HostResolver::shared().lookup(name, [done](const HostLookupResult& result) {
              done(result.outcome == HostLookupResult::Outcome::Found);
            });
          },
          [](int id) { HostResolver::shared().cancel(id); }};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string mode = argc > 1 ? argv[1] : "cares";
  int count = argc > 2 ? std::stoi(argv[2]) : 200;
  int hung = argc > 3 ? std::stoi(argv[3]) : 0;
  int timeoutSeconds = argc > 4 ? std::stoi(argv[4]) : 5;
  Method method = mode == "qhostinfo" ? qtHostInfo() : mode == "pool" ? threadPool() : cAres();

  QElapsedTimer clock;
  clock.start();
  std::vector<int> hungIds;
  for (int i = 0; i < hung; ++i)
    hungIds.push_back(method.start("hang" + std::to_string(i) + ".slow.test", [](bool) {}));
  std::vector<qint64> finished;
  int found = 0;
  qint64 startedAt = 0;
  auto startAll = [&] {
    for (int id : hungIds) method.cancel(id);
    startedAt = clock.elapsed();
    for (int i = 0; i < count; ++i) {
      method.start("n" + std::to_string(i) + "-" + std::to_string(QCoreApplication::applicationPid()) + ".slow.test",
                   [&](bool ok) {
                     finished.push_back(clock.elapsed() - startedAt);
                     found += ok ? 1 : 0;
                     if (static_cast<int>(finished.size()) == count) app.quit();
                   });
    }
  };
  QTimer::singleShot(hung > 0 ? 200 : 0, startAll);
  QTimer::singleShot(120000, &app, &QCoreApplication::quit);  // a bound for a stuck run
  app.exec();

  std::sort(finished.begin(), finished.end());
  auto at = [&](double share) {
    return finished.empty() ? -1 : finished[std::min(finished.size() - 1, static_cast<size_t>(share * finished.size()))];
  };
  long late = std::count_if(finished.begin(), finished.end(), [&](qint64 ms) { return ms >= timeoutSeconds * 1000; });
  std::printf("%-9s lookups %d, hung first %d: returned %zu (found %d); ms from start: min %lld, median %lld, "
              "p90 %lld, max %lld; at or over %d s (false timeouts): %ld + %zu never returned\n",
              mode.c_str(), count, hung, finished.size(), found, static_cast<long long>(at(0)),
              static_cast<long long>(at(0.5)), static_cast<long long>(at(0.9)),
              static_cast<long long>(finished.empty() ? -1 : finished.back()), timeoutSeconds, late,
              static_cast<size_t>(count) - finished.size());
  std::fflush(stdout);
  std::_Exit(0);  // pool threads may still sit in getaddrinfo
}

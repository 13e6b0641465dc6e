// Fuzz target: any bytes as a proxy's answer to a CONNECT, read by
// ConnectTunnel. Input: a byte picking the chunk size the bytes come in and
// whether the proxy closes after them, then the bytes. However they are
// split, the tunnel opens or fails the same way, hands the same bytes on to
// the tunnel, and a refusal is one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/proxy_handshake.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

namespace {

struct Outcome {
  ProxyHandshake::Step step;
  std::string failure;
  std::string tunnel;  // the leftover, then the bytes that came after the tunnel opened
  bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view bytes, size_t chunk, bool close) {
  static const Origin target = std::get<Origin>(originOf(splitUrl("https://a.test:8443/")));
  static const ProxyServer proxy = std::get<ProxyServer>(parseProxyUrl("http://u:p@proxy:3128"));
  ConnectTunnel tunnel(target, proxy, "Agent");
  if (tunnel.takeOutput().rfind("CONNECT a.test:8443 HTTP/1.1\r\n", 0) != 0) std::abort();
  size_t at = 0;
  for (; at < bytes.size() && tunnel.step() == ProxyHandshake::Step::NeedBytes; at += chunk) {
    tunnel.feed(bytes.substr(at, chunk));
    if (!tunnel.takeOutput().empty()) std::abort();  // CONNECT says all it says at once
  }
  if (close) tunnel.close();
  Outcome outcome{tunnel.step(), tunnel.failure(), {}};
  if (outcome.step == ProxyHandshake::Step::Open) {
    outcome.tunnel = tunnel.leftover();
    if (at < bytes.size()) outcome.tunnel += bytes.substr(at);
  } else if (!tunnel.leftover().empty()) {
    std::abort();
  }
  if ((outcome.step == ProxyHandshake::Step::Failed) == outcome.failure.empty()) std::abort();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + (data[0] & 31);
  const bool close = data[0] & 128;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome split = read(bytes, chunk, close);
  if (!(split == read(bytes, bytes.size() + 1, close))) std::abort();
  if (split.failure.find('\n') != std::string::npos && split.failure.find("no HTTP answer") == std::string::npos)
    std::abort();
  if (split.tunnel.size() > bytes.size()) std::abort();
  return 0;
}

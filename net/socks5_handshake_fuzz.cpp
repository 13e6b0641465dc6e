// Fuzz target: any bytes as a SOCKS5 proxy's answers, read by
// Socks5Handshake. Input: a byte picking the chunk size, whether the proxy
// closes after the bytes, whether we have credentials and whether the target
// goes by name or by address; then the bytes. However they are split, the
// handshake opens or fails the same way, hands the same bytes on to the
// tunnel and, when it opens, has sent the same bytes (a failure drops what
// was not sent yet, so what went before it depends on the split).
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
  std::string sent;
  std::string tunnel;
};

Outcome read(std::string_view bytes, size_t chunk, bool close, bool credentials, bool byName) {
  const ProxyServer proxy = std::get<ProxyServer>(parseProxyUrl(credentials ? "socks5h://user:pw@s" : "socks5://s"));
  Socks5Handshake handshake = byName ? Socks5Handshake::toName(proxy, "a.test", 443)
                                     : Socks5Handshake::toAddress(proxy, {127, 0, 0, 1}, 80);
  Outcome outcome{};
  outcome.sent = handshake.takeOutput();
  size_t at = 0;
  for (; at < bytes.size() && handshake.step() == ProxyHandshake::Step::NeedBytes; at += chunk) {
    handshake.feed(bytes.substr(at, chunk));
    outcome.sent += handshake.takeOutput();
  }
  if (close) handshake.close();
  outcome.step = handshake.step();
  outcome.failure = handshake.failure();
  if (outcome.step == ProxyHandshake::Step::Open) {
    outcome.tunnel = handshake.leftover();
    if (at < bytes.size()) outcome.tunnel += bytes.substr(at);
  }
  if ((outcome.step == ProxyHandshake::Step::Failed) == outcome.failure.empty()) std::abort();
  if (outcome.step == ProxyHandshake::Step::Failed && !handshake.takeOutput().empty()) std::abort();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + (data[0] & 15);
  const bool close = data[0] & 128;
  const bool credentials = data[0] & 64;
  const bool byName = data[0] & 32;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome split = read(bytes, chunk, close, credentials, byName);
  const Outcome whole = read(bytes, bytes.size() + 1, close, credentials, byName);
  if (split.step != whole.step || split.failure != whole.failure || split.tunnel != whole.tunnel) std::abort();
  if (split.step == ProxyHandshake::Step::Open && split.sent != whole.sent) std::abort();
  // Greeting, password, CONNECT: nothing more is ever sent.
  if (split.sent.size() > 4 + 3 + 4 + 2 + 255 + 7 + 16) std::abort();
  if (split.tunnel.size() > bytes.size()) std::abort();
  return 0;
}

// ProxyHandshake: what a request says to a proxy before its own exchange,
// without sockets, so every byte can be tested and fuzzed. A tunnel is opened
// by an HTTP CONNECT (ConnectTunnel) or a SOCKS5 handshake (Socks5Handshake):
// bytes go in as the proxy sends them, bytes to send come out, and the
// handshake ends with the tunnel open (any bytes the proxy sent after its
// answer are the tunnel's first) or with a reason for the URL's row. An http
// URL through an HTTP proxy needs no tunnel: its request line names the whole
// URL (absoluteFormTarget) and carries the proxy's credentials
// (proxyAuthorizationLine).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/origin.h"
#include "net/proxy_config.h"
#include "net/request_text.h"
#include "net/response_header.h"

class ProxyHandshake {
 public:
  enum class Step {
    NeedBytes,  // send output() if any, then feed what the proxy sends next
    Open,       // the tunnel is open: leftover() are its first bytes
    Failed,     // failure() says why, for the URL's row
  };
  virtual ~ProxyHandshake() = default;

  // The bytes to send to the proxy now; they are handed out once.
  std::string takeOutput() { return std::move(m_output); }
  // Bytes the proxy sent. Once the step is Open or Failed, nothing more is
  // read and the step stays.
  virtual Step feed(std::string_view bytes) = 0;
  // The proxy closed its end: a handshake not yet open has failed.
  Step close();
  Step step() const { return m_step; }
  const std::string& failure() const { return m_failure; }
  // After Open: what the proxy sent after its answer, which belongs to the
  // tunnel (the start of a TLS handshake or of the response).
  const std::string& leftover() const { return m_leftover; }

 protected:
  Step fail(std::string reason);
  Step open(std::string_view leftover);
  // What close() says when the proxy closes before its answer is complete.
  virtual std::string closedReason() const = 0;

  std::string m_output;
  Step m_step = Step::NeedBytes;

 private:
  std::string m_failure;
  std::string m_leftover;
};

// An HTTP CONNECT to an HTTP or HTTPS proxy: "CONNECT host:port HTTP/1.1",
// its Host line, Proxy-Authorization when the proxy has credentials and the
// User-Agent line; then the proxy's answer read by ResponseHeaderReader. A 2xx
// opens the tunnel; any other answer refuses it with "Proxy refused the
// tunnel: 407 Proxy Authentication Required", code and reason as sent.
class ConnectTunnel : public ProxyHandshake {
 public:
  // The most bytes and lines of the proxy's answer read: an answer to a
  // CONNECT is a few lines.
  static constexpr std::int64_t kMaxAnswerBytes = 64 * 1024;
  static constexpr size_t kMaxAnswerLines = 256;

  ConnectTunnel(const Origin& target, const ProxyServer& proxy, const std::string& agent);
  Step feed(std::string_view bytes) override;
  // The proxy's answer as read so far (its lines, status code and reason).
  const ResponseHeaderReader& answer() const { return m_answer; }

 private:
  std::string closedReason() const override;
  // Reads on in the answer; the step it makes.
  Step readAnswer();

  ResponseHeaderReader m_answer;
};

// A SOCKS5 handshake (RFC 1928): the greeting offering "no authentication"
// and, when the proxy has credentials, user name and password (RFC 1929);
// then CONNECT to the target named by host name (socks5h, the proxy looks it
// up) or by address (socks5, looked up here); the reply's bound address, of
// any type, is read and skipped.
class Socks5Handshake : public ProxyHandshake {
 public:
  // The target by its name, for the proxy to look up.
  static Socks5Handshake toName(const ProxyServer& proxy, const std::string& host, std::uint16_t port);
  // The target by its address: 4 bytes (IPv4) or 16 (IPv6), network order.
  static Socks5Handshake toAddress(const ProxyServer& proxy, const std::vector<std::uint8_t>& address,
                                   std::uint16_t port);

  Step feed(std::string_view bytes) override;

  // The text for a reply code other than success ("connection refused by
  // destination host").
  static std::string replyText(int code);

 private:
  enum class Phase { Method, Password, Reply };
  Socks5Handshake(const ProxyServer& proxy, std::string connectRequest);
  std::string closedReason() const override;
  // Handles what m_buffer holds; the step it makes.
  Step readOn();

  std::string m_user;
  std::string m_password;
  std::string m_connectRequest;  // sent once a method is agreed (and the password accepted)
  Phase m_phase = Phase::Method;
  std::string m_buffer;  // received and not yet handled
};

// The request target of an http URL sent to an HTTP proxy: the whole URL,
// "http://host[:port]/path?query", the host as the Host line names it (an
// IPv6 address in brackets, a numeric IPv4 form as its address, an
// international name in its ASCII form), the port unless it is 80, the path
// escaped as requestTarget escapes it.
std::string absoluteFormTarget(const UrlParts& parts);
// "Proxy-Authorization: Basic <user:password in base64>" for a proxy with
// credentials; empty for one without.
std::string proxyAuthorizationLine(const ProxyServer& proxy);

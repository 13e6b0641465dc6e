#include "net/proxy_handshake.h"

#include <QByteArray>

namespace {

// "host:port" as CONNECT and its Host line name the target: an IPv6 address
// in brackets.
std::string authority(const Origin& target) {
  const std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
  return host + ":" + std::to_string(target.port);
}

void appendPort(std::string& bytes, std::uint16_t port) {
  bytes += static_cast<char>(port >> 8);
  bytes += static_cast<char>(port & 0xFF);
}

}  // namespace

ProxyHandshake::Step ProxyHandshake::close() {
  if (m_step != Step::NeedBytes) return m_step;
  return fail(closedReason());
}

ProxyHandshake::Step ProxyHandshake::fail(std::string reason) {
  m_failure = std::move(reason);
  m_output.clear();
  return m_step = Step::Failed;
}

ProxyHandshake::Step ProxyHandshake::open(std::string_view leftover) {
  m_leftover.assign(leftover);
  return m_step = Step::Open;
}

// ---------------------------------------------------------------- CONNECT

ConnectTunnel::ConnectTunnel(const Origin& target, const ProxyServer& proxy, const std::string& agent)
    : m_answer(kMaxAnswerBytes, kMaxAnswerLines) {
  std::vector<std::string> lines;
  lines.push_back("CONNECT " + authority(target) + " HTTP/1.1");
  lines.push_back("Host: " + authority(target));
  lines.push_back(proxyAuthorizationLine(proxy));
  if (!agent.empty()) lines.push_back("User-Agent: " + agent);
  m_output = buildRequest(lines);
}

ProxyHandshake::Step ConnectTunnel::feed(std::string_view bytes) {
  if (m_step != Step::NeedBytes) return m_step;
  const size_t taken = m_answer.feed(bytes);
  const Step step = readAnswer();
  // Bytes the answer's cap left over follow the answer's blank line, if any.
  if (step == Step::Open && taken < bytes.size()) {
    std::string rest = leftover();
    rest.append(bytes.substr(taken));
    open(rest);
  }
  return m_step;
}

ProxyHandshake::Step ConnectTunnel::readAnswer() {
  for (;;) {
    switch (m_answer.next()) {
      case ResponseHeaderReader::Step::NeedBytes:
        return m_step;
      case ResponseHeaderReader::Step::Line:
        continue;
      case ResponseHeaderReader::Step::End:
        if (m_answer.statusCode() >= 200 && m_answer.statusCode() <= 299) return open(m_answer.unread());
        if (m_answer.statusCode() == 0) {
          const std::string first = m_answer.lines().empty() ? std::string() : m_answer.lines().front().substr(0, 200);
          return fail("Proxy refused the tunnel: no HTTP answer (\"" + first + "\")");
        }
        return fail("Proxy refused the tunnel: " + std::to_string(m_answer.statusCode()) +
                    (m_answer.reason().empty() ? "" : " " + m_answer.reason()));
      case ResponseHeaderReader::Step::Stopped:
        if (m_answer.cut() != ResponseHeaderReader::Cut::None)
          return fail("Proxy refused the tunnel: its answer is longer than any answer to a CONNECT");
        return fail(closedReason());
    }
  }
}

std::string ConnectTunnel::closedReason() const {
  return "Proxy closed the connection before it answered the tunnel request";
}

// ---------------------------------------------------------------- SOCKS5

Socks5Handshake::Socks5Handshake(const ProxyServer& proxy, std::string connectRequest)
    : m_user(proxy.user), m_password(proxy.password), m_connectRequest(std::move(connectRequest)) {
  if (m_user.size() > 255 || m_password.size() > 255) {
    fail("SOCKS5 proxy user name or password is longer than 255 bytes");
    return;
  }
  // Version 5, then the methods offered: none, and user name and password
  // when there are credentials.
  if (proxy.hasCredentials())
    m_output = std::string("\x05\x02\x00\x02", 4);
  else
    m_output = std::string("\x05\x01\x00", 3);
}

Socks5Handshake Socks5Handshake::toName(const ProxyServer& proxy, const std::string& host, std::uint16_t port) {
  std::string request("\x05\x01\x00\x03", 4);
  request += static_cast<char>(host.size() & 0xFF);
  request += host;
  appendPort(request, port);
  Socks5Handshake handshake(proxy, request);
  if (host.empty() || host.size() > 255) handshake.fail("Host name is too long for a SOCKS5 proxy: " + host);
  return handshake;
}

Socks5Handshake Socks5Handshake::toAddress(const ProxyServer& proxy, const std::vector<std::uint8_t>& address,
                                           std::uint16_t port) {
  std::string request("\x05\x01\x00", 3);
  request += address.size() == 16 ? '\x04' : '\x01';
  request.append(address.begin(), address.end());
  appendPort(request, port);
  Socks5Handshake handshake(proxy, request);
  if (address.size() != 4 && address.size() != 16) handshake.fail("No address to send to the SOCKS5 proxy");
  return handshake;
}

ProxyHandshake::Step Socks5Handshake::feed(std::string_view bytes) {
  if (m_step != Step::NeedBytes) return m_step;
  m_buffer.append(bytes);
  return readOn();
}

ProxyHandshake::Step Socks5Handshake::readOn() {
  auto byte = [this](size_t at) { return static_cast<unsigned char>(m_buffer[at]); };
  for (;;) {
    switch (m_phase) {
      case Phase::Method: {
        if (m_buffer.size() < 2) return m_step;
        if (byte(0) != 5) return fail("SOCKS5 proxy answered with something other than SOCKS5");
        const int method = byte(1);
        m_buffer.erase(0, 2);
        if (method == 0x00) {
          m_output += m_connectRequest;
          m_phase = Phase::Reply;
        } else if (method == 0x02 && (!m_user.empty() || !m_password.empty())) {
          std::string request = "\x01";
          request += static_cast<char>(m_user.size());
          request += m_user;
          request += static_cast<char>(m_password.size());
          request += m_password;
          m_output += request;
          m_phase = Phase::Password;
        } else if (method == 0xFF) {
          return fail("SOCKS5 proxy accepts none of our authentication methods");
        } else {
          return fail("SOCKS5 proxy chose an authentication method we did not offer (" + std::to_string(method) + ")");
        }
        break;
      }
      case Phase::Password:
        if (m_buffer.size() < 2) return m_step;
        // The sub-negotiation's version is 1; any status but 0 is a refusal.
        if (byte(0) != 1 || byte(1) != 0) return fail("SOCKS5 proxy refused the user name or password");
        m_buffer.erase(0, 2);
        m_output += m_connectRequest;
        m_phase = Phase::Reply;
        break;
      case Phase::Reply: {
        if (m_buffer.size() < 5) return m_step;
        if (byte(0) != 5) return fail("SOCKS5 proxy answered with something other than SOCKS5");
        if (byte(1) != 0)
          return fail("SOCKS5 proxy refused: " + replyText(byte(1)) + " (code " + std::to_string(byte(1)) + ")");
        // The bound address, then its port.
        size_t size = 0;
        switch (byte(3)) {
          case 1:
            size = 4 + 4 + 2;
            break;
          case 4:
            size = 4 + 16 + 2;
            break;
          case 3:
            size = 4 + 1 + byte(4) + 2;
            break;
          default:
            return fail("SOCKS5 proxy answered with an address of unknown type (" + std::to_string(byte(3)) + ")");
        }
        if (m_buffer.size() < size) return m_step;
        return open(std::string_view(m_buffer).substr(size));
      }
    }
  }
}

std::string Socks5Handshake::closedReason() const {
  return "SOCKS5 proxy closed the connection during the handshake";
}

std::string Socks5Handshake::replyText(int code) {
  switch (code) {
    case 1:
      return "general SOCKS server failure";
    case 2:
      return "connection not allowed by ruleset";
    case 3:
      return "network unreachable";
    case 4:
      return "host unreachable";
    case 5:
      return "connection refused by destination host";
    case 6:
      return "TTL expired";
    case 7:
      return "command not supported";
    case 8:
      return "address type not supported";
    default:
      return "unknown reply";
  }
}

// ---------------------------------------------------------------- absolute form

std::string absoluteFormTarget(const UrlParts& parts) {
  std::string target = "http://" + hostAsNamed(parts.host);
  if (!parts.port.empty() && parts.port != "80") target += ":" + parts.port;
  return requestTarget(target) + requestTarget(parts.path);
}

std::string proxyAuthorizationLine(const ProxyServer& proxy) {
  if (!proxy.hasCredentials()) return {};
  const std::string credentials = proxy.user + ":" + proxy.password;
  const QByteArray encoded =
      QByteArray(credentials.data(), static_cast<qsizetype>(credentials.size())).toBase64();
  return "Proxy-Authorization: Basic " + encoded.toStdString();
}

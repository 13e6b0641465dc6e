// PlainTransport: a TCP connection on our own non-blocking socket, for http
// (and the socket under TlsTransport). A reset met while connecting is the
// peer's close, not a failure: a server may answer at once and reset without
// reading our request, and its answer is still there to read.
#pragma once

#include "net/transport.h"

class PlainTransport : public Transport {
 public:
  PlainTransport() = default;
  ~PlainTransport() override;  // closes the socket with a reset

  int connect(const QHostAddress& address, quint16 port) override;
  int descriptor() const override { return m_fd; }
  Io establish() override;
  Io write(const char* data, size_t size, size_t& written) override;
  Io read(char* data, size_t size, size_t& received) override;
  bool idleIntact() override;

  // Once the socket can be written after connect(): 0 when the connect
  // succeeded, else its errno.
  int connectOutcome() const;

 private:
  int m_fd = -1;
};

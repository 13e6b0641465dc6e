// The request slots: 200 fixed places for requests in flight, numbered 1 to
// 200. A slot's client carries the slot number as its tag, so every client
// event finds its slot. A scan uses slots 1 to StreamCount; an abort touches
// all 200.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/page_signals.h"

#include "base/url_queue.h"

class HttpClient;
class PageReading;

struct trequest {
  HttpClient* client = nullptr;  // the current or last request's client
  // ms, steady clock; reset when the lookup ends, or on a kept connection
  // (no lookup) when the request is sent.
  std::uint64_t startTick = 0;
  // ms; when the header ended, on a connection kept for the next request
  // (its body is read after it); 0 otherwise: the request ends there.
  std::uint64_t headerEndTick = 0;
  int chainId = 0;
  bool isRedirect = false;  // the request is a redirect hop
  std::string url;          // without the chain-id suffix
  std::string location;     // absolute Location of the current response
  // How location was found: by Location, or a refresh (set when the scan
  // reads page signals or follows refreshes; None otherwise).
  RedirectType redirectType = RedirectType::None;
  // The page's head is read for this request (null: it is not); shared with
  // the client's capture, which may outlive the request.
  std::shared_ptr<PageReading> page;
  bool readingPage = false;  // from header end on: the body is read for the head
  // What the response says of the page, when the scan reads page signals.
  std::optional<PageSignals> pageSignals;
  std::string sentCookies;  // the Cookie line's value sent with the request (cookies kept within a chain)
  bool timedOut = false;    // cut off: the row gets the timeout reason
  bool active = false;      // a request is in flight
  bool requeue = false;     // record nothing; put url back at the end of the queue
  // What the request has been through before: a second cut by "abort and
  // continue" records it with the timeout reason instead of queueing it
  // again; its waits after Retry-After are counted against the setting.
  RetryState retry{};
};

constexpr int kSlotCount = 200;

class RequestSlots {
 public:
  // Slot i, 1 <= i <= 200.
  trequest& operator[](int i) { return m_slots[static_cast<size_t>(i - 1)]; }
  const trequest& operator[](int i) const { return m_slots[static_cast<size_t>(i - 1)]; }

 private:
  std::array<trequest, kSlotCount> m_slots;
};

// The number of slots, among all 200, whose active flag is set.
int BusySlotCount(const RequestSlots& slots);

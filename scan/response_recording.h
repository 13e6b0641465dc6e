// Response recording: a finished request becomes a row of ResultRows, and a
// response with a Location queues the next hop of its redirect chain. Every
// hop gets a row of its own; the chain's origin row follows its last hop
// (finalUrl, the redirect count in `redirects`) and carries the " Loop" mark
// once the chain has visited a URL twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/request_slot.h"
#include "base/result_rows.h"
#include "base/url_queue.h"

class HttpClient;

// The reason of a request cut off by the watchdog, "abort and continue" or
// the user.
inline constexpr const char* kTimeoutReason = "Connection TimeOut (set in Options)";
// The finalUrl of a row whose response had no Location.
inline constexpr const char* kOriginalUrl = "Original";

// The monotonic millisecond tick that startTick and response times use.
std::uint64_t millisecondTick();

// The status code between the first and second blank of the header's first
// line; 0 when that text is missing, not all digits or too large.
int StatusCodeFromHeader(std::string_view text);
// Everything after the second blank of the header's first line; empty when
// the line has fewer than two blanks.
std::string ReasonFromHeader(std::string_view text);

// Appends the row of slot's finished request and gives its index. The client
// is the slot's client; the response time runs from slot.startTick to now.
// The results-grid line of an origin row is the controller's to add, once the
// row and the chain are complete.
int RecordRow(ResultRows& rows, const trequest& slot, const HttpClient& client);

// After a hop's row was recorded: the chain's origin row takes the hop's URL
// as finalUrl and one more redirect, and is marked " Loop" when the chain
// holds a URL twice (compared ignoring case). Gives the origin row's index,
// -1 (nothing changed) when the chain has no row.
int UpdateChainOrigin(ResultRows& rows, int chainId, const std::string& hopUrl);

// The redirect count of the chain's origin row as a number ("2  Loop" is 2);
// 0 for a chain without rows.
int ChainRedirects(const ResultRows& rows, int chainId);

// Queues slot.location at the queue's front as the chain's next hop while the
// chain is below maxRedirections.
void queueRedirect(UrlQueue& queue, const ResultRows& rows, const trequest& slot, int maxRedirections);

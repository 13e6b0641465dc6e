// Response recording: a finished request becomes a row of ResultRows, and a
// response with a Location queues the next hop of its redirect chain. Every
// hop gets a row of its own; the chain's origin row follows its last hop
// (finalUrl, the redirect count in `redirects`) and carries the " Loop" mark
// once the chain has visited a URL twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/request_slot.h"
#include "base/result_rows.h"
#include "base/url_queue.h"

class HttpClient;

// What one redirect chain may cost, whatever its servers send. A Location
// arrives within the client's 1 MiB header cap, and every row of a chain
// would otherwise keep it up to four times (the row's nextUrl and finalUrl,
// the hop's url, the origin's finalUrl) beside a header of up to 1 MiB, for
// up to 100 hops.
//
// The longest URL a redirect is followed to, in bytes. Common servers take a
// request line of about 8 KB (nginx's 8k buffers, Apache's 8190 bytes) unless
// raised; eight times that leaves room for every URL a server is likely to
// accept, while a row's URL texts stay small.
inline constexpr size_t kMaxRedirectUrlBytes = 64 * 1024;
// The most bytes the texts of a chain's rows may hold before its next hop is
// no longer requested. Real chains hold a few KB a hop; a chain that drags a
// header near the 1 MiB cap through every hop ends after about four of them.
inline constexpr size_t kMaxChainBytes = 4 * 1024 * 1024;
// The hop rows recorded without a request, each ending its chain: a URL
// longer than kMaxRedirectUrlBytes (its row keeps the URL's first
// kMaxRedirectUrlBytes), and a chain past kMaxChainBytes.
inline constexpr int kUrlTooLongStatus = 414;
inline constexpr const char* kUrlTooLongReason = "Not requested: URL longer than 65536 bytes";
inline constexpr int kChainTooLargeStatus = 0;
inline constexpr const char* kChainTooLargeReason = "Not requested: redirect chain over 4 MiB";

// The status code between the first and second blank of the header's first
// line; 0 when that text is missing, not all digits or too large.
int StatusCodeFromHeader(std::string_view text);
// Everything after the second blank of the header's first line; empty when
// the line has fewer than two blanks.
std::string ReasonFromHeader(std::string_view text);

// Appends the row of slot's finished request and gives its index. The client
// is the slot's client; the response time runs from slot.startTick to nowMs
// (to slot.headerEndTick when set). The client's TLS facts, when it took
// them, are kept in rows and the row points to them, with the certificate's
// days left as of now; so are slot.pageSignals when they say anything. The row's
// redirect type is slot.redirectType.
// nextUrl and finalUrl keep at most kMaxRedirectUrlBytes of slot.location.
// The results-grid line of an origin row is the controller's to add, once the
// row and the chain are complete.
int RecordRow(ResultRows& rows, const trequest& slot, const HttpClient& client, std::uint64_t nowMs);
// The row RecordRow would append, filled into row (a cleared one) without
// appending it: an answer kept aside while its request waits to be sent
// again, to be appended to rows later (its TLS facts are kept there).
void FillRow(ResultRows& rows, trow& row, const trequest& slot, const HttpClient& client, std::uint64_t nowMs);

// After a hop's row was recorded: the chain's origin row takes the hop's URL
// as finalUrl and one more redirect, and is marked " Loop" when the chain
// holds a URL twice (compared ignoring case). Gives the origin row's index,
// -1 (nothing changed) when the chain has no row.
// revisit, when given, says whether the hop repeats a request of the chain
// (a loop) in place of the test for a URL seen twice.
int UpdateChainOrigin(ResultRows& rows, int chainId, const std::string& hopUrl,
                      std::optional<bool> revisit = std::nullopt);

// The redirect count of the chain's origin row as a number ("2  Loop" is 2);
// 0 for a chain without rows.
int ChainRedirects(const ResultRows& rows, int chainId);

// The bytes the texts of a chain's rows hold.
size_t ChainBytes(const ResultRows& rows, int chainId);

// The redirect step, once slot's row is recorded: while the chain is below
// maxRedirections, slot.location goes to the queue's front as the chain's
// next hop, unless that hop may not be requested (see kMaxRedirectUrlBytes
// and kMaxChainBytes): then its row is recorded at once, with the reason, and
// the chain ends there. Gives that row's index; -1 when none was recorded.
// The caller updates the chain's origin for that row as for any hop's.
int queueRedirect(UrlQueue& queue, ResultRows& rows, const trequest& slot, int maxRedirections);

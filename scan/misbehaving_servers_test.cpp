// A scan over servers that misbehave in every way the web offers: each origin
// is recorded once, the redirects that lead nowhere get their hop rows, and
// the scan ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "base/scan_data.h"
#include "scan/response_recording.h"
#include "scan/scan_controller.h"
#include "settings/settings.h"
#include "testing/misbehaving_server.h"
#include "testing/recording_scan_events.h"
#include "testing/wait_for.h"

namespace {

TEST(MisbehavingServers, EveryOriginIsRecordedOnceAndTheScanEnds) {
  MisbehavingServer servers;
  ASSERT_TRUE(servers.start());
  ScanData data;
  Settings settings;
  settings.ConnectionTimeout = 2;
  RecordingScanEvents view;
  ScanController controller(data, [&] { return scanOptionsFrom(settings); }, view);
  controller.sslContext().addCaCertificates({servers.caCertificate()});

  data.urlQueue.setSorted(true);
  for (const std::string& url : servers.urls()) data.urlQueue.add(url);
  controller.RunScan();
  // A bound for a hung scan, far above what the cut-offs need.
  ASSERT_TRUE(waitFor([&] { return !controller.running(); }, 120000));
  EXPECT_EQ(view.messages, std::vector<std::string>{"Trelvo has finished!"});

  std::map<std::string, int> origins;
  std::map<std::string, const trow*> hops;
  for (int i = 0; i < data.resultRows.RowCount(); ++i) {
    const trow& row = data.resultRows[i];
    if (row.isRedirect)
      hops[row.url] = &row;
    else
      ++origins[row.url];
  }
  std::map<std::string, int> expected;
  for (const std::string& url : servers.urls()) expected[url] = 1;
  EXPECT_EQ(origins, expected);

  // Each redirect to where no scan may go still gets its hop row; so does
  // one that may not be requested, and the chain ends there.
  ASSERT_EQ(hops.size(), 4u);
  ASSERT_TRUE(hops.count("file:///etc/passwd"));
  EXPECT_EQ(hops["file:///etc/passwd"]->statusCode, 501);
  const std::string ipv6 = "http://[::1]:" + std::to_string(servers.serverPort()) + "/landing";
  ASSERT_TRUE(hops.count(ipv6)) << hops.begin()->first;
  EXPECT_NE(hops[ipv6]->statusCode, 200);
  const std::string huge = servers.url(std::string(MisbehavingServer::kHugeLocation) + "?");
  const auto hugeHop = std::find_if(hops.begin(), hops.end(), [&](const auto& hop) {
    return hop.first.starts_with(huge);
  });
  ASSERT_NE(hugeHop, hops.end());
  EXPECT_EQ(hugeHop->first.size(), kMaxRedirectUrlBytes);
  EXPECT_EQ(hugeHop->second->reason, kUrlTooLongReason);
  const std::string fat = servers.url(MisbehavingServer::kFatRedirect);
  ASSERT_TRUE(hops.count(fat));
  EXPECT_EQ(hops[fat]->reason, kChainTooLargeReason);

  // Whatever the servers send, a chain holds at most its bound, the row that
  // passed it and the row that says so.
  const size_t rowAtMost = HttpClient::kMaxHeaderBytes + 4 * kMaxRedirectUrlBytes + 1024;
  for (int i = 0; i < data.resultRows.RowCount(); ++i) {
    const trow& row = data.resultRows[i];
    if (!row.isRedirect) {
      EXPECT_LE(ChainBytes(data.resultRows, row.chainId), kMaxChainBytes + 2 * rowAtMost) << row.url;
    }
  }

  for (int i = 0; i < data.resultRows.RowCount(); ++i) {
    const trow& row = data.resultRows[i];
    if (row.url == servers.wrongHostUrl()) {
      EXPECT_EQ(row.reason.rfind("SSL handshake failed - ", 0), 0u) << row.reason;
    } else if (row.url == servers.url(MisbehavingServer::kHugeLine)) {
      EXPECT_LT(row.header.size(), 12u * 1024 * 1024) << "the line is kept once at most";
    }
  }
}

}  // namespace

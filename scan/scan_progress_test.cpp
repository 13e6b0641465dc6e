#include "scan/scan_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanProgressTest, RateAndTimeLeftFollowTheLastFewSecondsOnly) {
  ScanProgress progress(5);
  progress.start(100, 10000);
  // A slow start (100 URLs a second, 2 requests each) ...
  for (int t = 1; t <= 10; ++t) progress.sample(100 + t, 100 * t, 200 * t);
  EXPECT_DOUBLE_EQ(progress.requestsPerSecond(), 200);
  // ... then ten times faster: after the window only the new pace counts.
  for (int t = 1; t <= 5; ++t) progress.sample(110 + t, 1000 + 1000 * t, 2000 + 1500 * t);
  EXPECT_DOUBLE_EQ(progress.requestsPerSecond(), 1500);
  EXPECT_EQ(progress.finished(), 6000);
  EXPECT_DOUBLE_EQ(progress.secondsLeft(), 4);  // 4000 URLs left at 1000 a second
  EXPECT_EQ(progress.text(), "6000 / 10000 \u00b7 1500 req/s \u00b7 4 s left");
}

TEST(ScanProgressTest, NoEstimateBeforeAnythingFinished) {
  ScanProgress progress;
  progress.start(0, 500);
  EXPECT_EQ(progress.text(), "0 / 500 \u00b7 0 req/s");
  // Requests ended (hops, say) but no origin URL finished yet: a rate, no time.
  progress.sample(1, 0, 30);
  EXPECT_LT(progress.secondsLeft(), 0);
  EXPECT_EQ(progress.text(), "0 / 500 \u00b7 30 req/s");
  // A clock that steps back is taken as standing still, not as a negative span.
  progress.sample(0.5, 0, 40);
  EXPECT_GE(progress.requestsPerSecond(), 0);
}

TEST(ScanProgressTest, FinishedScanHasNothingLeft) {
  ScanProgress progress;
  progress.start(0, 3);
  progress.sample(2, 3, 4);
  EXPECT_EQ(progress.secondsLeft(), 0);
  EXPECT_EQ(progress.text(), "3 / 3 \u00b7 2 req/s \u00b7 0 s left");
}

TEST(ScanProgressTest, DurationTexts) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0 s"},        {-3, "0 s"},           {0.2, "1 s"},  // rounded up: something is left
      {59.5, "1 min 0 s"}, {72, "1 min 12 s"},  {3599, "59 min 59 s"},
      {3600, "1 h 00 min"}, {7500, "2 h 05 min"},
      // Beyond any whole number of seconds: capped, not undefined.
      {1e300, "8888888 h 53 min"},
  };
  for (const auto& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

}  // namespace

#!/usr/bin/env python3
# slow_reader: reads trelvo-cli's JSON Lines, pausing 6 s after the 100th,
# and counts the rows recorded as time-outs (bench/stalled_body/run.sh).
import sys, time, json
n=0; timeouts=0
for line in sys.stdin:
    n+=1
    if n==100: time.sleep(6)
    if "TimeOut" in json.loads(line)["reason"]: timeouts+=1
print("rows", n, "timeouts", timeouts)

#!/usr/bin/env python3
"""Compares two report files as two scans of one list must agree: every
origin URL recorded exactly once in each, the same rows per chain, field for
field, except the response time and the chain id (timing and order) and the
header's Date line (the time of the answer).
Prints the counts; exits 1 on a difference.
Usage: compare_reports.py REFERENCE.trelvo RESUMED.trelvo"""
import re
import sys

LINES = 15
URL, HEADER, CHAIN, TIME = 0, 1, 11, 13
DATE = re.compile(rb"(?i)<headerline>date:[^<]*")


def chains(path):
    lines = open(path, "rb").read().split(b"\r\n")
    rows = [lines[k:k + LINES] for k in range(0, len(lines) - LINES + 1, LINES)]
    by_chain, origins, doubled = {}, {}, []
    for row in rows:
        row[HEADER] = DATE.sub(b"", row[HEADER])
        by_chain.setdefault(row[CHAIN], []).append(tuple(f for k, f in enumerate(row) if k not in (CHAIN, TIME)))
    for chain_rows in by_chain.values():
        origin = chain_rows[0][URL]
        if origin in origins:
            doubled.append(origin)
        origins[origin] = chain_rows
    return len(rows), origins, doubled


ref_rows, ref, ref_doubled = chains(sys.argv[1])
got_rows, got, got_doubled = chains(sys.argv[2])
missing = [u for u in ref if u not in got]
extra = [u for u in got if u not in ref]
differ = [u for u in ref if u in got and ref[u] != got[u]]
print(f"reference: {ref_rows} rows, {len(ref)} origins; resumed: {got_rows} rows, {len(got)} origins; "
      f"origins twice: {len(got_doubled)}, missing: {len(missing)}, extra: {len(extra)}, chains differing: {len(differ)}")
for what, urls in (("twice", got_doubled), ("missing", missing), ("extra", extra), ("differing", differ)):
    for u in urls[:5]:
        print(f"  {what}: {u.decode(errors='replace')}")
sys.exit(0 if ref_rows == got_rows and not (got_doubled or ref_doubled or missing or extra or differ) else 1)

#!/usr/bin/env python3
"""Reads a scan journal (framed records: length, CRC-32, payload; a torn or
damaged record ends it) and checks it against a reference report of the same
list: no origin URL twice, every chain as the reference has it (response
times, chain ids and Date lines aside). Prints the counts; exits 1 on a fault.
Usage: check_journal.py JOURNAL REFERENCE.trelvo"""
import re
import struct
import sys
import zlib

LINES = 15
URL, HEADER, CHAIN, TIME = 0, 1, 11, 13
DATE = re.compile(rb"(?i)<headerline>date:[^<]*")


def same(row):
    row = list(row[:LINES])
    row[HEADER] = DATE.sub(b"", row[HEADER])
    return tuple(f for k, f in enumerate(row) if k not in (CHAIN, TIME))


def journal_chains(path):
    data = open(path, "rb").read()
    at, chains, torn = 0, [], 0
    while at + 8 <= len(data):
        size, crc = struct.unpack_from("<II", data, at)
        payload = data[at + 8:at + 8 + size]
        if size == 0 or len(payload) < size or zlib.crc32(payload) != crc:
            break
        if payload[:1] == b"C":
            lines = payload[1:].split(b"\r\n")[:-1]
            # Each row: the report lines, a TLS facts line, a page signals line.
            chains.append([same(lines[k:k + LINES + 2]) for k in range(0, len(lines), LINES + 2)])
        at += 8 + size
    return chains, len(data) - at


def reference_chains(path):
    lines = open(path, "rb").read().split(b"\r\n")
    by_chain = {}
    for k in range(0, len(lines) - LINES + 1, LINES):
        row = lines[k:k + LINES]
        by_chain.setdefault(row[CHAIN], []).append(same(row))
    return {rows[0][URL]: rows for rows in by_chain.values()}


chains, torn = journal_chains(sys.argv[1])
reference = reference_chains(sys.argv[2])
seen, twice, differ, unknown = set(), 0, 0, 0
for chain in chains:
    origin = chain[0][URL]
    twice += origin in seen
    seen.add(origin)
    if origin not in reference:
        unknown += 1
    elif reference[origin] != chain:
        differ += 1
rows = sum(len(c) for c in chains)
print(f"journal: {len(chains)} chains ({rows} rows) of {len(reference)} origins, torn tail {torn} bytes; "
      f"origins twice: {twice}, not in the list: {unknown}, chains differing from the reference: {differ}")
sys.exit(1 if twice or unknown or differ else 0)

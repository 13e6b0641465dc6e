#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus (testing/fuzz_corpus/<target>/) from
the string literals of the tests that feed the same code: every literal of
three bytes or more (adjacent literals joined) is one seed. Run it again
after the tests' fixtures change:  testing/make_fuzz_corpus.py [target ...]"""
import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "testing" / "fuzz_corpus"

SOURCES = {
    "csv_cells": ["intake/csv_cells_test.cpp", "intake/url_intake_test.cpp"],
    "html_links": ["intake/html_links_test.cpp", "intake/url_intake_test.cpp"],
    "xml_texts": ["intake/xml_texts_test.cpp", "intake/url_intake_test.cpp"],
    "report_file": ["reports/report_file_test.cpp"],
    "settings_files": ["settings/settings_files_test.cpp"],
    "response_recording": ["scan/response_recording_test.cpp", "net/http_client_test.cpp"],
    "url_reference": ["base/url_reference_test.cpp"],
    "request_text": ["net/http_client_test.cpp", "base/url_reference_test.cpp"],
    "response_header": ["net/response_header_test.cpp", "net/http_client_test.cpp"],
    "body_drain": ["net/body_drain_test.cpp", "net/http_client_test.cpp"],
    "cookie_jar": ["net/cookie_jar_test.cpp", "scan/chain_cookies_test.cpp"],
    "connect_tunnel": ["net/proxy_handshake_test.cpp"],
}

LITERAL = re.compile(r'(?:u8)?"((?:[^"\\\n]|\\.)*)"|R"([^(\s]*)\((.*?)\)\2"', re.S)
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'"}


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", text[i + 2:])
            out.append(int(m.group(0), 16) & 255)
            i += 2 + len(m.group(0))
        elif n in "01234567" and re.match(r"[0-7]{1,3}", text[i + 1:]):
            m = re.match(r"[0-7]{1,3}", text[i + 1:])
            out.append(int(m.group(0), 8) & 255)
            i += 1 + len(m.group(0))
        else:
            out += ESCAPES.get(n, n.encode())
            i += 2
    return bytes(out)


def literals(source):
    """Literals of a C++ file, adjacent ones joined."""
    result, current, last_end = [], None, None
    for m in LITERAL.finditer(source):
        value = unescape(m.group(1)) if m.group(3) is None else m.group(3).encode()
        if current is not None and source[last_end:m.start()].strip() == "":
            current += value
        else:
            if current is not None:
                result.append(current)
            current = value
        last_end = m.end()
    if current is not None:
        result.append(current)
    return result


def seeds(target):
    found = []
    for name in SOURCES[target]:
        path = ROOT / name
        if path.exists():
            found += [s for s in literals(path.read_text(errors="replace")) if len(s) >= 3]
    if target == "settings_files":  # the first byte picks the file
        found = [bytes([k]) + s for s in found for k in range(4)]
    if target == "request_text":  # a byte for method and version, then the URL
        found = [bytes([k]) + s for s in found for k in (0, 3)]
    if target == "response_header":  # a byte for the chunk size and the close
        found = [bytes([k]) + s for s in found for k in (0, 6, 128)]
    if target == "connect_tunnel":  # a byte for the chunk size and the close
        found = [bytes([k]) + s for s in found for k in (0, 6, 128)]
    if target == "body_drain":  # a byte for the chunk size and HEAD
        found = [bytes([k]) + s for s in found for k in (0, 7, 128)]
    if target == "cookie_jar":  # a byte for scheme, host and time, then Set-Cookie values
        found = [bytes([k]) + s for s in found for k in (0, 1, 6)]
    if target == "url_reference":  # request URL, LF, reference
        found = [b"http://a/b/c/d;p?q\n" + s for s in found] + \
                [b"https://x.example:8443/a/b\n" + s for s in found[:40]]
    return found


# The named targets, or all; seeds written by hand (*_by_hand) stay.
for target in sys.argv[1:] or SOURCES:
    folder = OUT / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        if not old.name.endswith("_by_hand"):
            old.unlink()
    for seed in seeds(target):
        (folder / hashlib.sha1(seed).hexdigest()[:16]).write_bytes(seed)
    print(target, len(list(folder.iterdir())))

#!/usr/bin/env python3
"""Prints the Debian entries of this machine's apt sources for one release.

Reads /etc/apt/sources.list and /etc/apt/sources.list.d/ (one-line *.list
files and deb822 *.sources files, as apt does; disabled entries and other
file names are skipped) and prints, one a line, "deb URI SUITE COMPONENT..."
for each binary entry whose suite is RELEASE or RELEASE-updates or
RELEASE-security, options dropped. The install test builds its throw-away
root from these, so it uses the mirror the machine is set up for.

Usage: apt_sources.py RELEASE [ETC_APT]
"""
import pathlib
import sys


def one_line_entries(text):
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        words = line.split()
        if not words or words[0] != "deb":
            continue
        words = words[1:]
        if words and words[0].startswith("["):
            while words and not words[0].endswith("]"):
                words = words[1:]
            words = words[1:]
        if len(words) >= 2:
            yield words[0], [words[1]], words[2:]


def deb822_entries(text):
    for stanza in text.split("\n\n"):
        fields, name = {}, None
        for line in stanza.splitlines():
            if line.startswith("#"):
                continue
            if line[:1].isspace() and name:
                fields[name] += " " + line.strip()
            elif ":" in line:
                name, value = line.split(":", 1)
                name = name.strip().lower()
                fields[name] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes").lower() == "no":
            continue
        for uri in fields.get("uris", "").split():
            yield uri, fields.get("suites", "").split(), fields.get("components", "").split()


def main():
    release = sys.argv[1]
    etc = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "/etc/apt")
    entries = []
    files = [etc / "sources.list"] + sorted((etc / "sources.list.d").glob("*"))
    for path in files:
        if not path.is_file():
            continue
        text = path.read_text(errors="replace")
        if path.name == "sources.list" or path.suffix == ".list":
            entries += one_line_entries(text)
        elif path.suffix == ".sources":
            entries += deb822_entries(text)
    wanted = {release, release + "-updates", release + "-security"}
    seen = set()
    for uri, suites, components in entries:
        for suite in suites:
            line = " ".join(["deb", uri, suite] + components)
            if suite in wanted and line not in seen:
                seen.add(line)
                print(line)


main()

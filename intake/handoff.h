// The new-instance hand-off: one instance writes URLs into "temporary.dat" in
// the program's folder; the next instance to start takes the file over (reads
// it into its queue, deletes it). The file is the whole protocol: each side
// renames, never overwrites, so no hand-off is lost when two meet.
#pragma once

#include <QString>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result_rows.h"
#include "base/url_queue.h"
#include "intake/grid_urls.h"

// The hand-off file's path in folder (the program's folder).
QString handoffFilePath(const QString& folder);

// Writes urls, in order and with duplicates, one a line with CR LF after
// each; an empty list gives an empty file. A hand-off file that no instance
// has taken over yet keeps its lines, and urls follow them. Throws Error when
// the file cannot be written (the old one stays as it was).
void writeHandoffFile(const std::vector<std::string>& urls, const QString& folder);

// "Run All/Selected in a new instance" before the new process starts: the
// URLs of the visible lines (of the selected ones only when onlySelected)
// written to the hand-off file. Throws Error as writeHandoffFile.
void handOffGridUrls(std::span<const GridLine> lines, const ResultRows& rows, bool onlySelected,
                     const QString& folder);

// Start-up: when folder holds a hand-off file (a folder of that name does not
// count), renames it to a name of this process's own, empties queue,
// switches it to sorted mode, adds the file's lines (no URL test; lines equal
// ignoring case stay once) and deletes it. A hand-off written meanwhile is a
// new file and stays for the next instance. onRead runs once the lines are
// read, before the delete (tests hand off again there). Returns whether a
// file was taken over. Throws Error, leaving the file and an empty queue,
// when it cannot be renamed or read.
bool takeOverHandoffFile(const QString& folder, UrlQueue& queue, const std::function<void()>& onRead = {});

// When the window is first shown after a take-over: TotalUrls becomes the
// queue's size; returns whether a scan starts (the queue is not empty).
bool handoffStartsScan(const UrlQueue& queue, int& TotalUrls);

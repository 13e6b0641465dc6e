// shownText: what a view shows of a stored text that can be huge (a header
// line or a Location of a megabyte). Qt lays out a line of text in a time that
// grows much faster than its length (minutes for a 1 MiB line), so a view shows
// a long text cut, ending in " … [N more characters]". Only the screen gets
// the cut form: the stored row, its copies and its exports keep every byte.
#pragma once

#include <QString>
#include <string_view>

// Characters of one line the Raw Header window shows before the cut.
inline constexpr qsizetype kShownLineLength = 4000;
// Characters of a grid cell shown before the cut; a cell shows one line of
// text, far fewer characters than this even in the widest column.
inline constexpr qsizetype kShownCellLength = 2000;

// The 8-bit text as the screen shows it (QString::fromLocal8Bit), each line
// (up to its LF, without a CR before it) of more than maxLength characters
// cut after maxLength and marked with the number of characters left out. Line
// breaks stay as they are. A character is a Unicode code point.
QString shownLines(std::string_view text, qsizetype maxLength = kShownLineLength);

// The same for the text as a whole: cut after maxLength characters, line
// breaks counted, and marked.
QString shownCell(std::string_view text, qsizetype maxLength = kShownCellLength);

// HTML link extraction: the href of every "a" tag of a web page, read by a
// tolerant one-pass scanner. Comments and script blocks are skipped; nothing
// is decoded or made absolute, and malformed markup is never an error: it
// only changes which tags are seen.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "intake/read_progress.h"

// Calls onLink once per opening "a" tag (self-closing ones included), in text
// order, with the value of the tag's first href attribute (any letter case);
// the empty text when the tag has none or it has no value. onProgress, when
// set, hears how far the reading has got every readProgressStep bytes.
void extractHtmlLinks(std::string_view html, const std::function<void(const std::string& href)>& onLink,
                      const ReadProgress& onProgress = {});

// XML text extraction: the character data of an XML document (typically a
// sitemap), one text per run between two pieces of markup, white space
// normalised. Element names, attributes, comments, processing instructions
// and CDATA sections never yield a text. External entities are never loaded.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/read_progress.h"

// Calls onText, in document order, with every non-empty text of the document
// (bytes up to the first byte 0), converted from the document's encoding to
// UTF-8, references replaced, blanks, tabs, CRs and LFs trimmed at both ends
// and each inner run of them made one blank. A document that is not well
// formed is read as far as the reader recovers; a text during which the
// reader met a mistake is dropped, never delivered cut short.
// onProgress, when set, hears at a piece of markup how many bytes of the
// document have been read so far, every readProgressStep or so; for a
// document in another encoding than UTF-8, an estimate from the share of the
// converted text read.
void extractXmlTexts(std::string_view document, const std::function<void(const std::string& text)>& onText,
                     const ReadProgress& onProgress = {});

// The same texts, each with the local names (namespace prefix dropped) of the
// elements open around it, outermost first: a sitemap's <loc> inside <url>
// or inside <sitemap>. Returns the first mistake the reader met ("line 3:
// ..."), or an empty text for a well-formed document; what the reader
// recovered past a mistake is still delivered.
using XmlElementTextReceiver =
    std::function<void(const std::string& text, const std::vector<std::string>& openElements)>;
std::string extractXmlElementTexts(std::string_view document, const XmlElementTextReceiver& onText,
                                   const ReadProgress& onProgress = {});

#include "intake/html_links.h"

#include <array>
#include <cstdint>

#include "base/text_utils.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The markers of the stretches whose tags are never read: comments and
// script blocks. Each marker has its own counter over the whole text; a
// character that breaks a partial match (or follows a full one) sets the
// counter back without being tried as the marker's first character, so a
// marker counts only when its characters arrive one after another from a
// fresh start ("<<!--" opens no comment; "--->" closes none).
class SkipMarkers {
 public:
  enum Result { None, Start, End };

  Result track(char c) {
    c = asciiLower(c);
    for (size_t k = 0; k < kMarkers.size(); ++k) {
      const std::string_view marker = kMarkers[k];
      if (m_counters[k] > marker.size() || c != marker[m_counters[k] - 1])
        m_counters[k] = 1;
      else
        ++m_counters[k];
    }
    for (size_t k : {1u, 3u})
      if (m_counters[k] > kMarkers[k].size()) return End;
    for (size_t k : {0u, 2u})
      if (m_counters[k] > kMarkers[k].size()) return Start;
    return None;
  }

 private:
  // Start and end marker of each pair, in registration order.
  static constexpr std::array<std::string_view, 4> kMarkers = {"<!--", "-->", "<script", "</script>"};
  std::array<size_t, 4> m_counters = {1, 1, 1, 1};
};

// Receives a completed attribute; returns true to stop the reading there.
using AttributeHandler = std::function<bool(const std::string& name, const std::string& value)>;

// Reads a tag's attributes as the tolerant scanner always has: quotes count
// only right after "=", a value is completed only by a following blank or the
// end of the text (so an attribute whose closing quote is followed directly
// by the next name is lost), and values are kept exactly as written. Each is
// handed on as it completes, so a tag of millions of attributes costs no
// more than its text.
void readAttributes(std::string_view text, const AttributeHandler& onAttribute) {
  bool nameStarted = false, afterEquals = false, valueStarted = false, inQuotes = false, namePending = false;
  std::string name, value;
  char quote = 0;
  const auto reset = [&] {
    nameStarted = afterEquals = valueStarted = inQuotes = namePending = false;
    name.clear();
    value.clear();
    quote = 0;
  };
  for (char c : text) {
    if (isBlank(c)) {
      if (inQuotes) {
        value += c;
        valueStarted = true;
      } else if (valueStarted) {
        if (onAttribute(name, value)) return;
        reset();
      } else if (nameStarted) {
        namePending = true;
      }
    } else if (c == '=') {
      if (inQuotes) {
        value += c;
        valueStarted = true;
      } else {
        afterEquals = nameStarted;
        nameStarted = valueStarted = namePending = false;
        value.clear();
      }
    } else if (c == '"' || c == '\'') {
      if (!afterEquals) {
        reset();
      } else if (!inQuotes) {
        quote = c;
        inQuotes = true;
      } else if (c == quote) {
        if (value.empty() && onAttribute(name, value)) return;
        afterEquals = inQuotes = false;
      } else {
        value += c;
        valueStarted = true;
      }
    } else {
      if (namePending) {
        if (onAttribute(name, {})) return;
        reset();
      }
      if (afterEquals) {
        value += c;
        valueStarted = true;
      } else if (nameStarted) {
        name += c;
      } else {
        name.assign(1, c);
        nameStarted = true;
      }
      namePending = false;
    }
  }
  if (valueStarted)
    onAttribute(name, value);
  else if (nameStarted)
    onAttribute(name, {});
}

// An opening tag's text: raises the link event when its name is "a".
void buildTag(std::string_view tagText, const std::function<void(const std::string& href)>& onLink) {
  size_t nameEnd = 0;
  while (nameEnd < tagText.size() && !isBlank(tagText[nameEnd]) && tagText[nameEnd] != '"' &&
         tagText[nameEnd] != '\'' && tagText[nameEnd] != '=')
    ++nameEnd;
  const std::string_view name = tagText.substr(0, nameEnd);
  if (name.size() != 1 || asciiLower(name[0]) != 'a') return;
  std::string href;
  readAttributes(tagText.substr(nameEnd), [&](const std::string& attribute, const std::string& value) {
    if (compareTextIgnoreCase(attribute, "href") != 0) return false;
    href = value;
    return true;  // the first href counts
  });
  onLink(href);
}

}  // namespace

void extractHtmlLinks(std::string_view html, const std::function<void(const std::string& href)>& onLink,
                      const ReadProgress& onProgress) {
  SkipMarkers markers;
  bool inTag = false, closingTag = false, skipping = false;
  std::string tagText;
  // No report at all without a receiver: a comparison a character.
  const size_t step = readProgressStep(html.size());
  size_t nextReport = onProgress ? step : SIZE_MAX;
  for (size_t i = 0; i < html.size(); ++i) {
    if (i >= nextReport) {
      nextReport = i + step;
      onProgress(i);
    }
    const char c = html[i];
    switch (markers.track(c)) {
      case SkipMarkers::End:
        skipping = false;
        break;
      case SkipMarkers::Start:
        if (!skipping) {
          tagText += c;
          skipping = true;
        }
        break;
      case SkipMarkers::None:
        break;
    }
    if (skipping) continue;
    switch (c) {
      case '<':
        if (!inTag) {
          tagText.clear();
          inTag = true;
        }
        break;
      case '/':
        if (inTag && i > 0 && html[i - 1] == '<')
          closingTag = true;
        else if (inTag && i + 1 < html.size() && html[i + 1] != '>')
          tagText += c;
        break;
      case '>':
        if (!inTag) break;
        // A closing tag, or whether a tag closes itself, only decides which
        // elements are open, and no link event depends on that.
        if (!closingTag && !tagText.empty()) buildTag(tagText, onLink);
        inTag = closingTag = false;
        tagText.clear();
        break;
      default:
        if (inTag) tagText += c;
        break;
    }
  }
}

#include "base/page_signals.h"

const char* redirectTypeText(RedirectType type) {
  switch (type) {
    case RedirectType::None: return "";
    case RedirectType::Location: return "Location";
    case RedirectType::RefreshHeader: return "Refresh header";
    case RedirectType::MetaRefresh: return "meta refresh";
  }
  return "";
}

RedirectType redirectTypeFromText(const std::string& text) {
  for (const auto type : {RedirectType::Location, RedirectType::RefreshHeader, RedirectType::MetaRefresh}) {
    if (text == redirectTypeText(type)) return type;
  }
  return RedirectType::None;
}

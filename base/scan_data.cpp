#include "base/scan_data.h"

#include "base/text_utils.h"

void CheckedUrls::add(std::string_view url) { m_folded.insert(foldCase(url)); }

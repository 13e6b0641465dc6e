/*
 * Folds case on insert and lookup alike, so case variants share one entry.
 */
#include "base/scan_data.h"

#include "base/text_utils.h"

void CheckedUrls::add(std::string_view url) { m_folded.insert(foldCase(url)); }

bool CheckedUrls::contains(std::string_view url) const { return m_folded.count(foldCase(url)) > 0; }

#include "base/scan_data.h"

#include "base/text_utils.h"

int BusySlotCount(const RequestSlots& slots) {
  int busy = 0;
  for (int i = 1; i <= kSlotCount; ++i)
    if (slots[i].active) ++busy;
  return busy;
}

void CheckedUrls::add(std::string_view url) { m_folded.insert(foldCase(url)); }

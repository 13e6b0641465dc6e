/*
 * Counts the active slots, starting at 1 because slot numbers are one-based.
 */
#include "scan/request_slot.h"

int BusySlotCount(const RequestSlots& slots) {
  int busy = 0;
  for (int i = 1; i <= kSlotCount; ++i)
    if (slots[i].active) ++busy;
  return busy;
}

// Fuzz target: any bytes as a CSV file cut into cells.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/errors.h"
#include "intake/csv_cells.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  try {
    readCsvCells(text, [&](std::string_view cell) { total += cell.size(); });
  } catch (const Error&) {
    return 0;  // "File is empty"
  }
  // A cell is never longer than its line, save that code 11 becomes CR LF.
  if (total > 2 * size) std::abort();
  return 0;
}

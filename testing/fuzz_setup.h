// What every fuzz target does once before its first input: the locale and
// the text tables the program's own start-up builds.
#pragma once

#include <clocale>

#include "base/text_utils.h"

#define TRELVO_FUZZ_SETUP()                                   \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {        \
    std::setlocale(LC_ALL, "");                               \
    initTextTables();                                         \
    return 0;                                                 \
  }

// The program's version, its one source: CMakeLists.txt reads it from here
// for the package, and the About box, the default User-Agent and both
// programs' --version print it. packaging/changelog's newest entry must match.
#pragma once

#define TRELVO_VERSION "1.3"

inline constexpr const char* kTrelvoVersion = TRELVO_VERSION;

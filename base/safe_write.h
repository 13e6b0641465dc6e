// Writes a whole file so that a failure leaves the old file intact: the bytes
// go to a temporary file in the same folder, which then replaces the target.
// Where the folder allows no new file, the target is written directly.
#pragma once

#include <QString>
#include <string_view>

// Throws Error naming the file and the system's reason when it cannot write.
void writeFileSafely(const QString& fileName, std::string_view bytes);

// The whole content of a file; throws Error naming the file and the reason.
std::string readWholeFile(const QString& fileName);

// Joining reports: the reports of a list's shards (trelvo-cli --shard K/N on
// several machines) made into one report, as if one scan had checked the
// whole list. Rows are copied one at a time, so reports larger than memory
// can be joined; only the chain ids change. Page signals saved with an
// input's rows are kept with them (their lines follow all the rows); TLS
// facts are not carried over.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "base/safe_write.h"

struct MergeCount {
  std::int64_t rows = 0;
  std::int64_t origins = 0;  // rows that are no redirect hop
  int chains = 0;            // chain ids given out
};

// Adds to files the report fileName that holds every row of inputs, input
// after input and each in its own order. Chain ids are numbered anew from 1
// in the order they first occur, per input: rows that shared an id in one
// input share the new one, and no two inputs share any. The rows are read
// as ReadReport reads them (a byte order mark skipped, a trailing
// incomplete row dropped) and written as WriteReport writes them. Throws
// ReportReadError when an input cannot be read or a row does not convert,
// Error when the output cannot be written; the output is then not part of
// files. count, when given, receives the figures.
void mergeReports(const std::vector<QString>& inputs, StagedFiles& files, const QString& fileName,
                  MergeCount* count = nullptr);

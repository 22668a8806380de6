#ifndef LOGTRAWLER_BENCH_VARIANTS_H
#define LOGTRAWLER_BENCH_VARIANTS_H

// Other ways the whole copy and the CRC could move their bytes, timed against
// the same peers for the record (bench/run --variants). None of them is the
// utility's code: they show what the choice of system calls gives.

#include <string>

#include "harness.h"

namespace ltbench {

void AddCopyVariants(const std::string& source, const std::string& data, int repetitions);
void AddCrcVariants(const std::string& source, int repetitions);

// Rows against the peer sides "copy-cp" and "crc-cat".
void PrintCopyVariantRows(const Timings& timings, const std::string& size);
void PrintCrcVariantRows(const Timings& timings, const std::string& size);

}  // namespace ltbench

#endif

#ifndef LOGTRAWLER_TRANSFER_GZIP_CHECK_H
#define LOGTRAWLER_TRANSFER_GZIP_CHECK_H

// Tests the compressed file `archive` with `gzip -tv`, the verdict and any
// error text of gzip appended to "gzipoutput.txt" in `folder`. Logs "The gzip
// command executed ..." with the equivalent shell command when gzip runs
// (not when that file's name does not fit or it cannot be opened). No shell is
// involved: whatever the file is called, only gzip runs, and it gets the name
// as one argument. The result of the test is not examined.
void RunGzipTest(const char* archive, const char* folder);

#endif

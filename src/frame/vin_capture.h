#ifndef LOGTRAWLER_FRAME_VIN_CAPTURE_H
#define LOGTRAWLER_FRAME_VIN_CAPTURE_H

// The vehicle identification number, empty until the capture thread has
// received one; written at most once per run.
extern char vinNum[50];

// Start function of the VIN capture thread; the argument is ignored.
void* getVINnumber(void* unused);

#endif

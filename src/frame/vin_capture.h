#ifndef LOGTRAWLER_FRAME_VIN_CAPTURE_H
#define LOGTRAWLER_FRAME_VIN_CAPTURE_H

// The vehicle identification number, empty until the capture thread has
// received one; written at most once per run, whole or not at all. The
// capture thread writes it while the tools run: read it with CopyVin.
extern char vinNum[50];

// Start function of the VIN capture thread; the argument is ignored and the
// result is null. It takes the first message on "vin_queue" after its
// subscription to "CANShadow/VIN" as the VIN, and ends after it.
void* getVINnumber(void* unused);

// Asks the notification service to deliver "CANShadow/VIN" to "vin_queue";
// failures are logged.
void SubscribeVINNotification();

// Copies vinNum (empty when no VIN has come) into `out`.
void CopyVin(char out[50]);

#endif

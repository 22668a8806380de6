#ifndef LOGTRAWLER_UNITSIM_SIM_VIN_H
#define LOGTRAWLER_UNITSIM_SIM_VIN_H

// The CAN shadow service's notification and the id it is sent with.
constexpr char kVinTopic[] = "CANShadow/VIN";
constexpr int kVinNotification = 1;

// Publishes `vin` with its NUL on CANShadow/VIN. The number of queues
// reached, or -1.
int PublishVin(const char* vin);

// Start function of a thread that sends the VIN (a const char*) to every
// queue subscribed to CANShadow/VIN, and then to each queue that subscribes,
// until the thread is aborted. Needs the service's registry.
void* SendVinToSubscribers(void* vin);

#endif

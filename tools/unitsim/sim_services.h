#ifndef LOGTRAWLER_UNITSIM_SIM_SERVICES_H
#define LOGTRAWLER_UNITSIM_SIM_SERVICES_H

#include <string>

#include "sim_replies.h"

struct ServeOptions {
    bool screenshot = true;    // answer on SS_PLM
    bool interrogator = true;  // answer on USBUPDT_MID
    std::string vin;           // sent to each CANShadow/VIN subscriber; empty: none
    ReplyOptions replies;
};

// Makes the notification service's registry and serves the unit's services
// on threads of their own until SIGTERM or SIGINT. Requests whose source is
// not a queue name get no reply. 0 after a signal, 1 when the services could
// not start.
int Serve(const ServeOptions& options);

#endif

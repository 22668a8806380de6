#include "frame/vin_capture.h"

#include <unistd.h>

char vinNum[50];

// Not built yet: the capture comes with the message services. Until then the
// thread waits, as it would for a VIN that never comes, until main aborts it.
void* getVINnumber(void*)
{
    for (;;)
        pause();
    return nullptr;
}

#ifndef LOGTRAWLER_UNITSIM_UNIT_LAYOUT_H
#define LOGTRAWLER_UNITSIM_UNIT_LAYOUT_H

// Lays out a whole simulated head unit in a unit folder, as
// scripts/unit-sandbox expects one (fs/, tmp/, dev/, bin/): the unit's log,
// dump and image folders, the Bluetooth files, a copy configuration with a
// section for each collecting tool, the programs the unit keeps in /tmp,
// the raw flash device with provisioning data and boot images, its two
// partitions, and an empty stick at fs/usb0. Every file has fixed content
// and a fixed time, so two layouts are alike byte for byte; the device image
// is sparse.

#include <string>

namespace unitsim {

// What the layout puts in the provisioning store.
constexpr char kLayoutESN[] = "ABCD1234";

struct LayoutOptions {
    // Where the stand-ins of the unit's programs are; the audio arbitration
    // viewer and CheckSystemResources are copied from here into tmp/.
    std::string stubs;
    // Also prepare a second stick at fs/usb1 holding Tolvanmere/ and
    // autoinstall.lst, which makes it the tools' choice.
    bool usb1 = false;
};

// The stubs folder of the source tree this program was built from.
std::string DefaultStubsFolder();

// Creates `dir` when missing and lays the unit out in it, replacing files
// of the same names. 0, or -1 with a line on standard error. Refuses the
// root folder, whose fs/ and tmp/ are the host's own.
int LayOutUnit(const std::string& dir, const LayoutOptions& options);

}  // namespace unitsim

#endif

#ifndef LOGTRAWLER_UNITSIM_SIM_PICTURE_H
#define LOGTRAWLER_UNITSIM_SIM_PICTURE_H

#include <cstddef>

// The screen of the unit: 800 x 480 pixels of 4 bytes (blue, green, red and
// a byte without colour), rows from the top.
constexpr size_t kScreenWidth = 800;
constexpr size_t kScreenHeight = 480;
constexpr size_t kScreenBytes = kScreenWidth * kScreenHeight * 4;

// Fills `size` bytes with the test picture: blue grows from left to right,
// green from top to bottom, red alternates in 100 x 60 squares. Past one
// screen the picture starts again, so any size is well defined.
void FillTestPicture(unsigned char* out, size_t size);

#endif

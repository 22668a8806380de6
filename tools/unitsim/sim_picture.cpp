/*
 * Fills a buffer four bytes per pixel across an 800 x 480 screen, wrapping by pixel index, so byte
 * 1536000 starts again at pixel 0.
 */
#include "sim_picture.h"

void FillTestPicture(unsigned char* out, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const size_t pixel = (i / 4) % (kScreenWidth * kScreenHeight);
        const size_t x = pixel % kScreenWidth;
        const size_t y = pixel / kScreenWidth;
        unsigned char value = 0;
        switch (i % 4) {
        case 0:
            // Scales 0..799 to 0..255; for example, x 400 gives 127.
            value = static_cast<unsigned char>(x * 255 / (kScreenWidth - 1));
            break;
        case 1:
            value = static_cast<unsigned char>(y * 255 / (kScreenHeight - 1));
            break;
        case 2:
            value = ((x / 100 + y / 60) % 2) != 0 ? 0xC0 : 0x40;
            break;
        default:
            break;
        }
        out[i] = value;
    }
}

#ifndef LOGTRAWLER_COLLECTORS_SCREENSHOT_H
#define LOGTRAWLER_COLLECTORS_SCREENSHOT_H

#include <cstddef>
#include <cstdint>

// The screen: 800 x 480 pixels of 4 bytes (blue, green, red and a byte
// without colour), rows from the top, as the screenshot service sends it.
constexpr int kScreenshotWidth = 800;
constexpr int kScreenshotHeight = 480;
constexpr long kScreenshotBytes = kScreenshotWidth * kScreenshotHeight * 4;
constexpr uint32_t kBmpHeaderSize = 54;

// How long the screenshot service may take to answer.
constexpr int kScreenshotReplyLimitMs = 30000;

// Asks the screenshot service ("SS_PLM") for the screen and stores it as
// "screenshot.bmp" in `folder`. Failures are logged; a reply that is not
// one whole screen writes no file and logs "Failed to create screenshot".
// A full stick ends the run through the I/O error policy.
void CaptureScreenshot(const char* folder, int reply_limit_ms = kScreenshotReplyLimitMs);

// Writes "<folder>/screenshot.bmp" (mode 0600) from a payload of `length`
// bytes: the header and the pixel rows, flushed to the device. 0; -2 when
// the file cannot be created; -1, with no file left, when the payload is
// not exactly one screen or a write fails. A file that cannot be created or
// written for want of space goes to the I/O error policy, which ends the
// run; a file begun is removed on the way out.
int WriteScreenshotFile(const char* folder, long length, const uint8_t* pixels);

// Writes the 54-byte header of a top-down 32-bit bitmap of the screen,
// recording `file_size`, to `fd` in one write; returns its result.
int WriteBmpHeader(uint32_t file_size, int fd);

#endif

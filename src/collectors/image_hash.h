#ifndef LOGTRAWLER_COLLECTORS_IMAGE_HASH_H
#define LOGTRAWLER_COLLECTORS_IMAGE_HASH_H

#include <cstddef>
#include <cstdint>

// Fingerprints of the boot images on the raw device /dev/hd0: the two IFS
// images found through their startup headers, and the MLO.

// Start blocks (512 bytes) of the two IFS images. An image's startup header
// lies on a 4-byte boundary in the first 1,024 bytes from there: the
// signature word, and the image's stored size 36 bytes after it.
constexpr unsigned kIFS1StartBlock = 388;
constexpr unsigned kIFS2StartBlock = 31954;
constexpr uint32_t kIFSSignature = 0x00FF7EEB;
constexpr uint32_t kIFSStoredSizeDistance = 36;

// The MLO: a 512-byte block at kMLOStart, then an 8-byte header whose first
// word is the size S of the rest, then S bytes; S is below kMLOSizeLimit.
constexpr uint64_t kMLOStart = 131072;
constexpr uint64_t kMLOHeaderStart = 131584;
constexpr uint32_t kMLOHeaderSize = 8;
constexpr uint32_t kMLOSizeLimit = 51200;

// Length in bytes of the IFS image at `startBlock`: the distance of its
// startup header's signature from the start block plus the header's stored
// size. Also stores length / 4 in `count` when the length is positive
// (callers set it to 0 first). -1 when there is no readable image.
int64_t GetIFSLength(unsigned startBlock, uint32_t* count);

// Writes "IFS_1.hash" and "IFS_2.hash" into `outputFolder` for the images
// that are present: "SHA2-256(stdin)= <digest>\n", the digest of the image
// in whole 4-byte units from its start block.
void HashIFSImages(const char* outputFolder);

// Writes the MLO's digest text to `path`. 0, or -1 when the MLO cannot be
// read or its size word is out of range; a digest file that cannot be
// created is not a failure.
int HashMLO(const char* path);

// Writes for every regular ".img" file of `imageFolder` what
// "openssl dgst -sha256" prints for it into "<name>.hash" in `outputFolder`,
// one openssl run at a time. A file it cannot stat or whose hash file cannot
// be created is passed over; a full stick ends the run.
void HashImageFolder(const char* imageFolder, const char* outputFolder);

// Creates or truncates `path` and writes the bytes. -1 when it cannot be
// created, else the result of closing it.
int WriteDigestFile(const char* path, const void* data, size_t length);

// True when the path's text from its last "." on is ".img", in any case.
bool HasImgExtension(const char* path);

#endif

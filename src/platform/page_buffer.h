// Platform calls only. On the head unit this folder is replaced by the unit's
// own libraries; here it holds our host stand-ins, written from what the
// system relies on.
#ifndef LOGTRAWLER_PLATFORM_PAGE_BUFFER_H
#define LOGTRAWLER_PLATFORM_PAGE_BUFFER_H

#include <cstddef>

// A byte buffer for large payloads (a screenshot is 1.5 MB). Large ones come
// straight from the kernel and go straight back when released: the heap
// allocator would keep a freed screenshot for reuse, and a collector that
// runs for hours would carry megabytes it no longer needs.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer() { Release(); }
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // Replaces the buffer with `size` bytes (contents undefined). False when
    // memory is short; the buffer is then empty.
    bool Allocate(size_t size);
    void Release();

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

#endif

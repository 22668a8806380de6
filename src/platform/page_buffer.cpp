/*
 * Gives out byte buffers from one of two sources: anonymous private mappings, when the build has
 * them and the size is at least kMapFrom, or malloc otherwise. mapped_ records which source was
 * used, so that Release hands the memory back the same way. Allocate releases any old buffer
 * first, and a move leaves its source empty.
 */
#include "platform/page_buffer.h"

#include <cstdlib>
#if LT_HAVE_MAP_ANONYMOUS
#include <sys/mman.h>
#endif
#include <utility>

namespace {

// Below this a heap block is cheaper than a mapping and is reused anyway.
constexpr size_t kMapFrom = 128 * 1024;

#if LT_HAVE_MAP_ANONYMOUS
constexpr bool kHaveMappings = true;

void* MapPages(size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null; converting it lets Allocate test for null
    // alone.
    return p == MAP_FAILED ? nullptr : p;
}

void UnmapPages(void* p, size_t size)
{
    munmap(p, size);
}
#else
// Without anonymous mappings the heap holds large buffers too.
constexpr bool kHaveMappings = false;

void* MapPages(size_t)
{
    return nullptr;
}

void UnmapPages(void*, size_t) {}
#endif

}  // namespace

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false))
{
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        // Frees this buffer's own block before taking over the other's, which would otherwise
        // leak.
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

bool PageBuffer::Allocate(size_t size)
{
    // Releasing first means a failed allocation leaves the buffer empty.
    Release();
    if (size == 0)
        return true;
    // A 1.5 MB screenshot (at least 131072 bytes) is mapped; a 4 KB payload comes from malloc.
    if (kHaveMappings && size >= kMapFrom) {
        void* p = MapPages(size);
        if (p == nullptr)
            return false;
        data_ = static_cast<char*>(p);
        mapped_ = true;
    } else {
        data_ = static_cast<char*>(std::malloc(size));
        if (data_ == nullptr)
            return false;
    }
    size_ = size;
    return true;
}

void PageBuffer::Release()
{
    if (data_ != nullptr) {
        // munmap needs the mapped length, which is why size_ is kept alongside data_.
        if (mapped_)
            UnmapPages(data_, size_);
        else
            std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

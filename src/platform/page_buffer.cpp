#include "platform/page_buffer.h"

#include <cstdlib>
#include <sys/mman.h>
#include <utility>

namespace {

// Below this a heap block is cheaper than a mapping and is reused anyway.
constexpr size_t kMapFrom = 128 * 1024;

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
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

bool PageBuffer::Allocate(size_t size)
{
    Release();
    if (size == 0)
        return true;
    if (size >= kMapFrom) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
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
        if (mapped_)
            munmap(data_, size_);
        else
            std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

// Arrays for the blocks that the transforms run over. A column strip reads one row per
// memory page when the rows are a page or more apart, so on Linux a large array asks for
// huge pages (where the system grants them, madvise mode): at N = 4096 that makes the
// column transform about a third faster.
#pragma once

#include <cstddef>

namespace fft {

// `count` doubles, 64-byte aligned, not initialised. Throws std::bad_alloc.
class Buffer {
public:
    explicit Buffer(size_t count);
    ~Buffer();
    Buffer(Buffer&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr, other.size_ = 0; }
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    double* data() const { return data_; }
    size_t size() const { return size_; }
    double& operator[](size_t i) const { return data_[i]; }

private:
    double* data_;
    size_t size_;
};

}  // namespace fft

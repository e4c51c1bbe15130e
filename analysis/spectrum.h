// The complex spectrum of a picture's planes, as numpy computes it:
// X = np.fft.fft2(plane), the standard DFT
//   X[u][v] = sum over y, x of s[y][x] exp(-2 pi i (u y / H + v x / W)),
// rows (y, u) from the top, for any W x H, odd sides included. Against
// numpy's complex128 fft2 of the same doubles, max |X - X_numpy| is within
// 1e-12 max |X| (the FFT's own bound, fft::Plan::error_factor(), is far
// below that for every side the pictures have).
#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "window_functions.h"

namespace analysis {

// An allocator whose elements start unset where no value is given: a
// buffer of hundreds of megabytes is then first written by the threads
// that fill it, not zeroed on one thread before.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(at)) U;
        } else {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    }
};
// The heap of a WorkerPool of the library's passes: a thread's state and the
// shared body, well under 64 KiB for any team.
inline constexpr uint64_t kTeamBytes = 64 << 10;

// Doubles(n) leaves its values unset; Doubles(n, 0.0) zeros them.
using Doubles = std::vector<double, UnsetAllocator<double>>;

// A picture's samples as doubles, plane after plane (red, green, blue, or one
// grey plane): sample (y, x) of plane p is data[(p * height + y) * width + x],
// y from the top.
struct SamplePlanes {
    size_t width = 0, height = 0, planes = 0;
    Doubles data;
    double* plane(size_t p) { return data.data() + p * width * height; }
    const double* plane(size_t p) const { return data.data() + p * width * height; }
};

// From interleaved samples (`channels` a pixel, pixel after pixel, the top
// row first), of 8 or 16 bits.
SamplePlanes planes_from_interleaved(const uint8_t* samples, size_t width, size_t height, size_t channels);
SamplePlanes planes_from_interleaved(const uint16_t* samples, size_t width, size_t height, size_t channels);
size_t sample_planes_bytes(size_t width, size_t height, size_t planes);

// Each plane's X[u][v] in the standard layout (np.fft.fft2's, frequency 0 at
// u = v = 0), real and imaginary parts apart: X[u][v] of plane p is
// re(p)[u * width + v] + i im(p)[u * width + v]. frequency_radius.h maps the
// centred layout (np.fft.fftshift's) onto it.
class Spectrum {
public:
    Spectrum() = default;
    Spectrum(size_t width, size_t height, size_t planes);  // zeros
    // Its values unset, for a writer that sets every one.
    struct Unset {};
    Spectrum(size_t width, size_t height, size_t planes, Unset);
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t planes() const { return planes_; }
    double* re(size_t p) { return re_.data() + p * width_ * height_; }
    double* im(size_t p) { return im_.data() + p * width_ * height_; }
    const double* re(size_t p) const { return re_.data() + p * width_ * height_; }
    const double* im(size_t p) const { return im_.data() + p * width_ * height_; }
    std::complex<double> at(size_t p, size_t u, size_t v) const {
        return {re(p)[u * width_ + v], im(p)[u * width_ + v]};
    }
    // The value at (row, column) of the centred layout.
    std::complex<double> centred(size_t p, size_t row, size_t column) const;

private:
    size_t width_ = 0, height_ = 0, planes_ = 0;
    Doubles re_, im_;
};

// The largest side (fft::Plan's), and whether a W x H picture of `planes`
// planes can be transformed at all: sides 1..kMaxSide, and its buffers'
// sizes countable in size_t.
inline constexpr size_t kMaxSide = size_t(1) << 27;
bool transformable(size_t width, size_t height, size_t planes);

// How far a long computation is, 0..1, told on the caller's thread after
// each pass of the transform over a plane.
using Progress = std::function<void(double)>;

// The spectrum of every plane of `picture` multiplied by the window:
// np.fft.fft2(plane * np.outer(w_H, w_W)), on `threads` threads (0: every
// core), the same bits on any number. A plane is real, so its spectrum is
// conjugate symmetric: it is made as PlaneTransform::forward_real makes it,
// at about half the cost of a complex transform, and X(-u, -v) is exactly
// the conjugate of X(u, v). false when `cancel` turned true first (`out`
// is then incomplete). `progress` hears each pass (two a plane).
// std::invalid_argument for a picture that is not transformable(), and
// std::bad_alloc when memory runs out.
bool compute_spectrum(const SamplePlanes& picture, const Window& window, unsigned threads,
                      const std::atomic<bool>* cancel, Spectrum& out, const Progress& progress = {});

// The heap that compute_spectrum holds at its peak beyond the picture: the
// spectrum, the FFT plans, the threads' scratch and stacks, the window.
uint64_t spectrum_bytes(size_t width, size_t height, size_t planes, unsigned threads);

}  // namespace analysis

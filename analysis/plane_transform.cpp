#include "plane_transform.h"

#include <algorithm>
#include <stdexcept>

#include "spectrum.h"
#include "window_functions.h"

namespace analysis {

static_assert(kMaxSide == fft::Plan::kMaxSize);

namespace {
// A range of about a quarter of a thread's share, a whole number of strips,
// so that a slow core takes fewer ranges and no strip is split.
size_t range_for(size_t count, unsigned threads, size_t strip) {
    const size_t quarter = std::max<size_t>(1, count / (4 * size_t(threads)));
    return (quarter + strip - 1) / strip * strip;
}

// The plan's twiddles and Bluestein chirp: at most a few complex values a
// point of the padded length (below 4 n), as the engine counts them.
uint64_t plan_bytes(size_t n) { return 256 * uint64_t(n) + (uint64_t(1) << 20); }
}  // namespace

PlaneTransform::PlaneTransform(size_t width, size_t height, unsigned threads)
    : width_(width), height_(height), team_(resolve_threads(threads)) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw std::invalid_argument("analysis: a side out of the transform's range");
    across_ = std::make_unique<fft::Plan>(uint32_t(width));
    if (height != width) down_ = std::make_unique<fft::Plan>(uint32_t(height));
    const fft::Plan& down = down_ ? *down_ : *across_;
    const size_t scratch =
        std::max(across_->scratch_doubles(across_->strip_width()), down.scratch_doubles(down.strip_width()));
    scratch_.resize(team_.size());
    for (auto& s : scratch_) s.resize(scratch);
}

bool PlaneTransform::ranges(size_t count, unsigned strip, const std::atomic<bool>* cancel,
                            const std::function<void(size_t, size_t, unsigned)>& body) {
    const size_t range = range_for(count, team_.size(), strip);
    const size_t ranges = (count + range - 1) / range;
    return team_.run(ranges, cancel,
                     [&](size_t r, unsigned thread) { body(r * range, std::min(count, (r + 1) * range), thread); });
}

bool PlaneTransform::share(size_t count, const std::atomic<bool>* cancel,
                           const std::function<void(size_t, size_t)>& body) {
    return ranges(count, across_->strip_width(), cancel,
                  [&](size_t first, size_t last, unsigned) { body(first, last); });
}

bool PlaneTransform::forward(double* re, double* im, const std::atomic<bool>* cancel) {
    const size_t w = width_;
    return ranges(w, down().strip_width(), cancel,
                  [&](size_t first, size_t last, unsigned thread) {
                      down().columns(re, im, w, first, last, scratch_[thread].data());
                  }) &&
           passed() &&
           ranges(height_, across_->strip_width(), cancel,
                  [&](size_t first, size_t last, unsigned thread) {
                      across_->rows(re, im, w, first, last, scratch_[thread].data());
                  }) &&
           passed();
}

bool PlaneTransform::forward_real(const double* samples, const std::vector<double>& down,
                                  const std::vector<double>& across, double* re, double* im,
                                  const std::atomic<bool>* cancel) {
    const size_t w = width_, h = height_, pairs = (h + 1) / 2, half = w / 2;
    const fft::Plan& columns_plan = this->down();
    // Row y's pair lies in row 2j = y - y % 2: real part y even, imaginary part y odd.
    const bool loaded = share(pairs, cancel, [&](size_t first, size_t last) {
        for (size_t y = 2 * first; y < std::min(h, 2 * last); y += 2) {
            window_row(samples + y * w, down[y], across, re + y * w);
            if (y + 1 < h) {
                window_row(samples + (y + 1) * w, down[y + 1], across, im + y * w);
            } else {
                std::fill(im + y * w, im + (y + 1) * w, 0.0);
            }
        }
    });
    if (!loaded) return false;
    if (!ranges(pairs, across_->strip_width(), cancel, [&](size_t first, size_t last, unsigned thread) {
            across_->rows(re, im, 2 * w, first, last, scratch_[thread].data());
        }))
        return false;
    passed();
    // Each pair's Z parted into its two rows' spectra at v = 0 .. W / 2,
    // which the columns need. Z(v) and Z(W - v) are read before either is
    // written, and W - v > W / 2 for the others, so the part is in place.
    const bool parted = share(pairs, cancel, [&](size_t first, size_t last) {
        for (size_t y = 2 * first; y < std::min(h, 2 * last); y += 2) {
            double *zr = re + y * w, *zi = im + y * w;
            double *br = re + (y + 1) * w, *bi = im + (y + 1) * w;
            const bool second = y + 1 < h;
            for (size_t v = 0; v <= half; ++v) {
                const size_t m = v == 0 ? 0 : w - v;
                const double ar = zr[v], ai = zi[v], mr = zr[m], mi = zi[m];
                zr[v] = (ar + mr) * 0.5;
                zi[v] = (ai - mi) * 0.5;
                if (second) {
                    br[v] = (ai + mi) * 0.5;
                    bi[v] = (mr - ar) * 0.5;
                }
            }
        }
    });
    if (!parted) return false;
    const bool columns =
        ranges(half + 1, columns_plan.strip_width(), cancel, [&](size_t first, size_t last, unsigned thread) {
            columns_plan.columns(re, im, w, first, last, scratch_[thread].data());
        });
    return columns && passed() && share(h, cancel, [&](size_t first, size_t last) {
               for (size_t u = first; u < last; ++u) {
                   const size_t mu = u == 0 ? 0 : h - u;
                   const double *mr = re + mu * w, *mi = im + mu * w;
                   double *xr = re + u * w, *xi = im + u * w;
                   for (size_t v = half + 1; v < w; ++v) {
                       xr[v] = mr[w - v];
                       xi[v] = -mi[w - v];
                   }
               }
           });
}

bool PlaneTransform::inverse(double* re, double* im, const std::atomic<bool>* cancel) {
    const double scale = double(width_ * height_);
    const size_t w = width_;
    return share(height_, cancel,
                 [&](size_t first, size_t last) {
                     for (size_t i = first * w; i < last * w; ++i) im[i] = -im[i];
                 }) &&
           forward(re, im, cancel) && share(height_, cancel, [&](size_t first, size_t last) {
               for (size_t i = first * w; i < last * w; ++i) {
                   re[i] /= scale;
                   im[i] = -im[i] / scale;
               }
           });
}

bool PlaneTransform::inverse_real(double* re, double* im, const std::atomic<bool>* cancel) {
    const size_t w = width_, h = height_, pairs = (h + 1) / 2, half = w / 2;
    const double scale = double(w * h);
    const fft::Plan& columns_plan = down();
    // The inverse as the forward transform of the conjugate (real, so no
    // conjugate after): columns 0 .. W / 2 of conj Y.
    const bool conjugated = share(h, cancel, [&](size_t first, size_t last) {
        for (size_t u = first; u < last; ++u)
            for (size_t v = 0; v <= half; ++v) im[u * w + v] = -im[u * w + v];
    });
    if (!conjugated ||
        !ranges(half + 1, columns_plan.strip_width(), cancel, [&](size_t first, size_t last, unsigned thread) {
            columns_plan.columns(re, im, w, first, last, scratch_[thread].data());
        }))
        return false;
    passed();
    // Each row C(y) is conjugate symmetric: C(y, W - v) = conj C(y, v). Rows
    // 2j and 2j + 1 joined into Z = C(2j) + i C(2j + 1) in row 2j, Z(v) and
    // Z(W - v) both from C at v <= W / 2.
    const bool joined = share(pairs, cancel, [&](size_t first, size_t last) {
        for (size_t y = 2 * first; y < std::min(h, 2 * last); y += 2) {
            double *ar = re + y * w, *ai = im + y * w;
            const double *br = re + (y + 1) * w, *bi = im + (y + 1) * w;
            const bool second = y + 1 < h;
            for (size_t v = 0; v <= half; ++v) {
                const size_t m = v == 0 ? 0 : w - v;
                const double cr = ar[v], ci = ai[v], dr = second ? br[v] : 0.0, di = second ? bi[v] : 0.0;
                ar[v] = cr - di;
                ai[v] = ci + dr;
                if (m != v) {
                    ar[m] = cr + di;
                    ai[m] = dr - ci;
                }
            }
        }
    });
    if (!joined || !ranges(pairs, across_->strip_width(), cancel, [&](size_t first, size_t last, unsigned thread) {
            across_->rows(re, im, 2 * w, first, last, scratch_[thread].data());
        }))
        return false;
    passed();
    return share(pairs, cancel, [&](size_t first, size_t last) {
        for (size_t y = 2 * first; y < std::min(h, 2 * last); y += 2) {
            double *a = re + y * w, *b = re + (y + 1) * w;
            const double* z = im + y * w;
            for (size_t x = 0; x < w; ++x) {
                a[x] /= scale;
                if (y + 1 < h) b[x] = z[x] / scale;
            }
        }
    });
}

uint64_t PlaneTransform::bytes(size_t width, size_t height, unsigned threads) {
    const unsigned team = resolve_threads(threads);
    const uint64_t scratch =
        8 * uint64_t(std::max(fft::Plan::scratch_doubles_for(uint32_t(std::min(width, kMaxSide))),
                              fft::Plan::scratch_doubles_for(uint32_t(std::min(height, kMaxSide)))));
    const uint64_t stacks = 64 * 1024;
    return plan_bytes(width) + (height != width ? plan_bytes(height) : 0) + team * (scratch + stacks);
}

}  // namespace analysis

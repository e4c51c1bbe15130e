// A plain mixed-radix FFT: self-sorting (Stockham) stages of the smallest
// prime factors first, each stage a direct p-point DFT and a twiddle, run
// across all sequences of a block at once so that the inner loops stride
// through memory by one. Large prime factors cost O(n * p); this is the
// simple stand-in until the fast plan replaces it.
#include "fft_plan.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace fft {

namespace {

constexpr double kUnit = 0x1p-53;  // unit roundoff of double

double gamma(double k) { return k * kUnit / (1 - k * kUnit); }

}  // namespace

struct Plan::Impl {
    uint32_t n = 1;
    struct Stage {
        uint32_t p, m, s;               // radix, sub-length after the stage, span before it
        std::vector<double> tw_re, tw_im;  // exp(-2 pi i q k / (p m)) at [q * p + k]
        std::vector<double> w_re, w_im;    // exp(-2 pi i r k / p) at [r * p + k]
    };
    std::vector<Stage> stages;
    double error = 0;
};

Plan::Plan(uint32_t n) : impl(new Impl) {
    impl->n = n ? n : 1;
    n = impl->n;
    // exp(-2 pi i r / n) for r in [0, n), from long double, with the exact
    // values where they are known, so every root is within half an ulp a part.
    std::vector<double> root_re(n), root_im(n);
    const long double two_pi = 6.283185307179586476925286766559005768L;
    for (uint32_t r = 0; r < n; ++r) {
        const uint64_t r4 = uint64_t(r) * 4;
        if (r == 0) { root_re[r] = 1; root_im[r] = 0; continue; }
        if (r4 == n) { root_re[r] = 0; root_im[r] = -1; continue; }
        if (r4 == 2ull * n) { root_re[r] = -1; root_im[r] = 0; continue; }
        if (r4 == 3ull * n) { root_re[r] = 0; root_im[r] = 1; continue; }
        const long double a = two_pi * (long double)r / (long double)n;
        root_re[r] = double(cosl(a));
        root_im[r] = double(-sinl(a));
    }
    auto root = [&](uint64_t e, double& re, double& im) {
        re = root_re[e % n];
        im = root_im[e % n];
    };
    // Error of one stage of radix p (see error_factor in the header): each
    // output is w * sum_r a_r * omega^(rk), with roots off by at most mu,
    // complex products off by sqrt(2) gamma_2 and a sum of p terms by
    // gamma_(p-1), all relative to sum_r |a_r|; over the p outputs of a
    // butterfly that gives ||error||_2 <= p * c_p * ||a||_2.
    const double mu = 1.1 * kUnit;
    double bound = 1.0, exact = 1.0;
    uint32_t len = n, s = 1;
    while (len > 1) {
        uint32_t p = 2;
        while (len % p) ++p;  // ends at len itself for a prime
        Impl::Stage st;
        st.p = p;
        st.m = len / p;
        st.s = s;
        st.tw_re.resize(size_t(st.m) * p);
        st.tw_im.resize(size_t(st.m) * p);
        for (uint32_t q = 0; q < st.m; ++q)
            for (uint32_t k = 0; k < p; ++k) root(uint64_t(q) * k * (n / len), st.tw_re[q * p + k], st.tw_im[q * p + k]);
        st.w_re.resize(size_t(p) * p);
        st.w_im.resize(size_t(p) * p);
        for (uint32_t r = 0; r < p; ++r)
            for (uint32_t k = 0; k < p; ++k) root(uint64_t(r * k % p) * (n / p), st.w_re[r * p + k], st.w_im[r * p + k]);
        const double c = 1.01 * (2 * mu + 2 * std::sqrt(2.0) * gamma(2) + gamma(p - 1));
        bound *= std::sqrt(double(p)) + p * c;
        exact *= std::sqrt(double(p));
        impl->stages.push_back(std::move(st));
        s *= p;
        len /= p;
    }
    // Products of perturbed stage matrices: prod(||A_k|| + eta_k) - prod ||A_k||.
    impl->error = 1.01 * (bound - exact) + 1e-300;
}

Plan::~Plan() { delete impl; }

uint32_t Plan::size() const { return impl->n; }

double Plan::error_factor() const { return impl->error; }

size_t Plan::scratch_doubles(size_t count) const { return 4 * size_t(impl->n) * count; }

void Plan::columns(double* re, double* im, size_t stride, size_t first, size_t last, double* scratch) const {
    const size_t W = last - first, n = impl->n;
    if (W == 0 || n == 1) return;
    double* xr = scratch;
    double* xi = xr + n * W;
    double* yr = xi + n * W;
    double* yi = yr + n * W;
    for (size_t t = 0; t < n; ++t) {
        std::memcpy(xr + t * W, re + t * stride + first, W * sizeof(double));
        std::memcpy(xi + t * W, im + t * stride + first, W * sizeof(double));
    }
    for (const Impl::Stage& st : impl->stages) {
        const size_t p = st.p, m = st.m, span = size_t(st.s) * W;
        for (size_t q = 0; q < m; ++q) {
            for (size_t k = 0; k < p; ++k) {
                double* __restrict outr = yr + (p * q + k) * span;
                double* __restrict outi = yi + (p * q + k) * span;
                if (p == 2) {
                    const double* ar = xr + q * span;
                    const double* ai = xi + q * span;
                    const double* br = xr + (q + m) * span;
                    const double* bi = xi + (q + m) * span;
                    if (k == 0) {
                        for (size_t i = 0; i < span; ++i) {
                            outr[i] = ar[i] + br[i];
                            outi[i] = ai[i] + bi[i];
                        }
                        continue;
                    }
                    for (size_t i = 0; i < span; ++i) {
                        outr[i] = ar[i] - br[i];
                        outi[i] = ai[i] - bi[i];
                    }
                } else {
                    for (size_t i = 0; i < span; ++i) outr[i] = outi[i] = 0.0;
                    for (size_t r = 0; r < p; ++r) {
                        const double cr = st.w_re[r * p + k], ci = st.w_im[r * p + k];
                        const double* ar = xr + (q + r * m) * span;
                        const double* ai = xi + (q + r * m) * span;
                        for (size_t i = 0; i < span; ++i) {
                            outr[i] = outr[i] + (ar[i] * cr - ai[i] * ci);
                            outi[i] = outi[i] + (ar[i] * ci + ai[i] * cr);
                        }
                    }
                }
                const double wr = st.tw_re[q * p + k], wi = st.tw_im[q * p + k];
                if (wr == 1.0 && wi == 0.0) continue;
                for (size_t i = 0; i < span; ++i) {
                    const double tr = outr[i], ti = outi[i];
                    outr[i] = tr * wr - ti * wi;
                    outi[i] = tr * wi + ti * wr;
                }
            }
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    for (size_t t = 0; t < n; ++t) {
        std::memcpy(re + t * stride + first, xr + t * W, W * sizeof(double));
        std::memcpy(im + t * stride + first, xi + t * W, W * sizeof(double));
    }
}

}  // namespace fft

#include "fft_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fft {

namespace {

// sin(x) and cos(x) for 0 <= x <= pi/4 from their Taylor series to x^27 and x^26 (the
// rest below 1e-33), by Horner's rule in long double: no library function, so every
// platform with the same long double computes the same bits, and the same twiddles.
void sin_cos(long double x, long double& s, long double& c) {
    const long double x2 = x * x;
    long double ps = 1.0L, pc = 1.0L;
    for (int k = 13; k >= 1; --k) {
        ps = 1.0L - x2 / (long double)((2 * k) * (2 * k + 1)) * ps;
        pc = 1.0L - x2 / (long double)((2 * k - 1) * (2 * k)) * pc;
    }
    s = x * ps;
    c = pc;
}

}  // namespace

LdComplex unit_root(uint64_t e, uint64_t n) {
    constexpr long double kHalfPi = 1.57079632679489661923132169163975144L;
    e %= n;
    // 2*pi*e/n = (pi/2) * (q + r/n): q whole quarter turns, then an angle psi below pi/2,
    // taken from the nearer end so that the series sees at most pi/4.
    const uint64_t q = 4 * e / n, r = 4 * e - q * n;
    long double c0, s0;  // cos(psi), sin(psi)
    if (r == 0) {
        c0 = 1.0L;
        s0 = 0.0L;
    } else if (2 * r <= n) {
        sin_cos(kHalfPi * (long double)r / (long double)n, s0, c0);
    } else {
        sin_cos(kHalfPi * (long double)(n - r) / (long double)n, c0, s0);  // of pi/2 - psi
    }
    long double c, s;
    switch (q) {
    case 0:
        c = c0, s = s0;
        break;
    case 1:
        c = -s0, s = c0;
        break;
    case 2:
        c = -c0, s = -s0;
        break;
    default:
        c = s0, s = -c0;
        break;
    }
    return {c, -s};
}

std::vector<uint32_t> radices_of(uint32_t n) {
    std::vector<uint32_t> twos, fours, odd;
    while (n % 4 == 0) fours.push_back(4), n /= 4;
    if (n % 2 == 0) twos.push_back(2), n /= 2;
    for (uint32_t p : {3u, 5u, 7u, 11u, 13u}) {
        while (n % p == 0) odd.push_back(p), n /= p;
    }
    if (n != 1) return {};
    // The first pass has no twiddles; the radix-4 passes, the cheapest per row, run last
    // on the long blocks.
    std::vector<uint32_t> r = twos;
    r.insert(r.end(), odd.begin(), odd.end());
    r.insert(r.end(), fours.begin(), fours.end());
    return r;
}

uint32_t smooth_size(uint32_t at_least) {
    uint64_t best = UINT64_MAX;
    for (uint64_t a = 1; a < 2 * uint64_t(at_least) + 2; a *= 2) {
        for (uint64_t b = a; b < 2 * uint64_t(at_least) + 2; b *= 3) {
            for (uint64_t c = b; c < 2 * uint64_t(at_least) + 2; c *= 5) {
                if (c >= at_least && c < best) best = c;
            }
        }
    }
    return uint32_t(best);
}

// The passes' rounding, per pass of each radix, in units of 2^-53: eta_r = tau + beta_r
// (fft_bound.cpp) with the twiddles' tau about 4.9. Only the order of these sums matters,
// and they are sums of small integers, the same on every platform.
namespace {
uint32_t pass_rounding(uint32_t r) {
    switch (r) {
    case 2:
        return 59;  // tau + u
    case 4:
        return 69;  // tau + 2u
    case 3:
        return 147;  // tau + sqrt(6) gamma_4
    default:
        return 239;  // 5: tau + sqrt(10) gamma_6
    }
}
}  // namespace

// Bluestein's bound is about m G times twice the inner transform's factor, and m G (the
// chirp spectrum's largest modulus) hardly depends on m (2.11 to 2.16 sqrt(n) for n =
// 13378 from m = 27000 to 32768): a length whose passes round less gives a bound up to
// about twice as tight. Among the lengths 2^a 3^b 5^c from 2n - 1 to a quarter more than
// that, the one with the least rounding in its passes, the shorter one on a tie.
uint32_t bluestein_size(uint32_t n) {
    const uint64_t least = 2 * uint64_t(n) - 1, most = least + least / 4;
    uint64_t best = smooth_size(uint32_t(least)), best_score = UINT64_MAX;
    for (uint64_t a = 1; a <= most; a *= 2) {
        for (uint64_t b = a; b <= most; b *= 3) {
            for (uint64_t c = b; c <= most; c *= 5) {
                if (c < least) continue;
                uint64_t score = 0;
                for (uint32_t r : radices_of(uint32_t(c))) score += pass_rounding(r);
                if (score < best_score || (score == best_score && c < best)) best = c, best_score = score;
            }
        }
    }
    return uint32_t(best);
}

namespace {

// Position p of the scratch holds input row perm(p): the digit reversal of the
// decimation in time, whose outermost split (the last pass) is by radices.back().
std::vector<uint32_t> digit_reversal(uint32_t n, const std::vector<uint32_t>& radices) {
    std::vector<uint32_t> perm(n);
    for (uint32_t p0 = 0; p0 < n; ++p0) {
        uint32_t p = p0, size = n, index = 0, scale = 1;
        for (size_t i = radices.size(); i-- > 0;) {
            const uint32_t r = radices[i], sub = size / r;
            index += scale * (p / sub);
            p %= sub;
            scale *= r;
            size = sub;
        }
        perm[p0] = index;
    }
    return perm;
}

LdComplex mul(LdComplex a, LdComplex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// The same decimation in time in long double, each radix-r butterfly as r direct sums
// of products with the roots exp(-2*pi*i*e/L) (the bound of long_double_error_factor).
std::vector<LdComplex> long_double_fft(const std::vector<LdComplex>& x, const std::vector<uint32_t>& radices) {
    const uint32_t n = uint32_t(x.size());
    const std::vector<uint32_t> perm = digit_reversal(n, radices);
    std::vector<LdComplex> roots(n), y(n), group;
    for (uint32_t e = 0; e < n; ++e) roots[e] = unit_root(e, n);
    for (uint32_t p = 0; p < n; ++p) y[p] = x[perm[p]];
    uint32_t m = 1;
    for (uint32_t r : radices) {
        const uint32_t block = r * m, step = n / block;
        group.resize(r);
        for (uint32_t base = 0; base < n; base += block) {
            for (uint32_t k = 0; k < m; ++k) {
                for (uint32_t j = 0; j < r; ++j) group[j] = y[base + j * m + k];
                for (uint32_t q = 0; q < r; ++q) {
                    LdComplex s{0.0L, 0.0L};
                    for (uint32_t j = 0; j < r; ++j) {
                        const LdComplex t = mul(group[j], roots[uint64_t(j) * (k + q * m) % block * step]);
                        s = {s.re + t.re, s.im + t.im};
                    }
                    y[base + q * m + k] = s;
                }
            }
        }
        m = block;
    }
    return y;
}

}  // namespace

RadixTables make_radix_tables(uint32_t n, const std::vector<uint32_t>& radices) {
    RadixTables t;
    t.n = n;
    t.perm = digit_reversal(n, radices);
    t.place.resize(n);
    for (uint32_t p = 0; p < n; ++p) t.place[t.perm[p]] = p;
    size_t doubles = 0;
    uint32_t m = 1;
    for (uint32_t r : radices) doubles += 2 * size_t(r - 1) * m, m *= r;
    t.twiddles.resize(doubles);
    m = 1;
    size_t at = 0;
    for (uint32_t r : radices) {
        t.passes.push_back({r, m, nullptr});
        for (uint32_t k = 0; k < m; ++k) {
            for (uint32_t j = 1; j < r; ++j) {
                const LdComplex w = unit_root(uint64_t(j) * k, uint64_t(r) * m);
                t.twiddles[at++] = double(w.re);
                t.twiddles[at++] = double(w.im);
            }
        }
        m *= r;
    }
    at = 0;
    for (Pass& p : t.passes) p.tw = t.twiddles.data() + at, at += 2 * size_t(p.radix - 1) * p.m;
    return t;
}

BluesteinSetup make_bluestein(uint32_t n) {
    BluesteinSetup s;
    BluesteinTables& t = s.tables;
    t.n = n;
    const uint32_t m = bluestein_size(n);
    const std::vector<uint32_t> radices = radices_of(m);
    t.inner = make_radix_tables(m, radices);
    // b_t = exp(i*pi*t^2/n) = exp(-2*pi*i*(2n - t^2 mod 2n)/(2n)), t^2 reduced exactly.
    std::vector<LdComplex> c(m, LdComplex{0.0L, 0.0L});
    t.chirp.resize(2 * size_t(n));
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t e = uint64_t(k) * k % (2 * uint64_t(n));
        const LdComplex b = unit_root(2 * uint64_t(n) - e, 2 * uint64_t(n));
        t.chirp[2 * k] = double(b.re);
        t.chirp[2 * k + 1] = double(b.im);
        c[k] = b;
        if (k > 0) c[m - k] = b;
    }
    const std::vector<LdComplex> spectrum = long_double_fft(c, radices);
    t.spectrum.resize(2 * size_t(m));
    const long double u = 0x1p-53L, uld = long_double_unit();
    long double largest = 0.0L, largest_stored = 0.0L;
    for (uint32_t k = 0; k < m; ++k) {
        const LdComplex v{spectrum[k].re / m, spectrum[k].im / m};
        t.spectrum[2 * k] = double(v.re);
        t.spectrum[2 * k + 1] = double(v.im);
        largest = std::max(largest, std::sqrt(v.re * v.re + v.im * v.im) * (1 + 4 * uld));
        const long double sr = t.spectrum[2 * k], si = t.spectrum[2 * k + 1];
        largest_stored = std::max(largest_stored, std::sqrt(sr * sr + si * si));
    }
    // The stored value differs from the long-double one by the rounding of each part (at
    // most u times its modulus), and that from the exact one by the long-double transform's
    // error on the long-double chirp (whose entries are off by at most mu_ld): a norm-wise
    // bound, so also one for every entry, divided by m (one more long-double rounding).
    const long double mu_ld = long_double_root_error(), chirp_norm = std::sqrt((long double)(2 * n - 1));
    const long double transform =
        (long_double_error_factor(m, radices) * (1 + mu_ld) + std::sqrt((long double)m) * mu_ld) * chirp_norm / m *
            (1 + uld) +
        uld * largest;
    s.spectrum_error = double(2 * (u * largest * (1 + uld) + transform));
    s.spectrum_max = double(largest_stored) * (1 + 0x1p-50);
    return s;
}

}  // namespace fft

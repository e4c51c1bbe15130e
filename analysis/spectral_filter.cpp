/*
 * Filters the planes of a picture by a mask over their frequencies, and holds the steps around
 * that: reading a band from text, building its mask and rounding filtered samples to integer
 * levels. Masks are laid out with zero frequency in the centre, while the transforms use the
 * standard order, so filter_planes translates each index as it multiplies. Work is split by rows
 * over a team of threads, each row writing only its own part of the output. The byte functions
 * estimate the memory of the steps they are named after.
 */
#include "spectral_filter.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "frequency_radius.h"
#include "plane_transform.h"
#include "worker_pool.h"

namespace analysis {

// Works in place, two planes a round. A false return can leave the picture half done: planes of
// earlier rounds are already overwritten, and the final copy of a round can itself stop partway.
// Bad sizes or mask values throw before any sample is changed.
bool filter_planes(SamplePlanes& picture, std::span<const double> mask, unsigned threads,
                   const std::atomic<bool>* cancel, const Progress& progress) {
    const size_t w = picture.width, h = picture.height, n = w * h;
    if (!transformable(w, h, picture.planes) || picture.data.size() != n * picture.planes)
        throw std::invalid_argument("analysis: a picture that cannot be transformed");
    if (mask.size() != n) throw std::invalid_argument("analysis: a mask of another size than the picture");
    for (double m : mask) {
        // The negated test also refuses NaN, which would fail both comparisons.
        if (!(m >= 0 && m <= 1)) throw std::invalid_argument("analysis: a mask value outside 0..1");
    }
    PlaneTransform transform(w, h, threads);
    size_t passes = 0;
    const size_t rounds = (picture.planes + 1) / 2;
    // A round makes four passes, two forward and two back. Three planes need two rounds, so each
    // pass adds 1/8. pass_done runs on the caller's thread, so the plain counter needs no lock.
    if (progress) transform.pass_done = [&] { progress(double(++passes) / double(4 * rounds)); };
    Doubles re(n), im(n);
    // The planes are real, so each filtered plane, the real part of the
    // inverse of M X, is the inverse of S X with S(k) = (M(k) + M(-k)) / 2,
    // the mask made symmetric (X(-k) = conj X(k)); S X is conjugate symmetric
    // and its inverse real. Two planes a and b then go in one complex
    // transform each way: the inverse of S fft2(a + i b) is a' + i b'. A
    // plane left alone goes by the real transforms.
    const std::vector<double> ones_across(w, 1.0), ones_down(h, 1.0);
    for (size_t p = 0; p < picture.planes; p += 2) {
        double* a = picture.plane(p);
        // Null for the last plane of an odd count, which switches the rest of the round to the
        // real transforms.
        double* b = p + 1 < picture.planes ? picture.plane(p + 1) : nullptr;
        const bool loaded = b ? transform.share(h, cancel,
                                                [&](size_t first, size_t last) {
                                                    std::copy(a + first * w, a + last * w, re.data() + first * w);
                                                    std::copy(b + first * w, b + last * w, im.data() + first * w);
                                                }) &&
                                    transform.forward(re.data(), im.data(), cancel)
                              : transform.forward_real(a, ones_down, ones_across, re.data(), im.data(), cancel);
        if (!loaded) return false;
        // The mask lies over the centred layout: frequency (u, v) of the
        // standard one takes the mask's value at its centred place. The
        // real inverse reads columns 0 .. W / 2 alone.
        const size_t columns = b ? w : w / 2 + 1;
        const bool masked = transform.share(h, cancel, [&](size_t first, size_t last) {
            for (size_t u = first; u < last; ++u) {
                const double* row = mask.data() + centred_of_standard(u, h) * w;
                // Row -u is h - u: with 8 rows, 3 pairs with 5 and 4 with itself. Row 0 is its own
                // mirror and needs the special case, as h - 0 lies outside the plane.
                const double* mirror = mask.data() + centred_of_standard(u == 0 ? 0 : h - u, h) * w;
                for (size_t v = 0; v < columns; ++v) {
                    // Where the mask holds 1 at k and 0 at -k, both places get 0.5. A mask that is
                    // already symmetric is applied unchanged.
                    const double s =
                        (row[centred_of_standard(v, w)] + mirror[centred_of_standard(v == 0 ? 0 : w - v, w)]) * 0.5;
                    re[u * w + v] *= s;
                    im[u * w + v] *= s;
                }
            }
        });
        if (!masked) return false;
        // The inverse has to match the forward transform chosen above: the real one leaves only
        // the first plane in re, and im holds nothing usable afterwards.
        if (!(b ? transform.inverse(re.data(), im.data(), cancel)
                : transform.inverse_real(re.data(), im.data(), cancel)))
            return false;
        const bool stored = transform.share(h, cancel, [&](size_t first, size_t last) {
            std::copy(re.data() + first * w, re.data() + last * w, a + first * w);
            if (b) std::copy(im.data() + first * w, im.data() + last * w, b + first * w);
        });
        if (!stored) return false;
    }
    return true;
}

uint64_t filter_bytes(size_t width, size_t height, unsigned threads) {
    // Sixteen bytes a sample are the two work planes re and im, reused by every round.
    return 16 * uint64_t(width) * height + PlaneTransform::bytes(width, height, threads) + window_bytes(width, height);
}

// Turns separate planes into interleaved levels: sample i of plane p goes to i * planes + p.
// max_level must fit in 16 bits.
std::vector<uint16_t> levels_of(const SamplePlanes& picture, unsigned max_level, unsigned threads) {
    const size_t w = picture.width, n = w * picture.height, planes = picture.planes;
    std::vector<uint16_t> levels(n * planes);
    const double top = double(max_level);
    WorkerPool team(resolve_threads(threads));
    team.run(picture.height, nullptr, [&](size_t row, unsigned) {
        for (size_t p = 0; p < planes; ++p) {
            const double* plane = picture.plane(p);
            for (size_t i = row * w; i < (row + 1) * w; ++i) {
                // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and
                // 3.5 becomes 4.
                const double v = std::nearbyint(plane[i]);
                // Clamped before the cast, because converting a double outside the range of
                // uint16_t is undefined.
                levels[i * planes + p] = uint16_t(v > top ? top : v >= 0 ? v : 0);  // NaN: 0
            }
        }
    });
    return levels;
}

uint64_t levels_bytes(size_t width, size_t height, size_t planes) {
    return 2 * uint64_t(width) * height * planes + kTeamBytes;
}

// Accepts "small:large", so "3:40" gives small 3 and large 40; anything else gives nullopt.
std::optional<Band> band_from_text(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view s, double& out) {
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
        // The whole piece must be used up, which refuses "40px" and, as the split is at the first
        // colon, "1:2:3". from_chars also reads "inf" and "nan", so finiteness is tested
        // separately.
        return !s.empty() && error == std::errc() && end == s.data() + s.size() && std::isfinite(out);
    };
    Band band;
    if (!number(text.substr(0, colon), band.small) || !number(text.substr(colon + 1), band.large)) return std::nullopt;
    // A small of 0 is allowed; equal or reversed ends are not.
    if (!(band.small >= 0 && band.small < band.large)) return std::nullopt;
    return band;
}

std::vector<double> bandpass_mask(const Band& band, size_t width, size_t height, unsigned threads) {
    std::vector<double> mask(width * height);
    WorkerPool team(resolve_threads(threads));
    team.run(height, nullptr, [&](size_t r, unsigned) {
        for (size_t c = 0; c < width; ++c) {
            const double f = centred_radius(r, c, width, height);
            const double a = 2 * band.large * f, b = 2 * band.small * f;
            // The first factor takes out low frequencies, the second high ones; both lie in 0..1,
            // as filter_planes demands. For 3:40 at f = 0.0125, a = 1 and b = 0.075, giving 0.632
            // * 0.994 = 0.629. With small 0 the second factor is 1 throughout. Zero frequency
            // would come out as 0, so it is set to 1, which keeps the plane's mean.
            mask[r * width + c] = f == 0 ? 1.0 : (1 - std::exp(-(a * a))) * std::exp(-(b * b));
        }
    });
    return mask;
}

uint64_t mask_bytes(size_t width, size_t height) { return 8 * uint64_t(width) * height + kTeamBytes; }

}  // namespace analysis

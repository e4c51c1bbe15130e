// The fft engine's corrections: the outputs that the first bounds leave
// undecided, tried again with finer estimates (the correction terms
// computed at each by the ramp weights) and finer bounds (the column
// pass's angle errors term by term), see error_bounds.h; or left to the
// fallback as they are, where that settles them for less.
#include <algorithm>
#include <cmath>

#include "engine_run.h"
#include "fallback.h"

using namespace fft_engine;

// angles, roundings: per output (in the order of at), the column pass's
// angle and rounding terms (DefinitionBound::row), or none.
bool FftEngine::Run::listed_outputs(int p, const std::vector<uint32_t>& at, const DefinitionBound& def,
                                    const PlaneMoments& m, const TransformError& t,
                                    const std::vector<RowLimits>& limits, const Estimate& est,
                                    const std::vector<double>* angles, const std::vector<double>* roundings) {
    const OutputPlane& mag = image_of(p);
    constexpr size_t kPerItem = 1024;
    return team.run((at.size() + kPerItem - 1) / kPerItem, dft.cancel, [&](size_t item, unsigned w) {
        const size_t end = std::min(at.size(), (item + 1) * kPerItem);
        for (size_t i = item * kPerItem; i < end; ++i) {
            const uint32_t u = at[i] / N, v = at[i] % N;
            double xre, xim;
            est(u, v, xre, xim);
            const double angle = angles ? (*angles)[i] : -1, rounding = roundings ? (*roundings)[i] : -1;
            settle(p, w, u, v, xre, xim, RowBound(def, m, t, e.delta_, u, limits[u], angle, rounding)(v), mag);
        }
    });
}

// One both_ramp_outputs, phase by phase: the outputs at[q] (ascending) of
// the pass's planes jobs[q] (blue alone, or red and green as the pair red +
// i green), whose spectra are in spec_re/spec_im (spectrum()), with both
// parts of the correction computed at each: F[j x](u, v) along column v and
// F[c x](u, v) along row u of the plane's spectrum, by the ramp weights
// (error_bounds.h), then X = F + i delta (u A + v B). The new estimates go
// to found[q], in the order of at[q]: 4N steps an output.
//
// Both parts go in one sweep of the spectrum in row order, every output of
// both planes at once, a row k with its mirror N - k (the pair's values at
// row k are made of both): a band of such pairs of rows adds each output's
// column terms F(k, v) w(k - u) of those rows, reading each row once for
// all the outputs (a noisy picture leaves them in nearly every column, and
// gathering columns missed the cache at every term), and takes the row
// parts of the outputs in those rows while the rows are at hand; the bands'
// sums are added in band order. The column terms are summed in another
// order than along a gathered column, which the bound allows (any order);
// the bands depend on N alone, so every thread count gives the same bits.
// Each output's sums are its own: the order in which the phases visit the
// outputs changes no bit.
class FftEngine::Run::BothRampOutputs {
public:
    BothRampOutputs(Run& run, const PlaneJob* jobs, int planes, const std::vector<uint32_t>* at, std::vector<Cx>* found)
        : r_(run), N(run.N), jobs_(jobs), planes_(planes), at_(at), found_(found), wr_(run.e.ramp_re_.get()),
          wi_(run.e.ramp_im_.get()), pair_(jobs[0].p != 2), offset_{0, at[0].size()} {
        for (int q = 0; q < planes; ++q) count_ += at[q].size();
    }

    bool run() {
        list_outputs();
        find_rows();
        along_column_.resize(count_);
        along_row_.resize(count_);
        return column_parts() && new_estimates();
    }

private:
    struct Row {
        uint32_t u;
        size_t begin[2], end[2];  // of at[q]
    };
    // column_chunk(N) outputs of the list from `first`, in at most two
    // stretches [from[h], to[h]) of one part each (the second empty where
    // the chunk holds one part only).
    struct Chunk {
        size_t first, size;
        size_t from[2], to[2];
    };

    // The list: every output of both planes, by the part of the pair it
    // takes (red's, then green's; or the plane's own), then by column, so
    // that a row's values are read in order: its column v, its place N - u
    // in the weights. order_[j]: the output's place in at[0] then at[1];
    // part_of_[j]: the part column_terms takes for it. A sort of the K
    // outputs (K log K steps) and 13 bytes an output.
    void list_outputs() {
        order_.resize(count_), col_.resize(count_), base_.resize(count_), part_of_.resize(count_);
        std::vector<uint32_t> all;
        all.reserve(count_);
        for (int q = 0; q < planes_; ++q) all.insert(all.end(), at_[q].begin(), at_[q].end());
        std::vector<uint32_t> column(count_);
        std::vector<int8_t> part(count_);
        for (size_t i = 0; i < count_; ++i) {
            order_[i] = uint32_t(i), column[i] = all[i] - all[i] / N * N;
            part[i] = pair_ ? int8_t(jobs_[i < at_[0].size() ? 0 : 1].p == 1) : int8_t(-1);
        }
        std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
            return part[a] != part[b] ? part[a] < part[b] : column[a] != column[b] ? column[a] < column[b] : a < b;
        });
        for (size_t j = 0; j < count_; ++j) {
            const uint32_t i = order_[j];
            col_[j] = column[i], base_[j] = N - all[i] / N, part_of_[j] = part[i];
        }
    }

    // The rows with outputs, each with its stretch of at[0] and at[1];
    // row_at_[u] indexes rows_, or is -1. A merge of the two lists (K
    // steps) and 4N bytes.
    void find_rows() {
        row_at_.assign(N, -1);
        size_t i[2] = {0, 0};
        const size_t size[2] = {at_[0].size(), planes_ > 1 ? at_[1].size() : 0};
        while (i[0] < size[0] || i[1] < size[1]) {
            uint32_t u = N;
            for (int q = 0; q < planes_; ++q)
                if (i[q] < size[q]) u = std::min(u, at_[q][i[q]] / N);
            Row r{u, {i[0], i[1]}, {i[0], i[1]}};
            for (int q = 0; q < planes_; ++q) {
                while (i[q] < size[q] && at_[q][i[q]] / N == u) ++i[q];
                r.end[q] = i[q];
            }
            row_at_[u] = int32_t(rows_.size());
            rows_.push_back(r);
        }
    }

    // The column parts, chunk by chunk: each chunk a sweep of the spectrum
    // in bands of row pairs shared by the threads, then its bands' sums.
    // The spectrum read once a chunk; 16 column_bands(N) bytes an output of
    // the chunk for the bands' sums.
    bool column_parts() {
        const size_t chunk = std::min(count_, column_chunk(N));
        part_re_.resize(size_t(bands_) * chunk);
        part_im_.resize(size_t(bands_) * chunk);
        bool ok = true;
        for (size_t first = 0; ok && first < count_; first += chunk) {
            const size_t m = std::min(chunk, count_ - first);
            size_t split = 0;
            while (split < m && part_of_[first + split] == part_of_[first]) ++split;
            const Chunk c{first, m, {0, split}, {split, m}};
            ok = r_.team.run(bands_, r_.dft.cancel, [&](size_t b, unsigned w) { sweep_band(c, uint32_t(b), w); });
            if (ok) add_bands(c);
        }
        return ok;
    }

    // Band b of a chunk: the column terms of its rows k and their mirrors
    // N - k for each output of the chunk into the band's sums, 2 steps an
    // output a row; in the first chunk, the row parts of the outputs in
    // those rows as well.
    void sweep_band(const Chunk& c, uint32_t b, unsigned w) {
        const size_t m = c.size;
        double* ar = part_re_.data() + b * m;
        double* ai = part_im_.data() + b * m;
        std::fill_n(ar, m, 0.0);
        std::fill_n(ai, m, 0.0);
        const uint32_t k0 = b * band_, k1 = std::min(N / 2 + 1, k0 + band_);
        for (uint32_t k = k0; k < k1; ++k) {
            const uint32_t kb = k ? N - k : 0;
            // Row k, then its mirror (the same two rows, now in the cache).
            for (int r = 0; r < (kb == k ? 1 : 2); ++r) {
                const uint32_t x = r ? kb : k, xb = r ? k : kb;
                for (int h = 0; h < 2; ++h) {
                    const size_t i = c.from[h];
                    if (i < c.to[h])
                        column_terms(r_.b1re[x], r_.b1im[x], r_.b1re[xb], r_.b1im[xb], N, part_of_[c.first + i],
                                     col_.data() + c.first + i, base_.data() + c.first + i, c.to[h] - i, wr_ + x,
                                     wi_ + x, ar + i, ai + i);
                }
                if (c.first == 0) row_parts(x, w);
            }
        }
    }

    // The row parts of row u's outputs: the pair's rows u of red and green
    // unpaired together (4N steps), then 2N steps an output.
    void row_parts(uint32_t u, unsigned w) {
        if (row_at_[u] < 0) return;
        const Row& r = rows_[size_t(row_at_[u])];
        const double* row_re[2] = {r_.b1re[u], nullptr};
        const double* row_im[2] = {r_.b1im[u], nullptr};
        if (pair_) {
            double* out[8];
            for (int j = 0; j < 8; ++j) out[j] = r_.thread_scratch(w) + size_t(j) * N;
            unpair_rows(r_.b1re[u], r_.b1im[u], r_.b1re[u ? N - u : 0], r_.b1im[u ? N - u : 0], int(N), true, out);
            row_re[0] = out[0], row_im[0] = out[1], row_re[1] = out[4], row_im[1] = out[5];
        }
        for (int q = 0; q < planes_; ++q)
            for (size_t i = r.begin[q]; i < r.end[q]; ++i) {
                const uint32_t v = at_[q][i] - u * N;
                along_row_[offset_[q] + i] = ramp_dot(row_re[q], row_im[q], wr_ + N - v, wi_ + N - v, N);
            }
    }

    // Each output's column part: its bands' sums in band order,
    // column_bands(N) steps an output.
    void add_bands(const Chunk& c) {
        for (size_t i = 0; i < c.size; ++i) {
            Cx A{0, 0};
            for (uint32_t b = 0; b < bands_; ++b) A.re += part_re_[b * c.size + i], A.im += part_im_[b * c.size + i];
            along_column_[order_[c.first + i]] = A;
        }
    }

    // Each output's new estimate X = F + i delta (u A + v B) into found,
    // then its byte or its mark from its bound, a row to a work item: about
    // 20 steps an output.
    bool new_estimates() {
        for (int q = 0; q < planes_; ++q) found_[q].assign(at_[q].size(), Cx{0, 0});
        return r_.team.run(rows_.size(), r_.dft.cancel, [&](size_t item, unsigned w) {
            const Row& r = rows_[item];
            const uint32_t u = r.u;
            for (int q = 0; q < planes_; ++q) {
                if (r.begin[q] == r.end[q]) continue;
                const PlaneJob& job = jobs_[q];
                const RowBound bound(job.def, job.m, job.t, r_.e.delta_, u, job.limits[u]);
                for (size_t i = r.begin[q]; i < r.end[q]; ++i) {
                    const uint32_t v = at_[q][i] - u * N;
                    const Cx A = along_column_[offset_[q] + i], B = along_row_[offset_[q] + i],
                             F = r_.spectrum(job.p, u, v);
                    const double U = u, V = v;
                    const Cx sum{U * A.re + V * B.re, U * A.im + V * B.im};
                    const Cx X{F.re - r_.e.delta_ * sum.im, F.im + r_.e.delta_ * sum.re};
                    found_[q][i] = X;
                    r_.settle(job.p, w, u, v, X.re, X.im, bound(v), r_.image_of(job.p), q);
                }
            }
        });
    }

    Run& r_;
    const uint32_t N;
    const PlaneJob* const jobs_;
    const int planes_;
    const std::vector<uint32_t>* const at_;
    std::vector<Cx>* const found_;
    const double *const wr_, *const wi_;  // the ramp weights
    const bool pair_;
    const size_t offset_[2];  // of at[q] in along_column_ and along_row_
    const uint32_t band_ = column_band_pairs(N), bands_ = column_bands(N);
    size_t count_ = 0;
    std::vector<uint32_t> order_, col_, base_;
    std::vector<int8_t> part_of_;
    std::vector<Row> rows_;
    std::vector<int32_t> row_at_;
    std::vector<Cx> along_column_, along_row_;  // A and B, in the order of at[0] then at[1]
    std::vector<double> part_re_, part_im_;     // [band][output of the chunk]
};

bool FftEngine::Run::both_ramp_outputs(const PlaneJob* jobs, int planes, const std::vector<uint32_t>* at,
                                       std::vector<Cx>* found) {
    return BothRampOutputs(*this, jobs, planes, at, found).run();
}

// The outputs `at` (ascending) of plane p, whose estimates est(u, v,
// re, im) gives, once more with the column pass's angle errors taken
// term by term in each of their rows (error_bounds.h): N steps a row.
// rowsum[j]: the plane's sum of row j.
//
// Where `plain` is true, spectrum(p, ., .) still holds the plane's own
// transform (each value within t.e_f of F[x]), and the angle errors get a
// second bound, through the row pass as a whole rather than column by
// column. With d_j = a_hat(j, u) - a(j, u), the angle part of the column
// pass's errors reaches the output through the exact row kernel as
//   A(u, v) = sum_c sum_j x[j][c] (exp(-i a_hat_j) - exp(-i a_j)) exp(-i C c v / N)
//           = sum_j (exp(-i a_hat_j) - exp(-i a_j)) yt_j(v),
//   yt_j(v) = sum_c x[j][c] exp(-i C c v / N),
// so |A| <= sum_j |d_j| |yt_j(v)| <= ||d||_2 ||yt(v)||_2 (Cauchy-Schwarz).
// With y_j(v) = sum_c x[j][c] omega^(c v): |yt_j - y_j| <= delta v sum_c c
// x[j][c] (exp(-i C m / N) = omega^m exp(i delta m)), so ||yt - y||_2 <=
// delta v sum c x; and F(u', v) = sum_j y_j(v) omega^(j u') gives, by
// Parseval, ||y(v)||_2^2 = (1/N) sum_u' |F(u', v)|^2 <= (1/N) sum_u'
// (|F_hat(u', v)| + e_f)^2. For a noisy picture |yt_j(v)| is about
// sqrt(N) times the row's mean sample where the term by term bound takes
// the row's whole sum: a hundred times less at 4096. Its cost: N values
// down each column that holds an output.
bool FftEngine::Run::with_exact_angles(int p, const std::vector<uint32_t>& at, const std::vector<double>& rowsum,
                                       const DefinitionBound& def, const PlaneMoments& m, const TransformError& t,
                                       const std::vector<RowLimits>& limits, const Estimate& est, bool plain,
                                       const double* roots) {
    const std::vector<size_t> starts = row_starts(at);
    std::vector<double> angle_sums(N, -1.0), angle_squares(N, -1.0), row_roundings(N, -1.0);
    // N nonnegative products and their sum in any order: within
    // gamma_(N+1) of the exact sum.
    const double grow = (1 + 2 * gamma_k(double(N) + 1)) * (1 + 1e-12);
    bool ok = team.run(starts.size() - 1, dft.cancel, [&](size_t i, unsigned) {
        const uint32_t u = at[starts[i]] / N;
        double sum = 0, squares = 0, deviations = 0;
        for (uint32_t j = 0; j < N; ++j) {
            const double d = angle_deviation(j, u, N, kAngleFactor);
            sum += rowsum[j] * d;
            squares += d * d;
            deviations += d;
        }
        angle_sums[u] = sum * grow;
        angle_squares[u] = squares * grow;
        row_roundings[u] = def.rounding_near_means(u, N, kAngleFactor, deviations * grow);
    });
    // Each output's angle and rounding terms from its row's.
    auto row_terms = [&](const std::vector<uint32_t>& list, std::vector<double>& angles,
                         std::vector<double>& roundings) {
        angles.resize(list.size());
        roundings.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            angles[i] = angle_sums[list[i] / N], roundings[i] = row_roundings[list[i] / N];
    };
    std::vector<double> angles, roundings;
    row_terms(at, angles, roundings);
    if (!ok || !plain) return ok && listed_outputs(p, at, def, m, t, limits, est, &angles, &roundings);
    std::vector<uint32_t> still = at;
    if (roots) {
        // First with each column's energy as the transform's row pass summed
        // it (roots[v] >= sqrt(sum_u' |F(u', v)|^2 / N), column_peaks),
        // which needs no walk down the columns: for a pair about sqrt(2)
        // above the plane's own.
        const double slope = e.delta_ * (1 + 1e-9) * m.c1;
        for (size_t i = 0; i < at.size(); ++i) {
            const uint32_t u = at[i] / N, v = at[i] % N;
            const double whole = std::sqrt(angle_squares[u]) * (roots[v] + slope * double(v)) * (1 + 1e-9);
            angles[i] = std::min(angles[i], whole);
        }
        if (!listed_outputs(p, at, def, m, t, limits, est, &angles, &roundings)) return false;
        still = collect_marks();
        if (still.empty()) return true;
    }
    // Then the columns of those still undecided from the plane's own values.
    row_terms(still, angles, roundings);
    std::vector<uint32_t> columns(still.size());
    for (size_t i = 0; i < still.size(); ++i) columns[i] = still[i] % N;
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    // sum_u' (|F_hat(u', v)| + e_f)^2 >= sum_u' |F(u', v)|^2, rounded up.
    std::vector<double> energy(columns.size());
    ok = team.run(columns.size(), dft.cancel, [&](size_t k, unsigned) {
        double sum = 0;
        for (uint32_t u = 0; u < N; ++u) {
            const Cx F = spectrum(p, u, columns[k]);
            const double a = std::sqrt(F.re * F.re + F.im * F.im) * (1 + 1e-12) + t.e_f;
            sum += a * a;
        }
        energy[k] = sum * grow;
    });
    for (size_t i = 0; ok && i < still.size(); ++i) {
        const uint32_t u = still[i] / N, v = still[i] % N;
        const size_t k = size_t(std::lower_bound(columns.begin(), columns.end(), v) - columns.begin());
        angles[i] = std::min(angles[i], whole_angle_bound(angle_squares[u], energy[k], N, e.delta_, v, m.c1));
    }
    return ok && listed_outputs(p, still, def, m, t, limits, est, &angles, &roundings);
}

// A line, a dot or a flat picture puts outputs exactly on byte edges:
// magnitudes that are whole multiples of N. Their estimates land within the
// transform's actual error of the edge, far inside the bound, and what
// settles them is the definition's own rounding, which no finer estimate
// shows: the corrections would cost their rows and decide none. Undecided
// outputs of a noisy picture lie anywhere within their margins (at 4096
// one in several thousand within a ten-thousandth of it), so a
// hundred-thousandth sends almost none of them on. Only the route depends
// on this; every route gives the definition's bytes.
std::vector<uint32_t> FftEngine::Run::take_ties(const PlaneJob& job, std::vector<uint32_t>& at) const {
    constexpr double kTie = 1e-5;
    std::vector<uint32_t> ties, rest;
    for (size_t first = 0; first < at.size();) {
        const uint32_t u = at[first] / N;
        const RowBound bound(job.def, job.m, job.t, e.delta_, u, job.limits[u]);
        for (; first < at.size() && at[first] / N == u; ++first) {
            const uint32_t v = at[first] % N;
            const Cx X = spectrum(job.p, u, v);
            const double magnitude = std::sqrt(X.re * X.re + X.im * X.im);
            const double edge = std::round(magnitude / N) * N;
            const bool tie = std::fabs(magnitude - edge) < kTie * margin(magnitude, 0, bound(v));
            (tie ? ties : rest).push_back(at[first]);
        }
    }
    at.swap(rest);
    return ties;
}

// The others get both parts of the correction at each output, then, where
// still undecided, the angles as they are.
bool FftEngine::Run::both_parts_at_outputs(PlaneFacts& P, const PlaneJob* jobs, int planes) {
    if (modes.flag_all) return true;
    std::vector<uint32_t> listed[2];
    std::vector<Cx> found[2];
    std::vector<PlaneJob> last;
    // Exact ties go to the definition as they are; so do the planes whose
    // other undecided outputs the definition settles for less (mostly
    // black, or few distinct columns).
    std::vector<uint32_t> ties[2];
    bool to_fallback[2] = {false, false};
    for (int q = 0; q < planes; ++q) {
        const PlaneJob& job = jobs[q];
        TransformError t = job.t;
        std::vector<uint32_t>& at = P.undecided[job.p];
        if (modes.corrections == FftCorrections::as_needed) ties[q] = take_ties(job, at);
        to_fallback[q] = modes.corrections == FftCorrections::as_needed && at.size() >= N / 2 &&
                         fallback_is_cheaper(P.x[job.p], N, at, P.columns[job.p], team, dft.cancel);
        if (modes.corrections != FftCorrections::never && !at.empty() && !to_fallback[q]) {
            ++report.corrected;
            const double e_ramp = ramp_error(t.e_f, job.m.total, N, e.ramp_sum_);
            t = {t.e_f, e_ramp, e_ramp};
            listed[q] = P.undecided[job.p];
        }
        last.push_back({job.p, job.def, job.m, t, job.limits});
    }
    if (modes.corrections != FftCorrections::never) {
        if (!both_ramp_outputs(last.data(), planes, listed, found)) return false;
        for (int q = 0; q < planes; ++q)
            if (!listed[q].empty()) P.undecided[jobs[q].p] = collect_marks(q);
    }
    for (int q = 0; q < planes; ++q) {
        const int p = jobs[q].p;
        std::vector<uint32_t>& undecided = P.undecided[p];
        if (undecided.empty() || to_fallback[q]) continue;
        auto estimate = [&](uint32_t u, uint32_t v, double& re, double& im) {
            const uint32_t i = u * N + v;
            const auto it = std::lower_bound(listed[q].begin(), listed[q].end(), i);
            const Cx X =
                it != listed[q].end() && *it == i ? found[q][size_t(it - listed[q].begin())] : spectrum(p, u, v);
            re = X.re, im = X.im;
        };
        if (!with_exact_angles(p, undecided, P.rowsums[p], P.def[p], P.m[p], last[size_t(q)].t, jobs[q].limits,
                               estimate, true, jobs[q].column_root))
            return false;
        undecided = collect_marks();
    }
    // Blue's spectrum stays in spec_re/spec_im: the finer estimates go there
    // once all are made and read (each read its neighbours, and the finest
    // bound the plane's own transform, as they were).
    for (int q = 0; q < planes; ++q)
        if (jobs[q].p == 2)
            for (size_t i = 0; i < listed[q].size(); ++i) {
                b1re[listed[q][i] / N][listed[q][i] % N] = found[q][i].re;
                b1im[listed[q][i] / N][listed[q][i] % N] = found[q][i].im;
            }
    for (int q = 0; q < planes; ++q) {
        std::vector<uint32_t>& undecided = P.undecided[jobs[q].p];
        const size_t middle = undecided.size();
        undecided.insert(undecided.end(), ties[q].begin(), ties[q].end());
        std::inplace_merge(undecided.begin(), undecided.begin() + std::ptrdiff_t(middle), undecided.end());
    }
    return true;
}

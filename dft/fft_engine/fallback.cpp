#include "fallback.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "angle_tables.h"
#include "block_kernels.h"
#include "centring.h"
#include "definition_kernels.h"
#include "plane_columns.h"
#include "dft.h"
#include "worker_pool.h"

namespace {

// Rows of a group's table: whole panels of the column products.
uint32_t table_rows() { return BlockKernels::round_up(kFallbackRows, block_kernels().column_panel); }

}  // namespace

size_t fallback_scratch_doubles(uint32_t n) {
    const BlockKernels& k = block_kernels();
    const uint32_t rows = table_rows();
    return 2 * size_t(rows) * n + k.column_scratch(rows, n);
}

// The shared table of the commonest columns' angles: at most n^2 bytes, so
// that it stays a small part of the engine's peak (n / 16 columns of n
// cosines and sines).
size_t shared_angle_columns(uint32_t n) { return std::max<size_t>(1, n / 16); }

// A plane's columns are shared when it has at most this many distinct ones
// (n^2 / 32 bytes a plane at most).
uint32_t most_shared_columns(uint32_t n) { return std::max<uint32_t>(1, n / 32); }

// A row of column pass values is summed over its nonzero values alone when
// at most this fraction of them is nonzero.
constexpr uint32_t kLiveFraction = 2;  // half

size_t fallback_rows_bytes(uint32_t n, unsigned threads) {
    const size_t T = threads ? threads : 1, slots = 3 * T;
    // A column pass under way on each thread may hold a base column's
    // products for its group's rows and the list of their terms.
    const size_t base_products = (2 * sizeof(double) * kFallbackRows + sizeof(uint32_t)) * size_t(n) * T;
    return (sizeof(Complex) + sizeof(uint32_t)) * kFallbackRows * size_t(n) * slots +
           2 * sizeof(double) * shared_angle_columns(n) * n +
           3 * plane_columns_bytes(n, most_shared_columns(n), block_kernels().column_width) + 8 * size_t(n) +
           base_products;
}

bool fallback_is_cheaper(const uint8_t* const* plane, uint32_t n, const std::vector<uint32_t>& outputs,
                         PlaneColumns& columns, WorkerPool& team, const std::atomic<bool>* cancel) {
    const double K = double(outputs.size());
    double R = 0;
    for (size_t i = 0; i < outputs.size(); ++i) R += i == 0 || outputs[i] / n != outputs[i - 1] / n;
    // The corrections: about 6n multiply-adds an output and n a row.
    const double corrections = 6.0 * K * n + R * n;
    // A first look at a few rows: where they hold nonzero samples in most
    // vector blocks, the column pass alone would cost more than the
    // corrections (unless columns are shared, which the full count finds).
    {
        const double live = sampled_live_blocks(plane, n, n, block_kernels().column_width);
        const double dense_cost = 2.0 * R * live * double(n) * n;
        if (dense_cost > 4 * corrections && !may_have_few_columns(plane, n, most_shared_columns(n))) return false;
    }
    // The fallback: its column pass reads, per row summed, every vector block
    // of the (distinct) columns at each term where it holds a nonzero sample;
    // each output then sums the row's nonzero values and makes their angles
    // (a sine and a cosine costing some fifty multiply-adds).
    const uint32_t W = block_kernels().column_width;
    if (!columns.known && !survey_plane_columns(plane, n, most_shared_columns(n), W, true, columns, team, cancel))
        return false;
    const double blocks_live = columns.live_terms_summed();
    double terms_live = 0, live = 0, columns_out = 0;
    std::vector<uint8_t> terms(n, 0);
    columns.add_live_terms(terms);
    for (uint8_t t : terms) terms_live += t;
    for (uint32_t y = 0; y < n; ++y) live += columns.nonzero[columns.distinct.count ? columns.distinct.of[y] : y] != 0;
    std::vector<uint8_t> output_column(n, 0);
    for (uint32_t i : outputs) {
        columns_out += output_column[i % n] == 0;
        output_column[i % n] = 1;
    }
    // Angles: the groups' tables at the live terms, and each output's at its
    // row's nonzero values or, where a column's are tabled once, n a column
    // (once for all groups up to shared_angle_columns, then once a group).
    const double groups = std::ceil(R / kFallbackRows);
    const double tabled =
        double(n) * (columns_out <= double(shared_angle_columns(n)) ? columns_out : columns_out * groups);
    const double angles = R * terms_live + std::min(K * live, tabled);
    const double fallback = 2.0 * R * blocks_live * W + 4.0 * K * live + 50.0 * angles;
    return fallback < corrections;
}

namespace {

// One fallback_by_definition, phase by phase. The rows of each plane that
// hold any undecided output: a row's column pass values serve all of them,
// and a group of kFallbackRows rows shares one sweep over a plane's samples
// (each sample read once for all the group's rows, the group's table a
// stream of 16 kFallbackRows n bytes). Planes with the same rows (a line or
// dots in every colour) share their groups, and so the groups' tables of
// angles. The groups are that size whatever the thread count: a team larger
// than the work splits each group's columns.
class Fallback {
public:
    Fallback(const FallbackJob& job, WorkerPool& team, const std::atomic<bool>* cancel, ProgressMeter& meter)
        : job_(job), n_(job.n), team_(team), cancel_(cancel), meter_(meter), kernels_(block_kernels()), T_(team.size()),
          survey_(job.columns) {}

    bool run() {
        group_rows();
        if (works_.empty()) {
            meter_.finish();
            return true;
        }
        if (!survey_planes()) return false;
        find_live_terms();
        if (!share_angles()) return false;
        make_slots();
        const bool ok = groups_.size() > T_ ? a_group_a_thread() : groups_split_among_threads();
        if (ok) meter_.finish();
        return ok;
    }

private:
    struct Group {
        uint32_t count;
        uint32_t rows[kFallbackRows];
        uint8_t planes;  // bit p: plane p has these rows
    };
    struct Work {  // a group's rows of one plane
        uint32_t group;
        int p;
    };

    // Grouping: each plane's rows with outputs, kFallbackRows at a time, a
    // group for each set of rows however many planes have it; the works in
    // group order. A pass over the outputs and a map of the groups.
    void group_rows() {
        std::map<std::vector<uint32_t>, uint32_t> group_of;
        for (int p = 0; p < 3; ++p) {
            std::vector<uint32_t> rows;
            for (uint32_t i : job_.outputs[p])
                if (rows.empty() || rows.back() != i / n_) rows.push_back(i / n_);
            plane_rows_[p] = uint32_t(rows.size());
            for (size_t first = 0; first < rows.size(); first += kFallbackRows) {
                const uint32_t count = uint32_t(std::min<size_t>(kFallbackRows, rows.size() - first));
                std::vector<uint32_t> key(rows.begin() + first, rows.begin() + first + count);
                const auto [at, added] = group_of.try_emplace(std::move(key), uint32_t(groups_.size()));
                if (added) {
                    Group g{count, {}, 0};
                    std::copy_n(rows.begin() + first, count, g.rows);
                    groups_.push_back(g);
                }
                groups_[at->second].planes |= uint8_t(1u << p);
            }
        }
        for (uint32_t g = 0; g < groups_.size(); ++g)
            for (int p = 0; p < 3; ++p)
                if (groups_[g].planes >> p & 1) works_.push_back({g, p});
        first_work_.assign(groups_.size() + 1, works_.size());
        for (size_t k = works_.size(); k-- > 0;) first_work_[works_[k].group] = k;
    }

    // Survey: the column pass reads each plane's distinct columns only,
    // where it has few (a line, stripes, dots, a flat picture): a row then
    // costs n times their number instead of n^2. Worth finding (2 n^2 reads)
    // for a plane with a few rows to sum; about 3 n^2 byte reads a plane not
    // surveyed yet. The column pass finds the terms it skips from the
    // survey's bits (ColumnBlock::live), without reading the samples of
    // every group.
    bool survey_planes() {
        for (int p = 0; p < 3; ++p)
            if (plane_rows_[p] && !survey_[p].known &&
                !survey_plane_columns(job_.planes[p], n_, most_shared_columns(n_), kernels_.column_width,
                                      plane_rows_[p] >= 4, survey_[p], team_, cancel_))
                return false;
        return true;
    }

    // Live terms: the terms j at which a group's planes' columns hold a
    // nonzero sample; its table needs their angles there only (see
    // fill_column_rows). By the set of planes, bit p for plane p: n a plane
    // of each set in use.
    void find_live_terms() {
        uint8_t used = 0;
        for (const Group& g : groups_) used |= uint8_t(1u << g.planes);
        for (unsigned set = 1; set < 8; ++set) {
            if (!(used >> set & 1)) continue;
            live_terms_[set].assign(n_, 0);
            for (int p = 0; p < 3; ++p)
                if (set >> p & 1) survey_[p].add_live_terms(live_terms_[set]);
        }
    }

    // Shared angles: a column's angles depend on n and v alone, so every
    // group of every plane with an output in column v needs the same n
    // cosines and sines: the columns that most groups need are tabled once
    // for all of them (by the same kernel_angles, so the same bits); the rest
    // are made by each group that needs them. Pictures whose undecided
    // outputs fill a few columns in many rows (a dotted row) made them once a
    // group. A pass over the outputs, then n angles a column tabled, on the
    // team.
    bool share_angles() {
        shared_at_.assign(n_, UINT32_MAX);
        std::vector<uint32_t> works_needing(n_, 0);
        for (const Work& k : works_) {
            const Group& g = groups_[k.group];
            const std::vector<uint32_t>& at = job_.outputs[k.p];
            for (uint32_t r = 0; r < g.count; ++r) {
                const uint64_t first = uint64_t(g.rows[r]) * n_;
                for (auto i = std::lower_bound(at.begin(), at.end(), uint32_t(first)); i != at.end() && *i < first + n_;
                     ++i)
                    ++works_needing[*i - first];  // by rows: how many need it, near enough
            }
        }
        std::vector<uint32_t> columns;
        for (uint32_t v = 0; v < n_; ++v)
            if (works_needing[v] > 1) columns.push_back(v);
        const size_t keep = std::min(columns.size(), shared_angle_columns(n_));
        std::partial_sort(columns.begin(), columns.begin() + keep, columns.end(), [&](uint32_t a, uint32_t b) {
            return works_needing[a] != works_needing[b] ? works_needing[a] > works_needing[b] : a < b;
        });
        columns.resize(keep);
        if (columns.empty()) return true;
        shared_.reset(new double[2 * size_t(n_) * columns.size()]);
        for (size_t k = 0; k < columns.size(); ++k) shared_at_[columns[k]] = uint32_t(k);
        return team_.run(columns.size(), cancel_, [&](size_t k, unsigned) {
            double* c = shared_.get() + 2 * size_t(n_) * k;
            kernel_angles(n_, columns[k], c, c + n_);
        });
    }

    // Rows of column pass values, left uninitialised: the kernel writes every
    // one that is read. Slot k: kFallbackRows rows of n, and for each the
    // places of its nonzero values when few are (live_count_[row] of them;
    // UINT32_MAX: all n summed). Three slots a thread: a group's planes are
    // held at once, so that its outputs share their columns' angles.
    void make_slots() {
        const size_t slots = 3 * std::max<size_t>(T_, 1);
        values_.reset(new Complex[kFallbackRows * size_t(n_) * slots]);
        live_.reset(new uint32_t[kFallbackRows * size_t(n_) * slots]);
        live_count_.assign(kFallbackRows * slots, 0);
    }
    Complex* values_row(size_t k, uint32_t r) const { return values_.get() + (k * kFallbackRows + r) * n_; }
    uint32_t* live_row(size_t k, uint32_t r) const { return live_.get() + (k * kFallbackRows + r) * n_; }
    // Scratch of slot k: a group's table, then a worker's column scratch (or,
    // once its column passes are done, one column's cosines and sines).
    double* table_of(size_t k) const { return job_.scratch + job_.scratch_stride * k; }
    double* column_scratch_of(unsigned w) const { return table_of(w) + 2 * size_t(table_rows()) * n_; }

    // A group's table in table slot k: 2 kFallbackRows angles at each live term.
    void fill_table(const Group& g, size_t k) const {
        fill_column_rows(table_of(k), n_, kernels_.column_panel, g.rows, g.count, live_terms_[g.planes].data());
    }

    // Column pass: work x's values in slot k, its group's table in table
    // slot t, over its plane's columns [c0, c1) (of the distinct ones where
    // shared): 2 multiply-adds a row, sample and group row, nonzero blocks
    // only.
    void column_pass(const Work& x, size_t k, size_t t, uint32_t c0, uint32_t c1, unsigned w) const {
        const Group& g = groups_[x.group];
        Complex* out[kFallbackRows];
        for (uint32_t r = 0; r < g.count; ++r) out[r] = values_row(k, r) + c0;
        const PlaneColumns& columns = survey_[x.p];
        const bool shared = !columns.start.empty();
        kernels_.column({table_of(t), columns.rows, out, column_scratch_of(w), n_, 0, g.count, c0, c1,
                         columns.live.empty() ? nullptr : columns.live.data(), columns.words,
                         shared ? columns.base.data() : nullptr,
                         shared ? columns.start.data() + c0 / kernels_.column_width : nullptr,
                         shared ? columns.tail.data() + c0 / kernels_.column_width : nullptr});
    }

    // After the column pass of work x in slot k: its values spread over all
    // n columns where its plane's columns are shared, and each row's nonzero
    // places listed. n a row.
    void finish_rows(const Work& x, size_t k) {
        for (uint32_t r = 0; r < groups_[x.group].count; ++r) {
            Complex* row = values_row(k, r);
            if (survey_[x.p].distinct.count) spread_columns(survey_[x.p].distinct, row, n_);
            uint32_t* at = live_row(k, r);
            uint32_t count = 0;
            for (uint32_t y = 0; y < n_; ++y) {
                at[count] = y;
                count += (row[y].re != 0.0) | (row[y].im != 0.0);
            }
            live_count_[k * kFallbackRows + r] = count <= n_ / kLiveFraction ? count : UINT32_MAX;
        }
    }

    // Sums: the outputs of works[first .. last) (one group's planes, work i's
    // values in slot slot_of(i)) in the columns [c0, c1), taken by column:
    // one column's angles, its n sines and cosines, serve every row of every
    // plane of the group with an output there. 2 multiply-adds a nonzero
    // value an output, and a column's angles where not shared.
    template <class SlotOf>
    void sums(size_t first, size_t last, SlotOf slot_of, uint32_t c0, uint32_t c1, unsigned w) const {
        const uint32_t n = n_;
        const Group& g = groups_[works_[first].group];
        // A column's cosines and sines in the worker's column scratch, which
        // no column pass uses while outputs are summed.
        double* cos_row = column_scratch_of(w);
        double* sin_row = cos_row + n;
        struct Output {
            uint32_t v, i, r;  // column, work, row of the group
            bool operator<(const Output& o) const { return v != o.v ? v < o.v : i != o.i ? i < o.i : r < o.r; }
        };
        std::vector<Output> by_column;
        for (size_t i = first; i < last; ++i) {
            const std::vector<uint32_t>& at = job_.outputs[works_[i].p];
            for (uint32_t r = 0; r < g.count; ++r) {
                const uint64_t row = uint64_t(g.rows[r]) * n;
                for (auto o = std::lower_bound(at.begin(), at.end(), uint32_t(row + c0));
                     o != at.end() && *o < row + c1; ++o)
                    by_column.push_back({uint32_t(*o - row), uint32_t(i), r});
            }
        }
        std::sort(by_column.begin(), by_column.end());
        auto live_count_of = [&](const Output& o) { return live_count_[slot_of(o.i) * kFallbackRows + o.r]; };
        for (size_t e = 0; e < by_column.size();) {
            const uint32_t v = by_column[e].v;
            const double* c = cos_row;
            const double* sn = sin_row;
            // A column's angles: from the shared table, or made here, all n
            // of them where a row needs them all, else only at the places
            // each row sums.
            bool each_row = false;
            if (shared_at_[v] != UINT32_MAX) {
                c = shared_.get() + 2 * size_t(n) * shared_at_[v];
                sn = c + n;
            } else {
                each_row = true;
                for (size_t f = e; each_row && f < by_column.size() && by_column[f].v == v; ++f)
                    each_row = live_count_of(by_column[f]) != UINT32_MAX;
                if (!each_row) kernel_angles(n, v, cos_row, sin_row);
            }
            for (; e < by_column.size() && by_column[e].v == v; ++e) {
                const Output& o = by_column[e];
                const int p = works_[o.i].p;
                const size_t k = slot_of(o.i);
                const uint32_t u = g.rows[o.r], count = live_count_of(o);
                if (each_row) kernel_angles_at(n, v, live_row(k, o.r), count, cos_row, sin_row);
                double xr, xi;
                if (count == UINT32_MAX) {
                    complex_kernel_tabled(values_row(k, o.r), c, sn, n, xr, xi);
                } else {
                    complex_kernel_tabled_live(values_row(k, o.r), c, sn, live_row(k, o.r), count, xr, xi);
                }
                const int mag = definition_magnitude(xr, xi, n);
                int to_row[3], to_col[3];
                const int places = centred_places(int(u), int(v), int(n), to_row, to_col);
                for (int q = 0; q < places; ++q) job_.bytes[p].set(to_row[q], to_col[q], mag);
                if (p == 2) {
                    job_.blue_re[u][v] = xr;
                    job_.blue_im[u][v] = xi;
                }
            }
        }
        meter_.add(double(by_column.size()));
    }

    // Scheduling, more groups than threads: each group on one thread, in the
    // thread's slots, taken in turn so that a slow thread holds up no other:
    // its table made once for all its planes (2 kFallbackRows n angles,
    // 2 n^2 multiply-adds a row, the samples read once a group and plane),
    // then the outputs of all its planes.
    bool a_group_a_thread() {
        return team_.run(groups_.size(), cancel_, [&](size_t g, unsigned w) {
            fill_table(groups_[g], w);
            const size_t first = first_work_[g], last = first_work_[g + 1];
            auto slot_of = [&](size_t i) { return 3 * size_t(w) + (i - first); };
            for (size_t i = first; i < last; ++i) {
                column_pass(works_[i], slot_of(i), w, 0, survey_[works_[i].p].width, w);
                finish_rows(works_[i], slot_of(i));
            }
            sums(first, last, slot_of, 0, n_, w);
        });
    }

    // Scheduling, no more groups than threads (so no more work than slots):
    // work k's values in slot k, group g's table in slot g; its columns split
    // into `parts` stretches of whole vector blocks, about two a thread, for
    // the column pass and again for the outputs. Every value is its own sum
    // in the order of the per-term kernels, so the split changes no bit.
    bool groups_split_among_threads() {
        const size_t count = works_.size();
        const uint32_t width = kernels_.column_width;
        const uint32_t parts =
            std::clamp<uint32_t>(uint32_t((2 * T_ + count - 1) / count), 1, std::max<uint32_t>(1, n_ / (8 * width)));
        const uint32_t stretch = BlockKernels::round_up((n_ + parts - 1) / parts, width);
        bool ok = team_.run(groups_.size(), cancel_, [&](size_t g, unsigned) { fill_table(groups_[g], g); });
        // The column pass over every work's stretches of its plane's
        // columns, an item each (columns shared to a few: the whole pass in
        // the first stretch).
        ok = ok && team_.run(count * parts, cancel_, [&](size_t item, unsigned w) {
            const size_t k = item / parts;
            const uint32_t end = survey_[works_[k].p].width, step = end < n_ ? end : stretch;
            const uint32_t c0 = uint32_t(item % parts) * step, c1 = std::min(end, c0 + step);
            if (c0 < c1) column_pass(works_[k], k, works_[k].group, c0, c1, w);
        });
        ok = ok && team_.run(count, cancel_, [&](size_t k, unsigned) { finish_rows(works_[k], k); });
        // The outputs by group, all its planes at once, over stretches of n
        // columns (works are in group order; work k in slot k).
        const uint32_t group_parts = std::max<uint32_t>(
            1, std::min<uint32_t>(uint32_t((2 * T_ + groups_.size() - 1) / groups_.size()), n_ / (8 * width)));
        const uint32_t group_stretch = BlockKernels::round_up((n_ + group_parts - 1) / group_parts, width);
        return ok && team_.run(groups_.size() * group_parts, cancel_, [&](size_t item, unsigned w) {
            const size_t g = item / group_parts;
            const uint32_t c0 = uint32_t(item % group_parts) * group_stretch, c1 = std::min(n_, c0 + group_stretch);
            if (c0 < c1)
                sums(
                    first_work_[g], first_work_[g + 1], [](size_t i) { return i; }, c0, c1, w);
        });
    }

    const FallbackJob& job_;
    const uint32_t n_;
    WorkerPool& team_;
    const std::atomic<bool>* const cancel_;
    ProgressMeter& meter_;
    const BlockKernels& kernels_;
    const unsigned T_;
    PlaneColumns* const survey_;  // red, green, blue
    std::vector<Group> groups_;
    std::vector<Work> works_;
    std::vector<size_t> first_work_;  // group g's works: [first_work_[g], first_work_[g + 1])
    uint32_t plane_rows_[3] = {0, 0, 0};
    std::vector<uint8_t> live_terms_[8];
    std::vector<uint32_t> shared_at_;  // v -> its row in shared_, or UINT32_MAX
    std::unique_ptr<double[]> shared_;
    std::unique_ptr<Complex[]> values_;
    std::unique_ptr<uint32_t[]> live_;
    std::vector<uint32_t> live_count_;
};

}  // namespace

bool fallback_by_definition(const FallbackJob& job, WorkerPool& team, const std::atomic<bool>* cancel,
                            ProgressMeter& meter) {
    return Fallback(job, team, cancel, meter).run();
}

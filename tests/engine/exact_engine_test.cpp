// The exact engine against the per-term definition, bit for bit: the column
// spectra, the blue plane's 2-D spectrum that the row pass leaves, and the
// output file, on noise and on pictures whose spectra sit on integers, with
// several thread counts; then progress and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "angle_tables.h"
#include "block_kernels.h"
#include "dft.h"
#include "plane_columns.h"
#include "test_support.h"
#include "worker_pool.h"

namespace {

enum class Kind { noise, uniform, checker, dots, mixed, sparse };

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::noise:
        return "noise";
    case Kind::uniform:
        return "uniform";
    case Kind::checker:
        return "checker";
    case Kind::dots:
        return "dots";
    case Kind::mixed:
        return "mixed";
    case Kind::sparse:
        return "sparse";
    }
    return "?";
}

// Mostly black planes, for the block products' skipping of terms whose
// samples are all zero: rows that are wholly zero, rows with a few nonzero
// samples (some in the last, partial vector block of columns), and whole
// stretches of rows past the first term block with nothing in a column block.
Picture sparse_picture(int side) {
    Picture p = make_picture(side, side);
    std::mt19937 rng(uint32_t(side) * 13 + 5);
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < side; ++y) {
            if (rng() % 3 != 0) continue;
            for (int x = 0; x < side; ++x) {
                const bool near_edge = x >= side - 2 && rng() % 2 == 0;
                if (!near_edge && rng() % 10 != 0) continue;
                if (y >= side / 2 && x < side / 2) continue;  // a quarter of nothing
                uint8_t* c = plane == 0 ? &p.at(x, y).r : plane == 1 ? &p.at(x, y).g : &p.at(x, y).b;
                *c = uint8_t(1 + rng() % 255);
            }
        }
    }
    return p;
}

Picture make_test_picture(Kind kind, int side) {
    if (kind == Kind::noise) return noise_picture(side, uint32_t(side * 7 + 1));
    if (kind == Kind::sparse) return sparse_picture(side);
    Picture p = make_picture(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool odd = (x + y) % 2 != 0;
            Rgb& c = p.at(x, y);
            switch (kind) {
            case Kind::uniform:
                c = {255, 128, 3};
                break;
            case Kind::checker:
                c = odd ? Rgb{255, 0, 17} : Rgb{0, 200, 0};
                break;
            case Kind::dots: {
                // A bright dot per plane, each somewhere else.
                c.r = (x == 0 && y == 0) ? 255 : 0;
                c.g = (x == side / 2 && y == 1 % side) ? 255 : 0;
                c.b = (x == side - 1 && y == side / 3) ? 255 : 0;
                break;
            }
            case Kind::mixed:
                c = {200, uint8_t(odd ? 255 : 0), uint8_t(x == 1 % side && y == 0 ? 255 : 0)};
                break;
            case Kind::noise:
            case Kind::sparse:
                break;
            }
        }
    }
    return p;
}

std::vector<uint64_t> bits_of(Complex** m, int n) {
    std::vector<uint64_t> out;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            out.push_back(std::bit_cast<uint64_t>(m[r][c].re));
            out.push_back(std::bit_cast<uint64_t>(m[r][c].im));
        }
    return out;
}

std::vector<uint64_t> bits_of(double** m, int n) {
    std::vector<uint64_t> out;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) out.push_back(std::bit_cast<uint64_t>(m[r][c]));
    return out;
}

// Everything a run leaves that the definition fixes.
struct Result {
    bool ok = false;
    std::vector<uint64_t> spec_r, spec_g, spec_b, spec_re, spec_im;
    std::vector<uint8_t> file;
};

Result run(const std::string& in, const std::string& out, int side, DftEngine engine, unsigned threads) {
    Result r;
    const char* filenm[2] = {in.c_str(), out.c_str()};
    Dft dft(filenm);
    if (dft.status != 0) return r;
    dft.engine = engine;
    dft.threads = threads;
    if (dft.dft1() != 0) return r;
    r.spec_r = bits_of(dft.spec_r, side);
    r.spec_g = bits_of(dft.spec_g, side);
    r.spec_b = bits_of(dft.spec_b, side);
    if (dft.dft2() != 0) return r;
    r.spec_re = bits_of(dft.spec_re, side);
    r.spec_im = bits_of(dft.spec_im, side);
    r.file = read_bytes(out);
    r.ok = true;
    return r;
}

// Index of the first difference, or -1.
template <class T>
long first_difference(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return 0;
    const auto m = std::mismatch(a.begin(), a.end(), b.begin());
    return m.first == a.end() ? -1 : long(m.first - a.begin());
}

TEST(ExactEngine, SameBitsAsTheDefinition) {
    struct Case {
        int side;
        Kind kind;
    };
    const Case cases[] = {
        {2, Kind::noise},    {4, Kind::noise},    {6, Kind::noise},    {10, Kind::noise},   {30, Kind::noise},
        {62, Kind::noise},   {64, Kind::noise},   {96, Kind::noise},   {128, Kind::noise},  {2, Kind::uniform},
        {30, Kind::uniform}, {64, Kind::uniform}, {2, Kind::checker},  {10, Kind::checker}, {64, Kind::checker},
        {4, Kind::dots},     {30, Kind::dots},    {62, Kind::dots},    {6, Kind::mixed},    {64, Kind::mixed},
        {30, Kind::sparse},  {64, Kind::sparse},  {130, Kind::sparse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " x " + std::to_string(c.side) + " " + kind_name(c.kind));
        TempDir dir;
        const std::string in = dir.path("in.bmp");
        ASSERT_TRUE(save_file(in, encode_bmp24(make_test_picture(c.kind, c.side))));
        const Result want = run(in, dir.path("reference.bmp"), c.side, DftEngine::reference, 1);
        ASSERT_TRUE(want.ok);
        for (unsigned threads : {1u, 2u, 3u, 7u, 0u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const Result got = run(in, dir.path("exact.bmp"), c.side, DftEngine::exact, threads);
            ASSERT_TRUE(got.ok);
            EXPECT_EQ(first_difference(got.spec_r, want.spec_r), -1) << "spec_r";
            EXPECT_EQ(first_difference(got.spec_g, want.spec_g), -1) << "spec_g";
            EXPECT_EQ(first_difference(got.spec_b, want.spec_b), -1) << "spec_b";
            EXPECT_EQ(first_difference(got.spec_re, want.spec_re), -1) << "spec_re";
            EXPECT_EQ(first_difference(got.spec_im, want.spec_im), -1) << "spec_im";
            EXPECT_EQ(first_difference(got.file, want.file), -1) << "output file";
        }
    }
}

// A grey background crossed by a diagonal, with a column of its own below
// the middle: the fallback's column pass shares the background's terms.
Picture diagonal_on_grey(int side) {
    Picture p = make_picture(side, side, {90, 90, 90});
    for (int i = 0; i < side; ++i) p.at(i, i) = {200, 200, 200};
    for (int y = side / 2; y < side; ++y) p.at(side / 3, y) = {7, 7, 7};
    return p;
}

// The engine runs the widest set of block products the processor has; the
// others must give the same bits too. Blocks of awkward shapes, each product
// against the whole-picture result of the reference engine; the column pass
// also with the terms to skip (a mostly black plane) and the background to
// share (a diagonal on grey) as the fallback's survey gives them.
TEST(ExactEngine, EveryKernelSetGivesTheSameBits) {
    const BlockKernels* sets[8];
    const int count = usable_block_kernels(sets, 8);
    ASSERT_GE(count, 1);
    WorkerPool team(2);
    for (int side : {2, 6, 30, 64, 130, 132}) {
        SCOPED_TRACE("side " + std::to_string(side));
        TempDir dir;
        const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
        const Picture pic = side == 130   ? sparse_picture(side)
                            : side == 132 ? diagonal_on_grey(side)
                                          : noise_picture(side, uint32_t(side));
        ASSERT_TRUE(save_file(in, encode_bmp24(pic)));
        const char* filenm[2] = {in.c_str(), out.c_str()};
        Dft ref(filenm);
        ASSERT_EQ(ref.status, 0);
        ref.engine = DftEngine::reference;
        ASSERT_EQ(ref.dft1(), 0);
        ASSERT_EQ(ref.dft2(), 0);  // spec_re and spec_im: the blue spectrum
        const uint32_t n = uint32_t(side);
        for (int s = 0; s < count; ++s) {
            const BlockKernels& k = *sets[s];
            SCOPED_TRACE(k.name);
            // The planes as the reference read them; its output overwrote
            // them, so read the input again.
            bmpfile input;
            ASSERT_EQ(input.read(in.c_str()), 0);

            std::vector<double> table(panel_table_size(n, std::max(k.column_panel, k.row_panel)));
            for (uint32_t i = 0; i * k.column_panel < n; ++i)
                fill_column_panel(table.data(), n, k.column_panel, i, 0, n);
            std::vector<Complex> spec(size_t(n) * n);
            // Rows in steps of whole panels, columns in ragged steps.
            const uint32_t row_step = k.column_panel * 3, col_step = 5;
            std::vector<double> scratch(k.column_scratch(row_step, 3 * k.column_width));
            for (uint32_t k0 = 0; k0 < n; k0 += row_step) {
                for (uint32_t c0 = 0; c0 < n; c0 += col_step) {
                    const uint32_t k1 = std::min(n, k0 + row_step), c1 = std::min(n, c0 + col_step);
                    std::vector<Complex*> out_rows;
                    for (uint32_t r = k0; r < k1; ++r) out_rows.push_back(spec.data() + size_t(r) * n + c0);
                    k.column({table.data(), input.blue, out_rows.data(), scratch.data(), n, k0, k1, c0, c1});
                }
            }
            for (uint32_t r = 0; r < n; ++r)
                ASSERT_EQ(std::memcmp(spec.data() + size_t(r) * n, ref.spec_b[r], n * sizeof(Complex)), 0)
                    << "column pass, row " << r;
            if (side >= 130) {
                PlaneColumns columns;
                ASSERT_TRUE(survey_plane_columns(input.blue, n, 1, k.column_width, false, columns, team, nullptr));
                const bool shared = !columns.start.empty();
                ASSERT_TRUE(side == 130 ? !columns.live.empty() : shared);
                std::fill(spec.begin(), spec.end(), Complex{-1.0, -1.0});
                // Whole vector blocks of columns, three at a time.
                const uint32_t step = 3 * k.column_width;
                for (uint32_t k0 = 0; k0 < n; k0 += row_step) {
                    for (uint32_t c0 = 0; c0 < n; c0 += step) {
                        const uint32_t k1 = std::min(n, k0 + row_step), c1 = std::min(n, c0 + step);
                        std::vector<Complex*> out_rows;
                        for (uint32_t r = k0; r < k1; ++r) out_rows.push_back(spec.data() + size_t(r) * n + c0);
                        const uint32_t b = c0 / k.column_width;
                        k.column({table.data(), input.blue, out_rows.data(), scratch.data(), n, k0, k1, c0, c1,
                                  columns.live.empty() ? nullptr : columns.live.data(), columns.words,
                                  shared ? columns.base.data() : nullptr, shared ? columns.start.data() + b : nullptr,
                                  shared ? columns.tail.data() + b : nullptr});
                    }
                }
                for (uint32_t r = 0; r < n; ++r)
                    ASSERT_EQ(std::memcmp(spec.data() + size_t(r) * n, ref.spec_b[r], n * sizeof(Complex)), 0)
                        << "column pass from the survey, row " << r;
            }

            for (uint32_t i = 0; i * k.row_panel < n; ++i) fill_row_panel(table.data(), n, k.row_panel, i, 0, n);
            std::vector<double> re(size_t(n) * n), im(size_t(n) * n);
            const uint32_t u_step = 3, v_step = k.row_panel, pitch = k.row_pitch(v_step);
            std::vector<double> block_re(u_step * pitch), block_im(u_step * pitch);
            for (uint32_t u0 = 0; u0 < n; u0 += u_step) {
                for (uint32_t v0 = 0; v0 < n; v0 += v_step) {
                    const uint32_t u1 = std::min(n, u0 + u_step), v1 = std::min(n, v0 + v_step);
                    k.row({table.data(), ref.spec_b, block_re.data(), block_im.data(), pitch, n, u0, u1, v0, v1});
                    for (uint32_t u = u0; u < u1; ++u) {
                        std::copy_n(block_re.data() + (u - u0) * pitch, v1 - v0, re.data() + size_t(u) * n + v0);
                        std::copy_n(block_im.data() + (u - u0) * pitch, v1 - v0, im.data() + size_t(u) * n + v0);
                    }
                }
            }
            for (uint32_t u = 0; u < n; ++u) {
                ASSERT_EQ(std::memcmp(re.data() + size_t(u) * n, ref.spec_re[u], n * sizeof(double)), 0)
                    << "row pass, real parts of row " << u;
                ASSERT_EQ(std::memcmp(im.data() + size_t(u) * n, ref.spec_im[u], n * sizeof(double)), 0)
                    << "row pass, imaginary parts of row " << u;
            }
        }
    }
}

// Both fast engines report progress and stop the same way.
TEST(ExactEngine, ProgressClimbsOneCallAtATimeToExactlyOne) {
    TempDir dir;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    ASSERT_TRUE(save_file(in, encode_bmp24(noise_picture(96, 3))));
    for (DftEngine engine : {DftEngine::exact, DftEngine::fft}) {
        SCOPED_TRACE(engine == DftEngine::fft ? "fft engine" : "exact engine");
        const char* filenm[2] = {in.c_str(), out.c_str()};
        Dft dft(filenm);
        ASSERT_EQ(dft.status, 0);
        dft.engine = engine;
        dft.threads = 7;
        std::atomic<int> inside{0};
        bool overlapped = false;
        std::vector<double> seen;
        dft.progress = [&](double f) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            seen.push_back(f);
            inside.fetch_sub(1);
        };
        ASSERT_TRUE(dft.compute());
        EXPECT_FALSE(overlapped);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GE(seen.front(), 0.0);
        EXPECT_EQ(seen.back(), 1.0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1.0), 1);
    }
}

// Stopping at any point: compute() fails, says why, leaves an existing output
// file as it was, and (under the sanitizers) leaks nothing.
TEST(ExactEngine, StopsWhereverAskedAndWritesNothing) {
    struct Case {
        const char* when;
        double at;  // progress fraction at which the stop is asked; < 0: before compute()
        double must_stay_below;
    };
    const Case cases[] = {
        {"before the start", -1.0, 0.0},
        {"in the column pass", 0.1, 0.5},
        {"at the end of the column pass", 0.5, 1.0},
        {"in the row pass", 0.7, 1.0},
    };
    TempDir dir;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    ASSERT_TRUE(save_file(in, encode_bmp24(noise_picture(128, 4))));
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (DftEngine engine : {DftEngine::exact, DftEngine::fft})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.when) + (engine == DftEngine::fft ? ", fft engine" : ", exact engine"));
            ASSERT_TRUE(save_file(out, earlier));
            const char* filenm[2] = {in.c_str(), out.c_str()};
            Dft dft(filenm);
            ASSERT_EQ(dft.status, 0);
            dft.engine = engine;
            dft.threads = 7;
            std::atomic<bool> stop{c.at < 0};
            double highest = 0.0;
            dft.cancel = &stop;
            dft.progress = [&](double f) {
                highest = std::max(highest, f);
                if (c.at >= 0 && f >= c.at) stop = true;
            };
            EXPECT_FALSE(dft.compute());
            EXPECT_TRUE(dft.cancelled);
            if (c.at < 0)
                EXPECT_EQ(highest, 0.0);
            else
                EXPECT_LT(highest, c.must_stay_below);
            EXPECT_EQ(read_bytes(out), earlier);
            EXPECT_EQ(dft.mag_r, nullptr);
        }
}

}  // namespace

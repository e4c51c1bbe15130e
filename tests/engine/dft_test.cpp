#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "centring.h"
#include "dft.h"
#include "test_support.h"

namespace {

// Runs one whole transform from a picture; returns the output file's bytes,
// empty when compute() failed.
struct Transform {
    TempDir dir;
    std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    bool ok = false;
    std::vector<uint8_t> bytes;
    Transform(const std::vector<uint8_t>& file, DftEngine engine) {
        save_file(in, file);
        const char* filenm[2] = {in.c_str(), out.c_str()};
        Dft dft(filenm);
        if (dft.status != 0) return;
        dft.engine = engine;
        ok = dft.compute();
        if (ok) bytes = read_bytes(out);
    }
};

// The centring's phases against its eight steps, for every even side
// up to 130 and a few larger, with the outer loops split in several ways.
TEST(Centring, PhasesGiveWhatTheStepsGive) {
    std::mt19937 rng(7);
    std::vector<int> sides;
    for (int n = 2; n <= 130; n += 2) sides.push_back(n);
    for (int n : {250, 526}) sides.push_back(n);
    for (int n : sides) {
        const int h = n / 2;
        std::vector<std::vector<int>> by_steps(n, std::vector<int>(n)), q1(h, std::vector<int>(h));
        for (auto& row : by_steps)
            for (int& v : row) v = int(rng() % 1000);
        auto by_phases = by_steps;
        auto q2 = q1;
        auto rows_of = [](std::vector<std::vector<int>>& m) {
            std::vector<int*> r;
            for (auto& row : m) r.push_back(row.data());
            return r;
        };
        std::vector<int*> a = rows_of(by_steps), b = rows_of(by_phases), qa = rows_of(q1), qb = rows_of(q2);
        for (int step = 0; step < kCentringSteps; ++step) centring_step(step, a.data(), qa.data(), n, 0, h);
        const int chunk = 1 + n % 7;
        for (int phase = 0; phase < kCentringPhases; ++phase)
            for (int i0 = 0; i0 < h; i0 += chunk)
                centring_phase(phase, b.data(), qb.data(), n, i0, std::min(h, i0 + chunk));
        ASSERT_EQ(by_phases, by_steps) << "side " << n;
    }
}

// The centring's places of each value against its eight steps: every place
// of the centred image written once, by the value the steps put there, and
// the kept columns of each row exactly the values that have a place.
TEST(Centring, PlacesAreWhereTheStepsPutEachValue) {
    for (int n = 2; n <= 130; n += 2) {
        const int h = n / 2;
        std::vector<std::vector<int>> m(n, std::vector<int>(n)), q(h, std::vector<int>(h));
        for (int u = 0; u < n; ++u)
            for (int v = 0; v < n; ++v) m[u][v] = u * n + v;
        std::vector<int*> rows, qrows;
        for (auto& row : m) rows.push_back(row.data());
        for (auto& row : q) qrows.push_back(row.data());
        for (int step = 0; step < kCentringSteps; ++step) centring_step(step, rows.data(), qrows.data(), n, 0, h);
        std::vector<std::vector<int>> placed(n, std::vector<int>(n, -1));
        for (int u = 0; u < n; ++u) {
            const KeptColumns kept = centring_keeps(u, n);
            for (int v = 0; v < n; ++v) {
                int r[3], c[3];
                const int count = centred_places(u, v, n, r, c);
                ASSERT_EQ(count > 0, v >= kept.first && v < kept.end) << "side " << n << " value " << u << ", " << v;
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(placed[r[i]][c[i]], -1) << "side " << n << " place " << r[i] << ", " << c[i];
                    placed[r[i]][c[i]] = u * n + v;
                }
            }
        }
        ASSERT_EQ(placed, m) << "side " << n;
    }
}

TEST(Dft, WholeOutputMatchesTheDefinition) {
    for (DftEngine engine : {DftEngine::reference, DftEngine::exact, DftEngine::fft}) {
        for (int side : {2, 4, 6, 10, 14}) {
            const Picture p = noise_picture(side, uint32_t(side));
            Transform run(encode_bmp24(p), engine);
            ASSERT_TRUE(run.ok) << side;
            EXPECT_EQ(run.bytes, expected_output(p)) << "side " << side;
        }
    }
}

TEST(Dft, TopDownInputGivesTheSameOutputAsItsTwin) {
    const Picture p = noise_picture(6, 5);
    Transform up(encode_bmp24(p), DftEngine::exact), down(encode_bmp24(p, true), DftEngine::exact);
    ASSERT_TRUE(up.ok && down.ok);
    EXPECT_EQ(up.bytes, down.bytes);
}

TEST(Dft, UniformPlanesGiveABlackPicture) {
    Transform run(encode_bmp24(make_picture(8, 8, {255, 128, 3})), DftEngine::reference);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.bytes, encode_bmp24(make_picture(8, 8)));
}

// A 2 x 2 picture whose left column holds v in one plane: magnitude v lands at
// row 0, column 1 of the output, as (2 v) mod 256, in the mapped plane, by
// every engine (the fft engine writes its bytes by a path of its own).
TEST(Dft, DoublingWrapsAndGreenAndBlueSwap) {
    struct Case {
        uint8_t v, sample;
    };
    for (DftEngine engine : {DftEngine::reference, DftEngine::exact, DftEngine::fft}) {
        for (Case c : {Case{127, 254}, Case{128, 0}, Case{200, 144}, Case{40, 80}}) {
            for (int plane = 0; plane < 3; ++plane) {
                Picture p = make_picture(2, 2);
                for (int y = 0; y < 2; ++y) {
                    Rgb& px = p.at(0, y);
                    (plane == 0 ? px.r : plane == 1 ? px.g : px.b) = c.v;
                }
                Transform run(encode_bmp24(p), engine);
                ASSERT_TRUE(run.ok);
                // Stored row 0, pixel 1: bytes blue, green, red at 54 + 3.
                const uint8_t* px = run.bytes.data() + 54 + 3;
                const Rgb got{px[2], px[1], px[0]};
                const Rgb want = plane == 0   ? Rgb{c.sample, 0, 0}
                                 : plane == 1 ? Rgb{0, 0, c.sample}
                                              : Rgb{0, c.sample, 0};
                EXPECT_EQ(got.r, want.r) << int(c.v) << " plane " << plane << " engine " << int(engine);
                EXPECT_EQ(got.g, want.g) << int(c.v) << " plane " << plane << " engine " << int(engine);
                EXPECT_EQ(got.b, want.b) << int(c.v) << " plane " << plane << " engine " << int(engine);
            }
        }
    }
}

TEST(Dft, RowPassLeavesTheBlueSpectrum) {
    TempDir dir;
    const Picture p = noise_picture(4, 9);
    save_file(dir.path("in.bmp"), encode_bmp24(p));
    const std::string out = dir.path("out.bmp");
    const std::string in = dir.path("in.bmp");
    const char* filenm[2] = {in.c_str(), out.c_str()};
    Dft dft(filenm);
    ASSERT_EQ(dft.status, 0);
    EXPECT_EQ(dft.get_width(), 4);
    ASSERT_TRUE(dft.compute());
    double blue_sum = 0;
    for (const Rgb& c : p.pixels) blue_sum += c.b;
    EXPECT_EQ(dft.spec_re[0][0], blue_sum);
    EXPECT_EQ(dft.spec_im[0][0], 0.0);
    EXPECT_EQ(dft.mag_r, nullptr);
    EXPECT_EQ(dft.quad_tmp, nullptr);
}

TEST(Dft, UnreadablePictureLeavesStatusMinusOne) {
    TempDir dir;
    const std::string missing = dir.path("missing.bmp");
    const char* filenm[2] = {missing.c_str(), "dft.bmp"};
    Dft dft(filenm);
    EXPECT_EQ(dft.status, -1);
    EXPECT_EQ(dft.get_width(), 0);
    EXPECT_EQ(dft.image->width, -1);
    EXPECT_EQ(dft.kern_out, nullptr);
}

TEST(Dft, NullOutputPathWritesDftBmpInTheCurrentFolder) {
    TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path(""));
    save_file("in.bmp", encode_bmp24(noise_picture(4, 1)));
    const char* filenm[2] = {"in.bmp", nullptr};
    bool ok = false;
    {
        Dft dft(filenm);
        ok = dft.compute();
    }
    const bool written = file_exists("dft.bmp");
    std::filesystem::current_path(old);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(written);
}

TEST(Dft, ComputeFailsWhenTheOutputCannotBeWritten) {
    TempDir dir;
    const std::string in = dir.path("in.bmp"), out = dir.path("taken");
    save_file(in, encode_bmp24(noise_picture(4, 2)));
    std::filesystem::create_directory(out);
    const char* filenm[2] = {in.c_str(), out.c_str()};
    Dft dft(filenm);
    ASSERT_EQ(dft.status, 0);
    EXPECT_FALSE(dft.compute());
    EXPECT_NE(std::string(dft.image->error_text()), "");
    EXPECT_TRUE(std::filesystem::is_directory(out));
    EXPECT_EQ(dft.mag_r, nullptr);
}

// A file cut short after its length was checked, before its pixels are
// read (they are read on the engine's threads): an input failure, not a
// stop, and no output.
TEST(Dft, InputCutShortWhileReadIsAFailureOfTheInput) {
    TempDir dir;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    for (DftEngine engine : {DftEngine::reference, DftEngine::exact, DftEngine::fft}) {
        save_file(in, encode_bmp24(noise_picture(16, 2)));
        const char* filenm[2] = {in.c_str(), out.c_str()};
        Dft dft(filenm);
        ASSERT_EQ(dft.status, 0);
        dft.engine = engine;
        std::filesystem::resize_file(in, 54 + 16 * 48 - 10);
        EXPECT_FALSE(dft.compute());
        EXPECT_TRUE(dft.input_cut_short);
        EXPECT_FALSE(dft.cancelled);
        EXPECT_STREQ(dft.image->error_text(), "this BMP is cut short: its pixel data holds 758 of 768 bytes\n");
        EXPECT_FALSE(file_exists(out));
    }
}

TEST(Dft, StopRequestEndsWithoutOutput) {
    TempDir dir;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    save_file(in, encode_bmp24(noise_picture(16, 2)));
    for (DftEngine engine : {DftEngine::reference, DftEngine::exact, DftEngine::fft}) {
        const char* filenm[2] = {in.c_str(), out.c_str()};
        Dft dft(filenm);
        std::atomic<bool> stop{false};
        double last = 0;
        dft.engine = engine;
        dft.cancel = &stop;
        dft.progress = [&](double f) {
            last = f;
            if (f >= 0.25) stop = true;
        };
        EXPECT_FALSE(dft.compute());
        EXPECT_TRUE(dft.cancelled);
        EXPECT_LT(last, 1.0);
        EXPECT_FALSE(file_exists(out));
    }
}

}  // namespace

// The planes hold the output picture where the caller asks for them, from
// every engine and from a top-down file as from a bottom-up one.
TEST(Dft, OutputPlanesWhenAskedHoldTheWrittenPicture) {
    TempDir dir;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    const Picture p = noise_picture(6, 4);  // rows of 18 bytes and 2 of padding
    for (bool top_down : {false, true}) {
        save_file(in, encode_bmp24(p, top_down));
        for (DftEngine engine : {DftEngine::reference, DftEngine::exact, DftEngine::fft}) {
            const char* filenm[2] = {in.c_str(), out.c_str()};
            Dft dft(filenm);
            ASSERT_EQ(dft.status, 0);
            dft.engine = engine;
            dft.output_planes = true;
            ASSERT_TRUE(dft.compute());
            const std::vector<uint8_t> file = read_bytes(out);
            ASSERT_EQ(file, expected_output(p));
            for (int r = 0; r < 6; ++r)
                for (int c = 0; c < 6; ++c) {
                    const uint8_t* px = file.data() + 54 + 20 * r + 3 * c;
                    EXPECT_EQ(dft.image->blue[r][c], px[0]) << int(engine) << " " << r << " " << c;
                    EXPECT_EQ(dft.image->green[r][c], px[1]) << int(engine) << " " << r << " " << c;
                    EXPECT_EQ(dft.image->red[r][c], px[2]) << int(engine) << " " << r << " " << c;
                }
        }
    }
}

// A stop before the first pass over the planes has ended, then the same
// object again: the whole picture, as if nothing had been stopped.
TEST(Dft, StoppedAtOnceThenComputedAgainGivesTheWholeOutput) {
    TempDir dir;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    const Picture p = noise_picture(130, 6);
    save_file(in, encode_bmp24(p));
    for (DftEngine engine : {DftEngine::exact, DftEngine::fft}) {
        std::filesystem::remove(out);
        const char* filenm[2] = {in.c_str(), out.c_str()};
        Dft dft(filenm);
        std::atomic<bool> stop{true};
        dft.engine = engine;
        dft.threads = 3;
        dft.cancel = &stop;
        EXPECT_FALSE(dft.compute());
        EXPECT_FALSE(file_exists(out));
        stop = false;
        ASSERT_TRUE(dft.compute()) << int(engine);
        EXPECT_EQ(read_bytes(out), expected_output(p)) << int(engine);
    }
}

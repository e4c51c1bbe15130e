// The analysis library's own behaviour: maps by name, the radius of a
// value, the profile's sums and texts, the TIFF's pages and failures, and
// the memory each output holds (counted through this program's operator new).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>

#include "colormap.h"
#include "float_tiff.h"
#include "counting_heap.h"
#include "frequency_radius.h"
#include "radial_profile.h"
#include "test_support.h"

namespace {
using counting_heap::PeakCounter;

// A W x H spectrum of random complex values (or powers), `planes` planes.
struct Spectrum {
    std::vector<std::vector<double>> data;
    // Holds bare pointers into data, so it is valid only while this object lives. A copy of the
    // whole struct would still point at the first one's buffers.
    CentredSpectrum view;
    Spectrum(uint32_t w, uint32_t h, size_t planes, CentredSpectrum::Values values, uint32_t seed = 1) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> value(-100, 100);
        view.width = w;
        view.height = h;
        view.values = values;
        // All planes exist before the first pointer is taken, and each plane gets its full size
        // before its address is stored. Growing either vector later would leave the view with
        // stale pointers.
        data.resize(planes);
        for (auto& plane : data) {
            // The count per value depends on view.values, which must therefore be set above: two
            // doubles for complex, one for power.
            plane.resize(size_t(w) * h * view.doubles_per_value());
            for (double& v : plane)
                v = values == CentredSpectrum::Values::power ? std::abs(value(random)) : value(random);
            view.planes.push_back(plane.data());
        }
    }
};

TEST(ColourMaps, NamedAsMatplotlibNamesThemWithTheirEnds) {
    // Goes through each listed map, so name and lookup must stay in step when a map is added to
    // the list.
    for (ColourMap map : kColourMaps) EXPECT_EQ(colour_map_named(colour_map_name(map)), map);
    for (const char* name : {"", "Gray", "grey", "viridis ", "twilight_shifted"})
        EXPECT_FALSE(colour_map_named(name)) << name;
    // matplotlib truncates 255 * c to bytes: gray's level k is k or k - 1.
    for (int k = 0; k < 256; ++k) {
        const Rgb8 c = colour_of(ColourMap::gray, uint8_t(k));
        EXPECT_TRUE(c.red == c.green && c.green == c.blue && (c.red == k || c.red == k - 1)) << k;
    }
    EXPECT_EQ(colour_of(ColourMap::viridis, 0), (Rgb8{68, 1, 84}));
    EXPECT_EQ(colour_of(ColourMap::viridis, 255), (Rgb8{253, 231, 36}));
    // twilight is cyclic: its ends meet, and the whole cycle is there (the
    // darkest colour half way, not at the end).
    const Rgb8 first = colour_of(ColourMap::twilight, 0), last = colour_of(ColourMap::twilight, 255);
    // The channels are bytes, but the subtraction is done in int, so a negative difference doesn't
    // wrap. The sum allows about one level a channel.
    EXPECT_LE(std::abs(first.red - last.red) + std::abs(first.green - last.green) + std::abs(first.blue - last.blue),
              3);
    const Rgb8 middle = colour_of(ColourMap::twilight, 128);
    EXPECT_LT(middle.red + middle.green + middle.blue, 150);
}

TEST(FrequencyRadius, StepsOfTheLongerSideFromFftshiftsCentre) {
    // The cases give x before y, while the function takes the row first, so the call below swaps
    // them.
    struct Case {
        uint32_t w, h, x, y, r;
    };
    // Offsets from the centre are scaled to the longer side before the root. For 5x5 at (0, 4)
    // they are -2 and 2, and sqrt(8) = 2.83 gives 3. An empty side must give 0 and not divide by
    // zero.
    for (const Case& c : std::initializer_list<Case>{{4, 4, 2, 2, 0},
                                                     {4, 4, 0, 0, 3},
                                                     {4, 4, 3, 2, 1},
                                                     {5, 5, 2, 2, 0},
                                                     {5, 5, 0, 4, 3},
                                                     {8, 4, 4, 2, 0},
                                                     {8, 4, 4, 0, 4},
                                                     {8, 4, 0, 2, 4},
                                                     {8, 4, 0, 0, 6},  // a row step counts two of the longer side
                                                     {4, 6, 3, 1, 3},  // sqrt(1.5^2 + 2^2) = 2.5: halves up
                                                     {1, 1, 0, 0, 0},
                                                     {1, 7, 0, 0, 3},
                                                     {7, 1, 6, 0, 3},
                                                     {0, 4, 0, 0, 0},
                                                     {4, 0, 0, 0, 0}}) {
        EXPECT_EQ(analysis::centred_whole_radius(c.y, c.x, c.w, c.h), c.r)
            << c.w << "x" << c.h << " (" << c.x << ", " << c.y << ")";
    }
    // The largest radius is that of the corner (0, 0), sqrt(4^2 + 4^2) = 5.66, rounded to 6. It
    // goes past the longer side's half, 4, because corners lie further out.
    EXPECT_EQ(largest_frequency_radius(8, 4), 6u);
    // The radius is divided by the longer side, 4 / 8 and 3 / 6, so half that side is 0.5 cycles
    // per pixel for either shape.
    EXPECT_EQ(analysis::whole_radius_frequency(4, 8, 4), 0.5);
    EXPECT_EQ(analysis::whole_radius_frequency(3, 6, 4), 0.5);
}

TEST(RadialProfile, MeansOfThePowerAtEachRadius) {
    // A flat power: every mean is that power, every value counted once.
    std::vector<double> flat(12 * 8, 2.5);
    CentredSpectrum spectrum{12, 8, CentredSpectrum::Values::power, {flat.data()}};
    RadialProfile profile = radial_profile(spectrum);
    uint64_t counted = 0;
    for (size_t r = 0; r < profile.count.size(); ++r) {
        counted += profile.count[r];
        // A radius that no value falls on has no mean to compare.
        if (profile.count[r]) {
            // Exact, since sums of 2.5 over at most 96 values have no rounding error in a double.
            EXPECT_EQ(profile.mean_power[0][r], 2.5) << r;
        }
    }
    EXPECT_EQ(counted, 96u);
    // Radii run from 0 to the largest, both included, hence the one more.
    EXPECT_EQ(profile.count.size(), largest_frequency_radius(12, 8) + 1);
    // The nearest neighbours of the centre are a whole step away, so nothing else rounds to 0.
    EXPECT_EQ(profile.count[0], 1u);
    // Complex values: re^2 + im^2; the centre alone at radius 0.
    Spectrum complex(6, 6, 3, CentredSpectrum::Values::complex);
    profile = radial_profile(complex.view);
    for (size_t p = 0; p < 3; ++p) {
        // Row 3 and column 3 are the centre of a 6x6 plane, and each value takes two doubles,
        // hence 2 * 3.
        const double* centre = complex.view.row(p, 3) + 2 * 3;
        // With a single value at radius 0 the mean is that value's own power, which allows an
        // exact comparison.
        EXPECT_EQ(profile.mean_power[p][0], centre[0] * centre[0] + centre[1] * centre[1]);
    }
}

TEST(RadialProfile, CsvReadsBackAsTheSameNumbers) {
    for (size_t planes : {1, 3}) {
        Spectrum s(9, 14, planes, CentredSpectrum::Values::complex, 7);
        const RadialProfile profile = radial_profile(s.view);
        const std::string csv = radial_profile_csv(profile);
        const char* at = csv.c_str();
        const std::string header = planes == 3 ? "radius,frequency,red,green,blue\n" : "radius,frequency,power\n";
        ASSERT_EQ(csv.compare(0, header.size(), header), 0);
        at += header.size();
        size_t lines = 0;
        for (size_t r = 0; r < profile.count.size(); ++r) {
            // Radii without values get no line in the text, so the reader must skip them in step.
            if (!profile.count[r]) continue;
            char* end;
            // Parsing stops at the comma and leaves end on it; each following field starts at end
            // + 1.
            EXPECT_EQ(std::strtoull(at, &end, 10), r);
            EXPECT_EQ(std::strtod(end + 1, &end), analysis::whole_radius_frequency(uint32_t(r), 9, 14));
            // Equality after reading back demands enough digits in the text to restore the very
            // same double, 17 significant ones at worst.
            for (size_t p = 0; p < planes; ++p) EXPECT_EQ(std::strtod(end + 1, &end), profile.mean_power[p][r]) << r;
            ASSERT_EQ(*end, '\n');
            at = end + 1;
            ++lines;
        }
        EXPECT_EQ(*at, '\0');
        // Without this a profile that counted nothing would pass, as the loop would check no line.
        EXPECT_GT(lines, 5u);
    }
}

TEST(RadialProfile, PlotTitleStaysValidXmlAndZeroPowerIsSaid) {
    Spectrum s(8, 8, 3, CentredSpectrum::Values::complex);
    // The title mixes what XML must escape with bytes it can't hold: 0xFF is never valid UTF-8 and
    // 0x01 is not a character XML 1.0 allows. Both must become U+FFFD, the bytes EF BF BD, while
    // the valid pair C3 A9 stays.
    const std::string svg = radial_profile_svg(radial_profile(s.view), "a<b>&\"c\" \xFF\xC3\xA9 \x01z");
    EXPECT_NE(svg.find("a&lt;b&gt;&amp;&quot;c&quot; \xEF\xBF\xBD\xC3\xA9 \xEF\xBF\xBDz"), std::string::npos);
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '\xFF'), 0);
    for (const char* colour : {"#d62728", "#2ca02c", "#1f77b4"}) EXPECT_NE(svg.find(colour), std::string::npos);
    std::vector<double> zero(16, 0.0);
    // With all 16 powers zero the plot must still be made, with a message in place of the curves.
    const std::string empty =
        radial_profile_svg(radial_profile({4, 4, CentredSpectrum::Values::power, {zero.data()}}), "zero");
    EXPECT_NE(empty.find("no power above zero"), std::string::npos);
    EXPECT_EQ(empty.find("<polyline"), std::string::npos);
}

// The pages as libtiff reads them back.
std::vector<std::vector<float>> read_pages(const std::string& path, uint32_t& w, uint32_t& h) {
    // Stays empty if the file can't be opened, which the caller notices by the number of pages.
    std::vector<std::vector<float>> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return pages;
    // Opening already loads the first page, so the body runs before the first step to a next one.
    // The sides are overwritten page by page, and the caller gets the last page's.
    do {
        // Zeros to start with, since a tag that is absent leaves its variable untouched and must
        // then fail the checks below.
        uint16_t bits = 0, format = 0, spp = 0, photometric = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(bits, 32);
        EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
        EXPECT_EQ(spp, 1);
        EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
        std::vector<float> page(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y) EXPECT_EQ(TIFFReadScanline(tif, page.data() + size_t(y) * w, y), 1);
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

TEST(FloatTiff, OnePageAPlaneOfTheMagnitudesAsFloat) {
    TempDir dir;
    struct Case {
        uint32_t w, h;
        size_t planes;
        CentredSpectrum::Values values;
    };
    // Strips of many rows, of one row (a row past the strip size), a page of one value.
    for (const Case& c : std::initializer_list<Case>{{33, 20, 3, CentredSpectrum::Values::complex},
                                                     {20000, 3, 3, CentredSpectrum::Values::complex},
                                                     {7, 5, 1, CentredSpectrum::Values::power},
                                                     {1, 1, 3, CentredSpectrum::Values::power}}) {
        Spectrum s(c.w, c.h, c.planes, c.values);
        // The same path in each round, so from the second on the writer replaces an existing file.
        const std::string path = dir.path("spectrum.tif");
        std::string error;
        ASSERT_TRUE(write_float_tiff(path, s.view, error)) << error;
        EXPECT_LE(std::filesystem::file_size(path), float_tiff_file_bytes(c.w, c.h, c.planes));
        // The samples alone take four bytes each, for the first case 33 * 20 * 4 * 3 = 7920, so a
        // file below that would have lost some.
        EXPECT_GE(std::filesystem::file_size(path), uint64_t(c.w) * c.h * 4 * c.planes);
        uint32_t w = 0, h = 0;
        const auto pages = read_pages(path, w, h);
        ASSERT_EQ(pages.size(), c.planes);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        for (size_t p = 0; p < c.planes; ++p)
            for (uint32_t y = 0; y < c.h; ++y)
                for (uint32_t x = 0; x < c.w; ++x)
                    ASSERT_EQ(pages[p][size_t(y) * c.w + x], float(s.view.magnitude_at(s.view.row(p, y), x)))
                        << p << " " << x << " " << y;
    }
}

TEST(FloatTiff, AFailureOrCancelLeavesTheTargetAsItWas) {
    TempDir dir;
    Spectrum s(64, 64, 3, CentredSpectrum::Values::complex);
    std::string error;
    EXPECT_FALSE(write_float_tiff(dir.path("missing/spectrum.tif"), s.view, error));
    // A search backwards from position 0 can match only at the start, so this tests how the
    // message begins and leaves the system's part open.
    EXPECT_EQ(error.rfind("Cannot create file", 0), 0u) << error;
    const std::string target = dir.path("spectrum.tif");
    {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        std::fputs("before", f);
        std::fclose(f);
    }
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(write_float_tiff(target, s.view, error, &cancel));
    EXPECT_EQ(error.rfind("Cancelled", 0), 0u) << error;
    EXPECT_FALSE(write_text_file(target, "new", error, &cancel));
    // Copies the view, not the samples: dropping a pointer leaves s with its three planes.
    CentredSpectrum two = s.view;
    two.planes.pop_back();
    EXPECT_FALSE(write_float_tiff(target, two, error));
    EXPECT_NE(error.find("neither one nor three planes"), std::string::npos) << error;
    EXPECT_EQ(read_bytes(target), (std::vector<uint8_t>{'b', 'e', 'f', 'o', 'r', 'e'}));
    // The target must be the only entry left: a temporary file from one of the failed writes would
    // make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(target).parent_path()),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST(Memory, EachOutputHoldsNoMoreThanItsFigure) {
    TempDir dir;
    for (auto [w, h, planes] : {std::tuple{512u, 300u, size_t(3)}, {64u, 1000u, size_t(1)}}) {
        Spectrum s(w, h, planes, CentredSpectrum::Values::complex);
        // Declared outside the counted block because the two text outputs below are made from it.
        RadialProfile profile;
        {
            // Each output has its own block and counter, so that one peak doesn't hide in another.
            // The spectrum was allocated before, as the figures are for what the work adds.
            PeakCounter counter;
            profile = radial_profile(s.view);
            EXPECT_LE(counter.peak(), radial_profile_bytes(w, h, planes));
        }
        std::string error;
        {
            PeakCounter counter;
            // The text is built and written inside one counted expression, so the figure has to
            // cover the string and the writer's memory together.
            ASSERT_TRUE(write_text_file(dir.path("p.csv"), radial_profile_csv(profile), error));
            EXPECT_LE(counter.peak(), radial_profile_csv_bytes(w, h, planes));
        }
        {
            // Made before the counter starts, so the title's own heap isn't charged to the plot;
            // its length goes into the figure because the plot's text contains it.
            const std::string title(40, 'x');
            PeakCounter counter;
            ASSERT_TRUE(write_text_file(dir.path("p.svg"), radial_profile_svg(profile, title), error));
            EXPECT_LE(counter.peak(), radial_profile_svg_bytes(w, h, planes, title.size()));
        }
        {
            PeakCounter counter;
            ASSERT_TRUE(write_float_tiff(dir.path("p.tif"), s.view, error));
            EXPECT_LE(counter.peak(), float_tiff_bytes(w, h, planes));
        }
    }
    // The TIFF's memory is a strip and the file's buffer, not its pages.
    EXPECT_LT(float_tiff_bytes(8000, 8000, 3), float_tiff_file_bytes(8000, 8000, 3) / 100);
}

}  // namespace

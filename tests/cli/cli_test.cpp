// kelvane-dft as a user runs it: exit statuses, messages, files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

#include <chrono>

#include "bmpfile.h"
#include "memory_need.h"
#include "test_support.h"

#ifndef KELVANE_DFT_PATH
#error "KELVANE_DFT_PATH must name the kelvane-dft executable"
#endif

namespace {

struct Result {
    int status;
    std::string out, err;
};

struct Cli {
    TempDir dir;
    // `env`: assignments put before the command, as in a shell.
    Result run(const std::string& args, const std::string& env = "") {
        const std::string out = dir.path("stdout"), err = dir.path("stderr");
        const std::string cmd = "cd '" + dir.path("") + "' && " + env + " '" KELVANE_DFT_PATH "' " + args + " >'" +
                                out + "' 2>'" + err + "'";
        const int raw = std::system(cmd.c_str());
        auto slurp = [](const std::string& p) {
            std::ifstream in(p);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        };
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }
};

TEST(Cli, TransformsAPictureAndSaysWhatItDid) {
    Cli cli;
    const Picture p = noise_picture(6, 4);
    save_file(cli.dir.path("in.bmp"), encode_bmp24(p));
    Result r = cli.run("in.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("6 x 6, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" s, dft.bmp\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes(cli.dir.path("dft.bmp")), expected_output(p));

    r = cli.run("in.bmp -o ref.bmp --engine reference --threads 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(cli.dir.path("ref.bmp")), expected_output(p));
}

TEST(Cli, FailuresSayWhyAndLeaveTheOutputAlone) {
    struct Case {
        const char* what;
        std::vector<uint8_t> input;  // empty: no input file at all
        const char* output;
        int status;
        const char* message;
        const char* options = "";  // before "-o OUTPUT"
    };
    std::vector<uint8_t> eight_bit = encode_bmp24(make_picture(4, 4));
    eight_bit[28] = 8;
    const Case cases[] = {
        {"missing input", {}, "out.bmp", 65, "in.bmp: cannot open: No such file or directory\n"},
        // Not 24-bit: the decoder's turn, and its reason (an 8-bit BMP needs a colour table).
        {"8-bit input", eight_bit, "out.bmp", 65, "in.bmp: this BMP is damaged: it has no colour table\n"},
        {"output is a folder", encode_bmp24(make_picture(4, 4)), "folder.bmp", 73, "folder.bmp: Cannot write file: "},
        {"12 KB declaring 26754 x 26754", declared_square(26754, 12 * 1024 - 54), "out.bmp", 65,
         "in.bmp: this BMP is cut short: its pixel data holds 12234 of 2147383056 bytes\n"},
        {"a header and no data", declared_square(64, 0), "out.bmp", 65,
         "in.bmp: this BMP is cut short: its pixel data holds 0 of 12288 bytes\n"},
        {"short by one row", declared_square(6, 100), "out.bmp", 65,
         "in.bmp: this BMP is cut short: its pixel data holds 100 of 120 bytes\n"},
        {"too little memory for any engine", encode_bmp24(make_picture(256, 256)), "out.bmp", 71,
         "in.bmp: Not enough memory: a 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n"},
        // The library's outputs, alone and beside the engine's: refused as
        // the engine's are, before any of them is begun.
        {"too little memory for a window", encode_bmp24(make_picture(256, 256)), "out.bmp", 71,
         "in.bmp: Not enough memory: a 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n",
         "--view standard --window hann"},
        {"too little memory for the phase", encode_bmp24(make_picture(256, 256)), "out.png", 71,
         "in.bmp: Not enough memory: a 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n", "--view phase"},
        {"too little memory for .npy", encode_bmp24(make_picture(256, 256)), "out.npy", 71,
         "in.bmp: Not enough memory: a 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n"},
        {"too little memory for .tif", encode_bmp24(make_picture(256, 256)), "out.tif", 71,
         "in.bmp: Not enough memory: a 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n"},
        {"too little memory for the profile", encode_bmp24(make_picture(256, 256)), "out.csv", 71,
         "in.bmp: Not enough memory: a 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n"},
        {"too little memory for a bandpass", encode_bmp24(make_picture(256, 256)), "out.bmp", 71,
         "in.bmp: Not enough memory: a 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n", "--bandpass 2:20"},
        {"too little memory for dft.bmp and .npy", encode_bmp24(make_picture(256, 256)), "out.npy", 71,
         "in.bmp: Not enough memory: a 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n", "-o out.bmp"},
    };
    for (const Case& c : cases) {
        Cli cli;
        if (!c.input.empty()) save_file(cli.dir.path("in.bmp"), c.input);
        std::filesystem::create_directory(cli.dir.path("folder.bmp"));
        save_file(cli.dir.path("out.bmp"), {42});
        // An output of another kind is there already too.
        const bool other = std::string(c.output) != "out.bmp" && std::string(c.output) != "folder.bmp";
        if (other) save_file(cli.dir.path(c.output), {42});
        const auto start = std::chrono::steady_clock::now();
        const Result r =
            cli.run(std::string("in.bmp ") + c.options + " -o " + c.output, "KELVANE_MACHINE_MEMORY=4000000");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err.rfind(std::string("kelvane-dft: ") + c.message, 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
        EXPECT_EQ(read_bytes(cli.dir.path("out.bmp")), std::vector<uint8_t>{42}) << c.what;
        if (other) {
            EXPECT_EQ(read_bytes(cli.dir.path(c.output)), std::vector<uint8_t>{42}) << c.what;
        }
        EXPECT_TRUE(std::filesystem::is_empty(cli.dir.path("folder.bmp"))) << c.what;
        // in.bmp (when there is one), out.bmp (and the other output), the
        // folder, stdout and stderr: no temporary file, no profile's plot.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cli.dir.path("")), {}),
                  (c.input.empty() ? 4 : 5) + (other ? 1 : 0))
            << c.what;
    }
}

// The exact engine needs more than the reference: with memory for the one
// and not the other, the choice decides.
TEST(Cli, MemoryForTheReferenceEngineOnly) {
    Cli cli;
    const Picture p = noise_picture(64, 5);
    save_file(cli.dir.path("in.bmp"), encode_bmp24(p));
    const std::string env = "KELVANE_MACHINE_MEMORY=" + std::to_string(dft_peak_bytes(64, DftEngine::reference, 1));
    Result r = cli.run("in.bmp --threads 1 --engine exact", env);
    EXPECT_EQ(r.status, 71) << r.err;
    EXPECT_EQ(r.err.rfind("kelvane-dft: in.bmp: Not enough memory: a 64 x 64 picture needs ", 0), 0u) << r.err;
    EXPECT_FALSE(file_exists(cli.dir.path("dft.bmp")));
    r = cli.run("in.bmp --threads 1 --engine reference", env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(cli.dir.path("dft.bmp")), expected_output(p));
}

// A complete header and a length that holds every pixel, without the disk
// space: more than this machine has, refused before the picture is read.
TEST(Cli, SparsePictureLargerThanTheMachineIsRefusedAtOnce) {
    const int side = 26000;
    const uint64_t need = dft_least_peak_bytes(side, 0);
    if (need <= process_memory_limit().bytes) GTEST_SKIP() << "this process may use the memory for it";
    Cli cli;
    save_file(cli.dir.path("in.bmp"), declared_square(side, 0));
    std::filesystem::resize_file(cli.dir.path("in.bmp"), 54 + uint64_t(side) * side * 3);
    save_file(cli.dir.path("out.bmp"), {42});
    const auto start = std::chrono::steady_clock::now();
    const Result r = cli.run("in.bmp -o out.bmp");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(r.status, 71) << r.err;
    EXPECT_EQ(r.err, "kelvane-dft: in.bmp: " + not_enough_memory_text(side, need, process_memory_limit()));
    EXPECT_EQ(read_bytes(cli.dir.path("out.bmp")), std::vector<uint8_t>{42});
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss, 256 * 1024) << "kilobytes at the peak of a child";
}

// Two writers of one output at once, many times: one whole, valid picture
// each time, and no temporary file left.
TEST(Cli, TwoProcessesWritingOneOutputLeaveOneWholePicture) {
    Cli cli;
    // Outputs of several write calls each, done at about the same moment.
    const Picture a = noise_picture(160, 1), b = noise_picture(160, 2);
    save_file(cli.dir.path("a.bmp"), encode_bmp24(a));
    save_file(cli.dir.path("b.bmp"), encode_bmp24(b));
    const std::vector<uint8_t> out_a = expected_output(a), out_b = expected_output(b);
    const std::string dft = "'" KELVANE_DFT_PATH "' ";
    for (int round = 0; round < 30; ++round) {
        const std::string cmd = "cd '" + cli.dir.path("") + "' && { " + dft + "a.bmp --threads 2 >/dev/null & a=$!; " +
                                dft + "b.bmp --threads 2 >/dev/null & b=$!; wait $a && wait $b; }";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "round " << round << ": a writer failed";
        const std::vector<uint8_t> out = read_bytes(cli.dir.path("dft.bmp"));
        EXPECT_TRUE(out == out_a || out == out_b) << "round " << round;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cli.dir.path("")), {}), 3) << "round " << round;
    }
}

// The old fixed temporary name, planted as a link to a file of someone's.
TEST(Cli, LinkPlantedAtTheOldTemporaryNameIsNotFollowed) {
    Cli cli;
    const Picture p = noise_picture(6, 6);
    save_file(cli.dir.path("in.bmp"), encode_bmp24(p));
    save_file(cli.dir.path("precious"), {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
    std::filesystem::create_symlink(cli.dir.path("precious"), cli.dir.path("dft.bmp.tmp"));
    const Result r = cli.run("in.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(cli.dir.path("precious")), (std::vector<uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_TRUE(std::filesystem::is_symlink(cli.dir.path("dft.bmp.tmp")));
    EXPECT_FALSE(std::filesystem::is_symlink(cli.dir.path("dft.bmp")));
    EXPECT_EQ(read_bytes(cli.dir.path("dft.bmp")), expected_output(p));
}

// One line naming the problem, status 64, and nothing written or started.
TEST(Cli, UsageErrorsNameTheProblemInOneLine) {
    Cli cli;
    save_file(cli.dir.path("a.bmp"), encode_bmp24(noise_picture(4, 1)));
    save_file(cli.dir.path("a.png"), {1});
    save_file(cli.dir.path("b.png"), {1});
    const struct {
        const char* args;
        const char* problem;
    } cases[] = {
        {"", "no input picture"},
        {"a.bmp b.png", "several inputs need --out-dir DIR"},
        {"-o x.bmp a.bmp b.png", "-o names the outputs of one input; use --out-dir DIR"},
        {"--view sideways a.bmp", "--view takes spec, standard, both or phase"},
        {"--fit stretch a.bmp", "--fit takes pad, crop or none"},
        {"--scale loud --view both a.bmp", "--scale takes plane or joint"},
        {"--grey a.bmp",
         "--grey, --scale and --colormap shape the usual view and phase: add --view standard, both or phase"},
        {"-o x.gif a.bmp", "an output name must end in .bmp, .png, .npy, .tif, .tiff or .csv: x.gif"},
        {"--view both -o x.png a.bmp", "--view both writes two files: use --out-dir DIR instead of -o"},
        {"a.bmp b.png a.png --out-dir out", "a.bmp and a.png would both write out/a.dft.bmp"},
        {"--engine fast a.bmp", "--engine takes fft or exact or reference"},
        {"--threads 0 a.bmp", "--threads takes a number from 1 to 1024"},
        {"-o", "-o needs a path"},
        {"--bogus", "unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        const Result r = cli.run(c.args);
        EXPECT_EQ(r.status, 64) << c.args;
        EXPECT_EQ(r.err, std::string("kelvane-dft: ") + c.problem + " (see 'kelvane-dft --help')\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_FALSE(file_exists(cli.dir.path("out"))) << "a clash is found before any work";
    EXPECT_FALSE(file_exists(cli.dir.path("dft.bmp")));
}

TEST(Cli, HelpAndVersion) {
    Cli cli;
    const Result help = cli.run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("kelvane-dft - ", 0), 0u) << help.out;
    for (const char* option : {"\nUsage: kelvane-dft ", "\n  --view standard ", "\n  --scale joint ", "\n  --grey ",
                               "\n  --fit crop ", "\n  --out-dir DIR ", "\n  --engine fft ", "\n  --version "})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Result version = cli.run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelvane-dft 1.0.0.0\nengine: fft\n");
}

// Pictures through ImageMagick, the tool a user would make them with.
void convert(const Cli& cli, const std::string& from, const std::string& to, const std::string& args = "") {
    const std::string cmd = "convert '" + cli.dir.path(from) + "' " + args + " '" + cli.dir.path(to) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(Cli, PngAndJpegInputsPaddedOrCroppedWithOneLineSaidOfIt) {
    Cli cli;
    const Picture p = noise_picture(6, 9);
    save_file(cli.dir.path("p.bmp"), encode_bmp24(p));
    convert(cli, "p.bmp", "p.png");
    // A lossless picture gives the bytes of the same picture as a 24-bit BMP.
    Result r = cli.run("p.png -o p.dft.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_bytes(cli.dir.path("p.dft.bmp")), expected_output(p));

    // 8 x 6 in the middle of 8 x 8, or its middle 6 x 6.
    Picture wide = noise_picture(8, 3);
    wide.height = 6;
    wide.pixels.resize(48);
    save_file(cli.dir.path("wide.bmp"), encode_bmp24(wide));
    convert(cli, "wide.bmp", "wide.jpg", "-quality 95");
    r = cli.run("wide.jpg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "wide.jpg: 8 x 6 JPEG, padded to 8 x 8\n");
    EXPECT_NE(r.out.find("8 x 8, "), std::string::npos) << r.out;
    r = cli.run("wide.jpg --fit crop --view both --out-dir here");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "wide.jpg: 8 x 6 JPEG, cropped to 6 x 6\n");
    EXPECT_EQ(read_bytes(cli.dir.path("here/wide.dft.bmp")).size(), 54u + 6 * 20);
    const std::vector<uint8_t> view = read_bytes(cli.dir.path("here/wide.view.png"));
    EXPECT_TRUE(view.size() > 8 && view[1] == 'P' && view[2] == 'N' && view[3] == 'G');

    // The spectrum picture as a PNG: dft.bmp's pixels.
    r = cli.run("p.png -o p.dft.png");
    ASSERT_EQ(r.status, 0) << r.err;
    convert(cli, "p.dft.png", "from_png.rgb", "-depth 8");
    convert(cli, "p.dft.bmp", "from_bmp.rgb", "-depth 8");
    EXPECT_EQ(read_bytes(cli.dir.path("from_png.rgb")), read_bytes(cli.dir.path("from_bmp.rgb")));
    // The usual view, in colour and in grey (a one-channel PNG): the same pixels either way.
    for (const char* grey : {"", " --grey"}) {
        ASSERT_EQ(cli.run(std::string("p.png --view standard -o v.png") + grey).status, 0) << grey;
        ASSERT_EQ(cli.run(std::string("p.png --view standard -o v.bmp") + grey).status, 0) << grey;
        convert(cli, "v.png", "v_png.rgb", "-depth 8");
        convert(cli, "v.bmp", "v_bmp.rgb", "-depth 8");
        EXPECT_EQ(read_bytes(cli.dir.path("v_png.rgb")), read_bytes(cli.dir.path("v_bmp.rgb"))) << grey;
        // Every engine hands over the same spectra.
        ASSERT_EQ(cli.run(std::string("p.png --view standard --engine reference -o r.bmp") + grey).status, 0);
        EXPECT_EQ(read_bytes(cli.dir.path("r.bmp")), read_bytes(cli.dir.path("v.bmp"))) << grey;
    }
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A PNG of a few dozen bytes whose header declares w x h.
std::vector<uint8_t> png_declaring(uint32_t w, uint32_t h) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [&v](uint32_t x) {
        for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
    };
    auto chunk = [&](const char* type, std::vector<uint8_t> data) {
        be32(uint32_t(data.size()));
        const size_t start = v.size();
        v.insert(v.end(), type, type + 4);
        v.insert(v.end(), data.begin(), data.end());
        be32(crc32(v.data() + start, v.size() - start));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t x : {w, h})
        for (int i = 3; i >= 0; --i) ihdr.push_back(uint8_t(x >> (8 * i)));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return v;
}

TEST(Cli, DecoderFaultsAndHugeDeclarationsAreRefusedAtOnce) {
    Cli cli;
    save_file(cli.dir.path("out.bmp"), {42});
    const std::vector<uint8_t> huge = png_declaring(60000, 60000);
    ASSERT_LT(huge.size(), 100u);
    save_file(cli.dir.path("huge.png"), huge);
    Result r = cli.run("huge.png -o out.bmp");
    EXPECT_EQ(r.status, 71);
    EXPECT_EQ(r.err.rfind("kelvane-dft: huge.png: Not enough memory: a 60000 x 60000 picture needs ", 0), 0u) << r.err;
    // The child's limits are this process's own (inherited).
    EXPECT_NE(r.err.find(" GB, " + memory_limit_text(process_memory_limit()) + "\n"), std::string::npos) << r.err;

    // A real picture, then damaged: the decoder's reason, status 65.
    save_file(cli.dir.path("p.bmp"), encode_bmp24(noise_picture(16, 2)));
    convert(cli, "p.bmp", "p.png");
    convert(cli, "p.bmp", "p.jpg");
    std::vector<uint8_t> png = read_bytes(cli.dir.path("p.png")), jpg = read_bytes(cli.dir.path("p.jpg"));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> bad_ihdr = png;
    bad_ihdr[24] = 7;  // bit depth 7
    std::vector<uint8_t> bad_huffman = jpg;
    for (size_t i = 2; i + 3 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC4) {  // a Huffman table's length: past the file's end
            bad_huffman[i + 2] = bad_huffman[i + 3] = 0xFF;
            break;
        }
    }
    // A 1-bit BMP of 9 x 16646328 in 62 bytes (found by fuzzing: the decoder
    // spent seconds and 600 MB making black rows of it).
    std::vector<uint8_t> tall = encode_bmp24(make_picture(4, 4));
    tall.resize(62);
    tall[10] = 62;  // a colour table of two entries, then no pixel data
    tall[18] = 9;
    tall[22] = 0xB8, tall[23] = 0x00, tall[24] = 0xFE, tall[25] = 0x00;
    tall[28] = 1;
    // A JPEG of 8 x 65000 in 23 bytes, with no scan at all (the decoder made it black).
    const std::vector<uint8_t> tall_jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0,    17, 8, 0xFD, 0xE8, 0,    8,   3,
                                            1,    0x11, 0,    2,    0x11, 0,  3, 0x11, 0,    0xFF, 0xD9};
    const Case cases[] = {
        {"tall.bmp", tall, "this BMP is cut short: it holds 0 of the 66585310 bytes of its 9 x 16646328 pixels\n"},
        {"tall.jpg", tall_jpeg, "this JPEG is damaged: it has no scan: its pixel data is missing\n"},
        {"cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 60),
         "this PNG is cut short: it ends in its header\n"},
        {"depth.png", bad_ihdr, "this PNG is damaged: IHDR: CRC error\n"},
        {"cut.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 200),
         "this JPEG is cut short: it ends in its header\n"},
        {"table.jpg", bad_huffman, "this JPEG is damaged: Bogus Huffman table definition\n"},
        {"text.png", {'n', 'o', 'p', 'e'}, "not a PNG, JPEG or BMP picture"},
    };
    for (const Case& c : cases) {
        save_file(cli.dir.path(c.name), c.bytes);
        r = cli.run(std::string(c.name) + " -o out.bmp");
        EXPECT_EQ(r.status, 65) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.rfind(std::string("kelvane-dft: ") + c.name + ": " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(read_bytes(cli.dir.path("out.bmp")), std::vector<uint8_t>{42});
}

TEST(Cli, BatchGoesOnAfterAFailureAndReturnsTheWorstStatus) {
    Cli cli;
    const Picture a = noise_picture(6, 1), b = noise_picture(4, 2);
    save_file(cli.dir.path("a.bmp"), encode_bmp24(a));
    convert(cli, "a.bmp", "a.png");
    save_file(cli.dir.path("b.bmp"), encode_bmp24(b));
    save_file(cli.dir.path("bad.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16});
    Result r = cli.run("a.png bad.jpg b.bmp --out-dir out --view both");
    EXPECT_EQ(r.status, 65);
    EXPECT_EQ(r.err.rfind("kelvane-dft: bad.jpg: this JPEG is cut short: it ends in its header\n", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.rfind("a.png: 6 x 6, ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" s, out/a.dft.bmp, out/a.view.png\nb.bmp: 4 x 4, "), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes(cli.dir.path("out/a.dft.bmp")), expected_output(a));
    EXPECT_EQ(read_bytes(cli.dir.path("out/b.dft.bmp")), expected_output(b));
    EXPECT_TRUE(file_exists(cli.dir.path("out/a.view.png")));
    EXPECT_TRUE(file_exists(cli.dir.path("out/b.view.png")));
    EXPECT_FALSE(file_exists(cli.dir.path("out/bad.dft.bmp")));

    // Worst of all: an unwritable output (73) over a refused input (65).
    std::filesystem::create_directories(cli.dir.path("ro/bad.view.png"));
    std::filesystem::create_directories(cli.dir.path("ro/b.view.png"));
    r = cli.run("bad.jpg b.bmp --out-dir ro --view standard");
    EXPECT_EQ(r.status, 73) << r.err;
    EXPECT_NE(r.err.find("kelvane-dft: bad.jpg: this JPEG is cut short: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kelvane-dft: ro/b.view.png: Cannot write file: "), std::string::npos) << r.err;
}

TEST(Cli, SamplePictureIsASquare24BitBmp) {
    Cli cli;
    ASSERT_EQ(cli.run("--sample s.bmp").status, 0);
    const std::vector<uint8_t> s = read_bytes(cli.dir.path("s.bmp"));
    ASSERT_EQ(s.size(), 54u + 512 * 512 * 3);
    EXPECT_EQ(s[0], 'B');
    EXPECT_EQ(s[28], 24);
    bmpfile image;
    EXPECT_EQ(image.read(cli.dir.path("s.bmp").c_str()), 0);
}

}  // namespace

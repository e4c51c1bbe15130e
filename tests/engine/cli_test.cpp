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
        const std::string cmd = "cd '" + dir.path("") + "' && " + env + " '" KELVANE_DFT_PATH "' " + args + " >'" + out +
                                "' 2>'" + err + "'";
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
    };
    std::vector<uint8_t> eight_bit = encode_bmp24(make_picture(4, 4));
    eight_bit[28] = 8;
    std::vector<uint8_t> odd = encode_bmp24(make_picture(5, 5));
    const Case cases[] = {
        {"missing input", {}, "out.bmp", 65, "in.bmp: cannot open: No such file or directory\n"},
        {"8-bit input", eight_bit, "out.bmp", 65, "in.bmp: Works only for 24bpp image\n"},
        {"odd side", odd, "out.bmp", 65, "in.bmp: Works only for images of even side\n"},
        {"output is a folder", encode_bmp24(make_picture(4, 4)), "folder", 73, "folder: Cannot write file: "},
        {"12 KB declaring 26754 x 26754", declared_square(26754, 12 * 1024 - 54), "out.bmp", 65,
         "in.bmp: Truncated pixel data: the file holds 12234 of 2147383056 bytes\n"},
        {"a header and no data", declared_square(64, 0), "out.bmp", 65,
         "in.bmp: Truncated pixel data: the file holds 0 of 12288 bytes\n"},
        {"short by one row", declared_square(6, 100), "out.bmp", 65,
         "in.bmp: Truncated pixel data: the file holds 100 of 120 bytes\n"},
        {"too little memory for any engine", encode_bmp24(make_picture(256, 256)), "out.bmp", 71,
         "in.bmp: Not enough memory: an 256 x 256 picture needs 0.1 GB, this machine has 0.0 GB\n"},
    };
    for (const Case& c : cases) {
        Cli cli;
        if (!c.input.empty()) save_file(cli.dir.path("in.bmp"), c.input);
        std::filesystem::create_directory(cli.dir.path("folder"));
        save_file(cli.dir.path("out.bmp"), {42});
        const auto start = std::chrono::steady_clock::now();
        const Result r = cli.run(std::string("in.bmp -o ") + c.output, "KELVANE_MACHINE_MEMORY=4000000");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err.rfind(std::string("kelvane-dft: ") + c.message, 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
        EXPECT_EQ(read_bytes(cli.dir.path("out.bmp")), std::vector<uint8_t>{42}) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(cli.dir.path("folder"))) << c.what;
        // in.bmp (when there is one), out.bmp, the folder, stdout and stderr: no temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cli.dir.path("")), {}),
                  c.input.empty() ? 4 : 5)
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
    Result r = cli.run("in.bmp --threads 1", env);
    EXPECT_EQ(r.status, 71) << r.err;
    EXPECT_EQ(r.err.rfind("kelvane-dft: in.bmp: Not enough memory: an 64 x 64 picture needs ", 0), 0u) << r.err;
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
    if (need <= machine_memory_bytes()) GTEST_SKIP() << "this machine has the memory for it";
    Cli cli;
    save_file(cli.dir.path("in.bmp"), declared_square(side, 0));
    std::filesystem::resize_file(cli.dir.path("in.bmp"), 54 + uint64_t(side) * side * 3);
    save_file(cli.dir.path("out.bmp"), {42});
    const auto start = std::chrono::steady_clock::now();
    const Result r = cli.run("in.bmp -o out.bmp");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(r.status, 71) << r.err;
    EXPECT_EQ(r.err, "kelvane-dft: in.bmp: " + not_enough_memory_text(side, need, machine_memory_bytes()));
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

TEST(Cli, UsageErrorsAndHelp) {
    Cli cli;
    for (const char* args : {"", "a.bmp b.bmp", "--engine fast a.bmp", "--threads 0 a.bmp", "-o", "--bogus"}) {
        EXPECT_EQ(cli.run(args).status, 64) << args;
    }
    const Result help = cli.run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: kelvane-dft INPUT.bmp"), std::string::npos);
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

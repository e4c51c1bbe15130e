// kelvane-dft as a user runs it: exit statuses, messages, files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bmpfile.h"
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
    Result run(const std::string& args) {
        const std::string out = dir.path("stdout"), err = dir.path("stderr");
        const std::string cmd = "cd '" + dir.path("") + "' && '" KELVANE_DFT_PATH "' " + args + " >'" + out + "' 2>'" + err + "'";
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
    };
    for (const Case& c : cases) {
        Cli cli;
        if (!c.input.empty()) save_file(cli.dir.path("in.bmp"), c.input);
        std::filesystem::create_directory(cli.dir.path("folder"));
        save_file(cli.dir.path("out.bmp"), {42});
        const Result r = cli.run(std::string("in.bmp -o ") + c.output);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err.rfind(std::string("kelvane-dft: ") + c.message, 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
        EXPECT_EQ(read_bytes(cli.dir.path("out.bmp")), std::vector<uint8_t>{42}) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(cli.dir.path("folder"))) << c.what;
    }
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

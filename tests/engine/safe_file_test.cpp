// The one writer of every output file, where its processes and threads meet:
// the process's end while another thread writes, a cancel, long names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "safe_file.h"
#include "test_support.h"

namespace {

size_t entries(const TempDir& dir) {
    return size_t(std::distance(std::filesystem::directory_iterator(dir.path("")), {}));
}

// As the window program ends: the main thread returns while the job thread is
// still writing its file. The temporary file goes with the process and the
// target stays whole, at every moment of the write the end may come.
TEST(SafeFile, TheProcessEndingWhileAThreadWritesLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string out = dir.path("dft.bmp");
    for (int delay_ms : {0, 1, 3, 10, 30}) {
        save_file(out, {42});
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::atomic<bool> started{false};
            std::thread([&] {
                SafeFile f;
                if (!f.create(out)) _exit(3);
                started = true;
                const std::vector<uint8_t> block(size_t(1) << 16, 7);
                for (int i = 0; i < 256 && f.write(block.data(), block.size()); ++i) {}
                f.commit();
            }).detach();
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            std::exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << delay_ms;
        const std::vector<uint8_t> got = read_bytes(out);
        EXPECT_TRUE(got == std::vector<uint8_t>{42} || got.size() == (size_t(1) << 24)) << delay_ms;
        EXPECT_EQ(entries(dir), 1u) << "a temporary file was left, " << delay_ms << " ms";
    }
}

TEST(SafeFile, ACancelBeforeTheRenameLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const std::string out = dir.path("out.bmp");
    save_file(out, {42});
    std::atomic<bool> stop{false};
    SafeFile f;
    f.cancel = &stop;
    ASSERT_TRUE(f.create(out));
    EXPECT_TRUE(f.write("abc", 3));
    EXPECT_EQ(entries(dir), 2u);
    stop = true;
    EXPECT_FALSE(f.commit());
    EXPECT_TRUE(f.cancelled());
    EXPECT_EQ(read_bytes(out), std::vector<uint8_t>{42});
    EXPECT_EQ(entries(dir), 1u);
}

// A private file stays private while its replacement is written, and after.
TEST(SafeFile, TheReplacementOfAPrivateFileIsNeverReadableByOthers) {
    TempDir dir;
    const std::string out = dir.path("out.bmp");
    save_file(out, {42});
    ASSERT_EQ(chmod(out.c_str(), 0600), 0);
    SafeFile f;
    ASSERT_TRUE(f.create(out));
    EXPECT_TRUE(f.write("abc", 3));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("")))
        EXPECT_EQ(entry.status().permissions(), std::filesystem::perms(0600)) << entry.path();
    EXPECT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::perms(0600));
}

// A target whose name is near the longest a name may be: the temporary name
// is cut to fit, not refused.
TEST(SafeFile, ATargetOfTheLongestNameStillGetsATemporaryFile) {
    TempDir dir;
    const std::string out = dir.path(std::string(251, 'n') + ".bmp");
    SafeFile f;
    ASSERT_TRUE(f.create(out)) << f.error();
    EXPECT_TRUE(f.write("abc", 3));
    EXPECT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(read_bytes(out), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(entries(dir), 1u);
}

// A stretch laid out by several threads, its pieces in any order, between
// ordinary writes: the file holds each byte at its place; a piece outside
// the stretch fails the file, and the target stays as it was.
TEST(SafeFile, AStretchWrittenByThreadsInAnyOrderLandsInPlace) {
    TempDir dir;
    const std::string out = dir.path("out.npy");
    std::vector<uint8_t> want = {'h', 'e', 'a', 'd'};
    for (int i = 0; i < 3000000; ++i) want.push_back(uint8_t(i * 7 + i / 256));
    want.push_back('!');
    SafeFile f;
    ASSERT_TRUE(f.create(out, 1000));  // a buffer far below the stretch
    ASSERT_TRUE(f.write(want.data(), 4));
    ASSERT_TRUE(f.begin_stretch(3000000));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int piece = 29 - t; piece >= 0; piece -= 4)
                f.write_in_stretch(uint64_t(piece) * 100000, want.data() + 4 + piece * 100000, 100000);
        });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(f.end_stretch()) << f.error();
    ASSERT_TRUE(f.write(want.data() + want.size() - 1, 1));
    ASSERT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(read_bytes(out), want);

    SafeFile bad;
    ASSERT_TRUE(bad.create(out));
    ASSERT_TRUE(bad.begin_stretch(10));
    bad.write_in_stretch(4, "abcdefg", 7);
    EXPECT_FALSE(bad.end_stretch());
    EXPECT_FALSE(bad.commit());
    EXPECT_EQ(read_bytes(out), want);
    EXPECT_EQ(entries(dir), 1u);
}

}  // namespace

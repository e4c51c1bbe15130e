// What a transform needs of memory: refused before it is taken when the
// machine has too little, and every failed allocation ends in the same
// refusal with everything freed. This program counts and fails allocations
// through its own operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "dft.h"
#include "memory_need.h"
#include "counting_heap.h"
#include "test_support.h"

namespace {

std::string refusal_start(int n) {
    const std::string side = std::to_string(n);
    return "Not enough memory: " + std::string(side[0] == '8' ? "an " : "a ") + side + " x " + side;
}

TEST(Memory, TheMachineIsAskedAndTheTestHookStandsInForIt) {
    EXPECT_GT(machine_memory_bytes(), uint64_t(64) << 20);
    MachineMemory small(12345);
    EXPECT_EQ(machine_memory_bytes(), 12345u);
    // The limit met, by name where it is not the machine's memory.
    const std::pair<MemoryLimit, const char*> limits[] = {
        {{24'990'000'000, MemoryBound::machine}, "this machine has 24.9 GB"},
        {{8'000'000'000, MemoryBound::address_space}, "this process may use 8.0 GB (its address-space limit)"},
        {{8'192'000'000, MemoryBound::data_size}, "this process may use 8.1 GB (its data-size limit)"},
        {{4'294'967'296, MemoryBound::cgroup}, "this process may use 4.2 GB (its cgroup's memory limit)"},
        {{2'000'000'000, MemoryBound::job}, "this process may use 2.0 GB (its job's memory limit)"},
    };
    for (const auto& [limit, words] : limits)
        EXPECT_EQ(not_enough_memory_text(26000, 58'130'000'001, limit),
                  "Not enough memory: a 26000 x 26000 picture needs 58.2 GB, " + std::string(words) + "\n");
    // The article as the number is read out.
    for (auto [n, article] : {std::pair{8, "an"},
                              {11, "an"},
                              {18, "an"},
                              {80, "an"},
                              {864, "an"},
                              {8000, "an"},
                              {11000, "an"},
                              {18500, "an"},
                              {81000, "an"},
                              {2, "a"},
                              {64, "a"},
                              {110, "a"},
                              {180, "a"},
                              {1800, "a"},
                              {60000, "a"},
                              {110000, "a"},
                              {1000000, "a"}}) {
        const std::string text = not_enough_memory_text(n, 1, {});
        EXPECT_EQ(text.substr(0, text.find(" x ")),
                  "Not enough memory: " + std::string(article) + " " + std::to_string(n));
    }
}

// A cgroup tree laid out as the kernel shows it: the membership file and the
// limit files of v2 (memory.max) and v1 (memory.limit_in_bytes).
class CgroupTree {
public:
    void file(const std::string& name, const std::string& text) {
        const std::filesystem::path p = dir_.path("") + name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    uint64_t limit() const { return cgroup_memory_limit(dir_.path("fs"), dir_.path("self-cgroup")); }

private:
    TempDir dir_;
};

TEST(Memory, TheCgroupsLimitIsReadFromItsOwnFolderAndItsAncestors) {
    const std::string v1_unlimited = "9223372036854771712\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        uint64_t limit;
    };
    const Case cases[] = {
        {"v2, its own limit",
         {{"self-cgroup", "0::/app/run\n"}, {"fs/app/run/memory.max", "8000000000\n"}},
         8'000'000'000},
        {"v2, max: none", {{"self-cgroup", "0::/app/run\n"}, {"fs/app/run/memory.max", "max\n"}}, 0},
        {"v2, a parent's lower limit binds",
         {{"self-cgroup", "0::/app/run\n"}, {"fs/app/run/memory.max", "max\n"}, {"fs/app/memory.max", "3000000000\n"}},
         3'000'000'000},
        {"v2, its own below its parent's",
         {{"self-cgroup", "0::/app/run\n"}, {"fs/app/run/memory.max", "1000\n"}, {"fs/app/memory.max", "3000000000\n"}},
         1000},
        {"v2, no limit files (the host's root)", {{"self-cgroup", "0::/\n"}, {"fs/cgroup.procs", ""}}, 0},
        {"v2, a container's namespace: its folder not there, the root's file read",
         {{"self-cgroup", "0::/docker/abc\n"}, {"fs/memory.max", "2000000000\n"}},
         2'000'000'000},
        {"v2, outside the namespace's root: only the root",
         {{"self-cgroup", "0::/../other\n"}, {"fs/other/memory.max", "1000\n"}, {"fs/memory.max", "5000\n"}},
         5000},
        {"v2, a damaged figure is none", {{"self-cgroup", "0::/app\n"}, {"fs/app/memory.max", "12abc\n"}}, 0},
        {"v1, its own limit",
         {{"self-cgroup", "5:cpu:/x\n4:memory:/app/run\n0::/\n"},
          {"fs/memory/app/run/memory.limit_in_bytes", "6000000000\n"},
          {"fs/memory/memory.limit_in_bytes", v1_unlimited}},
         6'000'000'000},
        {"v1, unlimited everywhere",
         {{"self-cgroup", "4:memory:/app\n"},
          {"fs/memory/app/memory.limit_in_bytes", v1_unlimited},
          {"fs/memory/memory.limit_in_bytes", v1_unlimited}},
         0},
        {"v1, memory among other controllers, the limit on an ancestor",
         {{"self-cgroup", "3:cpu,memory:/a/b\n"}, {"fs/memory/a/memory.limit_in_bytes", "7000000000\n"}},
         7'000'000'000},
        {"v1 and v2 both: the lesser",
         {{"self-cgroup", "4:memory:/a\n0::/b\n"},
          {"fs/memory/a/memory.limit_in_bytes", "7000000000\n"},
          {"fs/b/memory.max", "6000000000\n"}},
         6'000'000'000},
        {"no membership file", {{"fs/memory.max", "1000\n"}}, 0},
        {"a membership file of no cgroup lines", {{"self-cgroup", "nothing here\n"}, {"fs/memory.max", "1000\n"}}, 0},
    };
    for (const Case& c : cases) {
        CgroupTree tree;
        for (const auto& [name, text] : c.files) tree.file(name, text);
        EXPECT_EQ(tree.limit(), c.limit) << c.what;
    }
}

TEST(Memory, TheLeastLimitIsTheOneNamed) {
    const MemoryLimit own = process_memory_limit();
    ASSERT_GT(own.bytes, 0u);
    EXPECT_LE(own.bytes, machine_memory_bytes());
    // A machine below every limit: its own wording.
    MachineMemory small(12345);
    EXPECT_EQ(process_memory_limit().bytes, 12345u);
    EXPECT_EQ(process_memory_limit().bound, MemoryBound::machine);
    EXPECT_EQ(memory_refusal(64, 12346), not_enough_memory_text(64, 12346, {12345, MemoryBound::machine}));
    EXPECT_EQ(memory_refusal(64, 12345), "");
}

TEST(Memory, EachEngineNeedsAboutItsMatricesAndNoEngineLess) {
    for (int n : {256, 4096, 26000}) {
        const double nn = double(n) * n;
        const double exact = double(dft_peak_bytes(n, DftEngine::exact, 4)) / nn;
        const double reference = double(dft_peak_bytes(n, DftEngine::reference, 4)) / nn;
        // Storage of the picture (6 N^2: its planes and one packed copy), the
        // spectra (64), the magnitudes (13); the exact engine's table (16) on top.
        EXPECT_GE(reference, 83.0) << n;
        EXPECT_LT(reference, 88.0) << n;
        EXPECT_GE(exact, 99.0) << n;
        EXPECT_LT(exact, n < 1024 ? 120.0 : 103.0) << n;
        // The fft engine: its buffer of spectra (16) and the picture, its
        // bytes straight into the picture's packed rows, and at 4096 about
        // 2 N^2 for the fallback's groups of rows on the four threads: well
        // below the others.
        const double fft = double(dft_peak_bytes(n, DftEngine::fft, 4)) / nn;
        EXPECT_GE(fft, 22.0) << n;
        EXPECT_LT(fft, n < 1024 ? 120.0 : 26.0) << n;
        EXPECT_EQ(dft_least_peak_bytes(n, 4), dft_peak_bytes(n, DftEngine::fft, 4)) << n;
    }
}

// A picture that no engine can transform is refused by the constructor, one
// that only the chosen engine cannot by compute(); one that fits is done.
TEST(Memory, RefusedBeforeTheMemoryIsTakenAndOnlyThen) {
    TempDir dir;
    const int n = 64;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    save_file(in, encode_bmp24(noise_picture(n, 3)));
    const char* filenm[2] = {in.c_str(), out.c_str()};
    const uint64_t reference = dft_peak_bytes(n, DftEngine::reference, 1);
    const uint64_t exact = dft_peak_bytes(n, DftEngine::exact, 1);
    ASSERT_LT(reference, exact);
    {
        MachineMemory small(reference - 1);
        const long blocks = counting_heap::live_blocks();
        Dft dft(filenm);
        EXPECT_EQ(dft.status, -1);
        EXPECT_TRUE(dft.out_of_memory);
        EXPECT_EQ(std::string(dft.image->error_text()).rfind(refusal_start(n), 0), 0u) << dft.image->error_text();
        EXPECT_EQ(dft.image->in_pixels, nullptr);
        EXPECT_LE(counting_heap::live_blocks() - blocks, 4) << "the picture's buffers were allocated";
    }
    {
        MachineMemory just(reference);
        Dft dft(filenm);
        ASSERT_EQ(dft.status, 0);
        dft.engine = DftEngine::exact;
        dft.threads = 1;
        EXPECT_FALSE(dft.compute());
        EXPECT_TRUE(dft.out_of_memory);
        EXPECT_EQ(std::string(dft.image->error_text()).rfind(refusal_start(n), 0), 0u);
        EXPECT_EQ(dft.spec_r, nullptr);
        EXPECT_FALSE(file_exists(out));
        dft.engine = DftEngine::reference;  // it fits: done, however long it takes
        EXPECT_TRUE(dft.compute());
        EXPECT_FALSE(dft.out_of_memory);
    }
    EXPECT_EQ(read_bytes(out), expected_output(noise_picture(n, 3)));
}

// Every allocation from the constructor to the written file, failed in turn.
TEST(Memory, AFailedAllocationAnywhereEndsInTheRefusalAndFreesEverything) {
    TempDir dir;
    const int n = 8;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    const Picture picture = noise_picture(n, 9);
    save_file(in, encode_bmp24(picture));
    const char* filenm[2] = {in.c_str(), out.c_str()};
    for (DftEngine engine : {DftEngine::reference, DftEngine::exact, DftEngine::fft}) {
        int failures = 0;
        for (long k = 0;; ++k) {
            std::filesystem::remove(out);
            bool done = false, refused = false;
            std::string text;
            text.reserve(256);  // so that taking the message allocates nothing
            const long blocks = counting_heap::live_blocks();
            try {
                counting_heap::fail_after(k);
                Dft dft(filenm);
                dft.engine = engine;
                dft.threads = 3;
                done = dft.status == 0 && dft.compute();
                counting_heap::fail_after(-1);
                refused = dft.out_of_memory;
                text = dft.image->error_text();
            } catch (const std::bad_alloc&) {
                // Only the object itself, before it has a picture to report
                // through; its callers catch this.
                counting_heap::fail_after(-1);
                EXPECT_LT(k, 2) << "allocation " << k;
                EXPECT_EQ(counting_heap::live_blocks(), blocks);
                continue;
            }
            EXPECT_EQ(counting_heap::live_blocks(), blocks)
                << "allocation " << k << " failed: blocks left over, engine " << int(engine);
            if (done) {
                EXPECT_FALSE(refused);
                break;
            }
            ++failures;
            EXPECT_TRUE(refused) << "allocation " << k;
            EXPECT_EQ(text.rfind(refusal_start(n), 0), 0u) << "allocation " << k << ": " << text;
            EXPECT_FALSE(file_exists(out)) << "allocation " << k;
            ASSERT_LT(k, 10000);
        }
        EXPECT_GT(failures, 50);
        EXPECT_EQ(read_bytes(out), expected_output(picture));
        // No temporary file is left behind by any of them.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 2);
    }
}

}  // namespace

// kelvane-bench: the engines side by side on one synthetic picture per side:
// time of a transform (compute(), the picture already read), its peak heap,
// and whether the output files agree byte for byte.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define isatty _isatty
#define fileno _fileno
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "bmpfile.h"
#include "dft.h"
#include "heap_counter.h"
#include "memory_need.h"
#include "sample_picture.h"

namespace {

const char kUsage[] =
    "usage: kelvane-bench [--sizes N,N,...] [--max-reference N] [--threads N] [--csv PATH]\n"
    "\n"
    "Times one transform of Kelvane's sample picture at each side N with the\n"
    "reference engine (the per-term definition, sides up to --max-reference\n"
    "only, one run), and with the exact engine on one thread and on all threads\n"
    "(the median of several runs). Also measures the peak heap of a transform\n"
    "and checks that all engines write the same bytes.\n"
    "\n"
    "  --sizes N,N,...     sides to run (default 128,256,512,1024,2048)\n"
    "  --max-reference N   largest side for the reference engine (default 512; 0: none)\n"
    "  --threads N         threads of the \"all threads\" runs (default: every core)\n"
    "  --csv PATH          also write the table as CSV\n";

// Runs of the exact engine are repeated up to this many times, within about
// this many seconds (a slow one runs once), and the median is reported: the
// speed of a shared or virtual machine's cores wanders.
constexpr int kMaxRepeats = 9;
constexpr double kRepeatSeconds = 3.0;

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "N=2048 exact, 15 threads: 42%" on a terminal, for runs of more than a second.
class ProgressLine {
public:
    explicit ProgressLine(std::string label)
        : label_(std::move(label)), enabled_(isatty(fileno(stderr)) != 0), start_(std::chrono::steady_clock::now()) {}
    ~ProgressLine() {
        if (shown_ >= 0) std::fprintf(stderr, "\r%*s\r", int(label_.size()) + 8, "");
    }
    void update(double fraction) {
        if (!enabled_) return;
        const int percent = int(fraction * 100);
        std::lock_guard<std::mutex> lock(mutex_);
        if (percent == shown_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
        shown_ = percent;
        std::fprintf(stderr, "\r%s: %3d%%", label_.c_str(), percent);
        std::fflush(stderr);
    }

private:
    std::string label_;
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    int shown_ = -1;
};

struct Run {
    bool ok = false;
    double seconds = 0;  // of one run; of several, the median
    double fastest = 0;  // of several runs
    int runs = 1;
    size_t peak = 0;  // heap bytes above what was live before the object was made
    std::vector<uint8_t> output;
};

Run run_once(const std::string& in, const std::string& out, DftEngine engine, unsigned threads,
             const std::string& label) {
    Run r;
    std::filesystem::remove(out);  // a fresh file: replacing one may flush the old to disk first
    const size_t before = heap_live_bytes();
    heap_reset_peak();
    {
        const char* filenm[2] = {in.c_str(), out.c_str()};
        Dft dft(filenm);
        if (dft.status != 0) return r;
        dft.engine = engine;
        dft.threads = threads;
        ProgressLine line(label);
        dft.progress = [&line](double f) { line.update(f); };
        const auto start = std::chrono::steady_clock::now();
        r.ok = dft.compute();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    r.peak = heap_peak_bytes() - before;
    if (r.ok) r.output = read_file(out);
    std::filesystem::remove(out);
    return r;
}

// Runs of one setting: the median time, the fastest, the largest peak;
// every run must write the same bytes as the first.
class Series {
public:
    bool add(Run r) {
        if (!r.ok) {
            first_ = std::move(r);
            return false;
        }
        times_.push_back(r.seconds);
        if (times_.size() == 1) {
            first_ = std::move(r);
        } else {
            if (r.output != first_.output) first_.output.clear();  // shows up as a difference
            first_.peak = std::max(first_.peak, r.peak);
        }
        return true;
    }
    double spent() const {
        double sum = 0;
        for (double t : times_) sum += t;
        return sum;
    }
    Run result() const {
        Run r = first_;
        if (times_.empty()) return r;
        std::vector<double> times = times_;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        r.seconds = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        r.fastest = times.front();
        r.runs = int(n);
        return r;
    }

private:
    Run first_;
    std::vector<double> times_;
};

// The exact engine on one thread and on `threads`, up to kMaxRepeats runs
// each, taken in turns: the speed of a shared machine's cores drifts over
// seconds, and both medians should see the same drift.
bool paired_runs(const std::string& in, const std::string& out, unsigned threads, const std::string& tag, Run& one,
                 Run& all) {
    Series ones, alls;
    const std::string all_label = tag + " exact, " + std::to_string(threads) + " threads";
    bool ok = true;
    for (int i = 0; ok && i < kMaxRepeats && (i == 0 || ones.spent() + alls.spent() <= kRepeatSeconds); ++i) {
        ok = ones.add(run_once(in, out, DftEngine::exact, 1, tag + " exact, 1 thread")) &&
             alls.add(run_once(in, out, DftEngine::exact, threads, all_label));
    }
    one = ones.result();
    all = alls.result();
    return ok;
}

// Heap bytes that reading the picture takes by itself.
size_t picture_bytes(const std::string& in) {
    const size_t before = heap_live_bytes();
    heap_reset_peak();
    {
        bmpfile image;
        image.read(in.c_str());
    }
    return heap_peak_bytes() - before;
}

struct Row {
    int n = 0;
    unsigned threads = 0;
    Run reference, one, all;
    size_t picture = 0;
    bool reference_ran = false;
    // 77 N^2 of transform storage, 24 N^2 of tables, the picture, and the
    // row tables and row buffers that both engines have (under 200 N bytes).
    size_t budget() const { return size_t(101) * size_t(n) * size_t(n) + picture + size_t(200) * size_t(n); }
    size_t peak() const { return std::max(one.peak, all.peak); }
    // The bounds that the memory check before a transform uses: each must
    // cover what was measured.
    bool within_bounds() const {
        return one.peak <= dft_peak_bytes(n, DftEngine::exact, 1) &&
               all.peak <= dft_peak_bytes(n, DftEngine::exact, threads) &&
               (!reference_ran || reference.peak <= dft_peak_bytes(n, DftEngine::reference, 1));
    }
    bool same_threads() const { return one.output == all.output; }
    bool same_reference() const { return !reference_ran || reference.output == one.output; }
};

bool parse_sizes(const std::string& text, std::vector<int>& sizes) {
    sizes.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long v = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end || v < 2 || v > 16384 || v % 2) return false;
        sizes.push_back(int(v));
    }
    return !sizes.empty();
}

std::string seconds_text(const Run& r, bool ran) {
    if (!ran) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, r.seconds < 1 ? "%.4f s" : "%.2f s", r.seconds);
    return buf;
}

std::string ratio_text(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1fx", x);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes = {128, 256, 512, 1024, 2048};
    int max_reference = 512;
    unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    std::string csv_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--sizes" && has_value) {
            if (!parse_sizes(argv[++i], sizes)) {
                std::fprintf(stderr, "kelvane-bench: --sizes takes even sides from 2 to 16384, comma-separated\n");
                return 64;
            }
        } else if (arg == "--max-reference" && has_value) {
            max_reference = std::atoi(argv[++i]);
        } else if (arg == "--threads" && has_value) {
            const int t = std::atoi(argv[++i]);
            if (t < 1 || t > 1024) {
                std::fprintf(stderr, "kelvane-bench: --threads takes a number from 1 to 1024\n");
                return 64;
            }
            threads = unsigned(t);
        } else if (arg == "--csv" && has_value) {
            csv_path = argv[++i];
        } else {
            std::fprintf(stderr, "kelvane-bench: unknown or incomplete option '%s'\n%s", arg.c_str(), kUsage);
            return 64;
        }
    }

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelvane-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in.bmp").string(), out = (dir / "out.bmp").string();

    std::printf("Kelvane engines on the sample picture; %u threads for \"all\". Times of compute(): the\n"
                "reference's one run, the exact engine's median of up to %d runs, 1 and all threads in turns.\n\n",
                threads, kMaxRepeats);
    std::printf("%6s %11s %11s %11s %8s %7s %8s %9s %9s %8s %9s %5s\n", "N", "reference", "exact 1", "exact all",
                "ref/1", "1/all", "per core", "peak MiB", "peak/N^2", "ref/N^2", "limit/N^2", "same");
    std::vector<Row> rows;
    bool all_good = true;
    try {
        for (int n : sizes) {
            Row row;
            row.n = n;
            row.threads = threads;
            if (!save_file(in, encode_bmp24(make_sample_picture(n)))) {
                std::fprintf(stderr, "kelvane-bench: cannot write %s\n", in.c_str());
                return 73;
            }
            row.picture = picture_bytes(in);
            const std::string tag = "N=" + std::to_string(n);
            row.reference_ran = n <= max_reference;
            if (row.reference_ran) row.reference = run_once(in, out, DftEngine::reference, 1, tag + " reference");
            const bool exact_ok = paired_runs(in, out, threads, tag, row.one, row.all);
            if ((row.reference_ran && !row.reference.ok) || !exact_ok) {
                std::fprintf(stderr, "kelvane-bench: N=%d: a transform failed\n", n);
                return 1;
            }
            const double nn = double(n) * double(n);
            const double speedup = row.one.seconds / row.all.seconds;
            const bool same = row.same_threads() && row.same_reference();
            all_good = all_good && same;
            char ref_peak[32] = "-";
            if (row.reference_ran) std::snprintf(ref_peak, sizeof ref_peak, "%.1f", double(row.reference.peak) / nn);
            std::printf("%6d %11s %11s %11s %8s %7s %8.2f %9.1f %9.1f %8s %9.1f %5s\n", n,
                        seconds_text(row.reference, row.reference_ran).c_str(), seconds_text(row.one, true).c_str(),
                        seconds_text(row.all, true).c_str(),
                        row.reference_ran ? ratio_text(row.reference.seconds / row.one.seconds).c_str() : "-",
                        ratio_text(speedup).c_str(), speedup / threads, double(row.peak()) / (1024.0 * 1024.0),
                        double(row.peak()) / nn, ref_peak, double(row.budget()) / nn, same ? "yes" : "NO");
            std::fflush(stdout);
            rows.push_back(std::move(row));
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kelvane-bench: out of memory\n");
        return 71;
    }
    std::filesystem::remove_all(dir);

    std::printf("\npeak: heap of one transform (the exact engine's larger of 1 and all threads); ref: the reference's\n"
                "limit: 77 N^2 bytes of transform storage + 24 N^2 of tables + the picture as read + 200 N of row tables\n");
    for (const Row& r : rows) {
        if (r.n == 512 && r.reference_ran)
            std::printf("N=512: exact engine on 1 thread %.0fx the reference (target 100x): %s\n",
                        r.reference.seconds / r.one.seconds, r.reference.seconds >= 100 * r.one.seconds ? "met" : "MISSED");
        if (r.n == 512) {
            const double per_core = r.one.seconds / r.all.seconds / r.threads;
            std::printf("N=512: on %u threads %.2f x threads x the 1-thread speed (target 0.70): %s\n", r.threads,
                        per_core, per_core >= 0.7 ? "met" : "MISSED");
        }
        if (r.peak() > r.budget())
            std::printf("N=%d: peak heap %.1f N^2 is above the limit of %.1f N^2\n", r.n,
                        double(r.peak()) / (double(r.n) * r.n), double(r.budget()) / (double(r.n) * r.n));
    }
    bool memory_ok = true;
    for (const Row& r : rows) memory_ok = memory_ok && r.peak() <= r.budget();
    std::printf("peak heap within the limit at every side: %s\n", memory_ok ? "yes" : "NO");
    for (const Row& r : rows) {
        std::printf("N=%d: the memory check's bound %.1f N^2 (exact, %u threads), %.1f N^2 (reference); measured %.1f, %.1f\n",
                    r.n, double(dft_peak_bytes(r.n, DftEngine::exact, r.threads)) / (double(r.n) * r.n), r.threads,
                    double(dft_peak_bytes(r.n, DftEngine::reference, 1)) / (double(r.n) * r.n),
                    double(r.peak()) / (double(r.n) * r.n),
                    r.reference_ran ? double(r.reference.peak) / (double(r.n) * r.n) : 0.0);
        memory_ok = memory_ok && r.within_bounds();
    }
    std::printf("every peak within the memory check's bounds: %s\n", memory_ok ? "yes" : "NO");
    std::printf("same output bytes from every engine and thread count: %s\n", all_good ? "yes" : "NO");

    if (!csv_path.empty()) {
        std::ofstream csv(csv_path);
        csv << "n,threads,reference_s,exact_1_thread_s,exact_all_threads_s,reference_over_exact_1,"
               "exact_1_over_all,per_core,exact_1_thread_fastest_s,exact_all_threads_fastest_s,exact_1_thread_runs,"
               "exact_all_threads_runs,peak_bytes,peak_per_n2,limit_bytes,reference_peak_bytes,picture_bytes,"
               "same_as_reference,same_across_threads\n";
        for (const Row& r : rows) {
            char line[512];
            const double speedup = r.one.seconds / r.all.seconds;
            std::snprintf(line, sizeof line,
                          "%d,%u,%s,%.6f,%.6f,%s,%.3f,%.3f,%.6f,%.6f,%d,%d,%zu,%.2f,%zu,%s,%zu,%s,%s\n", r.n, r.threads,
                          r.reference_ran ? std::to_string(r.reference.seconds).c_str() : "", r.one.seconds,
                          r.all.seconds,
                          r.reference_ran ? std::to_string(r.reference.seconds / r.one.seconds).c_str() : "",
                          speedup, speedup / r.threads, r.one.fastest, r.all.fastest, r.one.runs, r.all.runs,
                          r.peak(), double(r.peak()) / (double(r.n) * r.n), r.budget(),
                          r.reference_ran ? std::to_string(r.reference.peak).c_str() : "", r.picture,
                          r.reference_ran ? (r.same_reference() ? "yes" : "no") : "", r.same_threads() ? "yes" : "no");
            csv << line;
        }
        if (!csv) {
            std::fprintf(stderr, "kelvane-bench: cannot write %s\n", csv_path.c_str());
            return 73;
        }
        std::printf("CSV: %s\n", csv_path.c_str());
    }
    return all_good ? 0 : 1;
}

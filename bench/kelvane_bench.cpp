// kelvane-bench: the engines side by side on one synthetic picture per side:
// time of a transform (compute(), the picture already read), its peak heap,
// and whether the output files agree byte for byte.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#ifdef KELVANE_HAVE_FFTW
#include <fftw3.h>
#endif

#include "bench_pictures.h"
#include "bmpfile.h"
#include "dft.h"
#include "fft_engine.h"
#include "heap_counter.h"
#include "memory_need.h"
#include "sample_picture.h"
#include "worker_pool.h"

namespace {

const char kUsage[] =
    "usage: kelvane-bench [--sizes N,N,...] [--max-reference N] [--max-exact N] [--threads N] [--csv PATH]\n"
    "                     [--processes N,N,...] [--turns K] [--process-exact-max N] [--large-process N]\n"
    "                     [--families N,N,...] [--family-exact-max N]\n"
    "       kelvane-bench --undecided N,N,... [--threads N]\n"
    "\n"
    "Times one transform of Kelvane's sample picture at each side N with the\n"
    "fft engine and the exact engine, each on one thread and on all threads (the\n"
    "median of several runs, taken in turns), the reference engine (the per-term\n"
    "definition, one run) on small sides, and, as the yardstick, FFTW's 2-D real\n"
    "transform of the same three planes with their magnitudes (FFTW_MEASURE plans\n"
    "made before timing). Also measures the peak heap of a transform, the fft\n"
    "engine's fallback outputs and largest bound, and checks that all engines\n"
    "write the same bytes.\n"
    "\n"
    "  --sizes N,N,...     sides to run (default 256,512,1024,2048,4096,526,1018)\n"
    "  --max-reference N   largest side for the reference engine (default 256; 0: none)\n"
    "  --max-exact N       largest side for the exact engine (default 2048; 0: none)\n"
    "  --threads N         threads of the \"all threads\" runs (default: every core)\n"
    "  --csv PATH          also write the table as CSV\n"
    "  --processes N,N,... sides of the whole-process comparison (default 1024,2048,4096; 8192,\n"
    "                      a side of the target, adds about six minutes; 0: none): kelvane-dft\n"
    "                      against kelvane-fftw-dft, FFTW's transform with\n"
    "                      each other step the cheapest way, on a noise and a smooth picture,\n"
    "                      1, 4 and all threads (at most the cores), as processes in turns;\n"
    "                      medians of their wall times, peak RSS (and a 4000 x 3000 JPEG's)\n"
    "  --turns K           turns of each process comparison (default 7)\n"
    "  --process-exact-max N largest side of the comparison whose bytes are checked against\n"
    "                      the exact engine's, on all threads, one run (default 4096; 0: none)\n"
    "  --large-process N   also the noise picture of side N on all threads (the target's side\n"
    "                      is 13378; where the memory is available; default: none)\n"
    "  --families N,N,...  sides of the worst-case pictures (default 1024,2048,4096; 0: none):\n"
    "                      noise, smooth, flat, lines, dotted rows and columns, period-2\n"
    "                      checkerboard and stripes and a single dot, made in memory; the fft\n"
    "                      engine on 1 and all threads against the noise picture's time, its\n"
    "                      fallbacks, and its bytes against the exact engine's; with --csv, the\n"
    "                      rows also go to a second file beside it (bench.csv: bench-families.csv)\n"
    "  --family-exact-max N largest side of the worst-case pictures for the exact engine, on all\n"
    "                      threads, one run (default 2048; 0: none)\n"
    "  --undecided N,N,... only this: the noise picture of each side N, one run of the fft engine\n"
    "                      on --threads threads, and the outputs of each plane that its first\n"
    "                      bound left undecided, its fallbacks and its time\n";

// Runs of the exact engine are repeated up to this many times, within about
// this many seconds (a slow one runs once), and the median is reported: the
// speed of a shared or virtual machine's cores wanders.
constexpr int kMaxRepeats = 9;
constexpr double kRepeatSeconds = 3.0;
// The fft engine's runs are short: at least this many, so that its median
// is one run's time and not the mean of a process's first run, which meets
// the system's fresh pages, and one more.
constexpr int kFftMinRepeats = 3;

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
    size_t fallbacks = 0;                   // fft engine: outputs taken by the definition
    size_t first_undecided[3] = {0, 0, 0};  // fft engine: per plane, outputs its first bound left undecided
    double largest_bound = 0;               // fft engine: largest bound met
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
        r.fallbacks = dft.fft_report.fallbacks;
        for (int p = 0; p < 3; ++p) r.first_undecided[p] = dft.fft_report.first_undecided[p];
        r.largest_bound = dft.fft_report.largest_bound;
    }
    r.peak = heap_peak_bytes() - before;
    if (r.ok) r.output = read_file(out);
    std::filesystem::remove(out);
    return r;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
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
        r.seconds = median(times_);
        r.fastest = *std::min_element(times_.begin(), times_.end());
        r.runs = int(times_.size());
        return r;
    }

private:
    Run first_;
    std::vector<double> times_;
};

// An engine on one thread and on `threads`, up to kMaxRepeats runs each,
// taken in turns: the speed of a shared machine's cores drifts over seconds,
// and both medians should see the same drift. beside(), when given, runs
// after each turn (the yardstick's own runs, in the same turns). Turns
// longer than once_above seconds (0: no limit) are not repeated: the fft
// engine's slowest pictures would otherwise cost minutes for a median.
bool paired_runs(const std::string& in, const std::string& out, DftEngine engine, unsigned threads,
                 const std::string& tag, Run& one, Run& all, const std::function<void()>& beside = {},
                 double once_above = 0) {
    Series ones, alls;
    const std::string name = engine == DftEngine::fft ? " fft, " : " exact, ";
    const std::string all_label = tag + name + std::to_string(threads) + " threads";
    bool ok = true;
    const int least = engine == DftEngine::fft ? kFftMinRepeats : 1;
    const auto more = [&](int i) {
        if (i == 0) return true;
        const double spent = ones.spent() + alls.spent();
        if (once_above > 0 && spent > once_above * i) return false;
        return i < least || spent <= kRepeatSeconds;
    };
    for (int i = 0; ok && i < kMaxRepeats && more(i); ++i) {
        ok = ones.add(run_once(in, out, engine, 1, tag + name + "1 thread")) &&
             alls.add(run_once(in, out, engine, threads, all_label));
        if (ok && beside) beside();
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

#ifdef KELVANE_HAVE_FFTW
// The yardstick: FFTW's 2-D real-input transform of the three planes, each
// followed by the magnitudes floor(floor(|X|) / N) of its half spectrum (the
// other half is its mirror), from the 8-bit samples to the magnitudes.
class FftwYardstick {
public:
    FftwYardstick(const Picture& p, unsigned threads) : n_(p.width), team_(threads) {
        const size_t nn = size_t(n_) * n_, half = size_t(n_) * (n_ / 2 + 1);
        for (int c = 0; c < 3; ++c) planes_[c].resize(nn);
        for (size_t i = 0; i < nn; ++i) {
            planes_[0][i] = p.pixels[i].r;
            planes_[1][i] = p.pixels[i].g;
            planes_[2][i] = p.pixels[i].b;
        }
        in_ = fftw_alloc_real(nn);
        out_ = fftw_alloc_complex(half);
        mags_.resize(half);
        fftw_plan_with_nthreads(int(threads));
        plan_ = fftw_plan_dft_r2c_2d(n_, n_, in_, out_, FFTW_MEASURE);  // overwrites in_: planned before filling
    }
    ~FftwYardstick() {
        fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
    }
    // Seconds of one transform of all three planes; the loops around FFTW's
    // on the same threads as its own, in stretches of rows as the engine's.
    double run() {
        const auto start = std::chrono::steady_clock::now();
        const size_t nn = size_t(n_) * n_, half = size_t(n_) * (n_ / 2 + 1), row = size_t(n_);
        constexpr size_t kRows = 32;
        const size_t items = (size_t(n_) + kRows - 1) / kRows;
        for (int c = 0; c < 3; ++c) {
            const uint8_t* src = planes_[c].data();
            team_.run(items, nullptr, [&](size_t item, unsigned) {
                const size_t i0 = item * kRows * row, i1 = std::min(nn, i0 + kRows * row);
                for (size_t i = i0; i < i1; ++i) in_[i] = src[i];
            });
            fftw_execute(plan_);
            const size_t half_row = size_t(n_ / 2 + 1);
            team_.run(items, nullptr, [&](size_t item, unsigned) {
                const size_t i0 = item * kRows * half_row, i1 = std::min(half, i0 + kRows * half_row);
                for (size_t i = i0; i < i1; ++i) {
                    const double re = out_[i][0], im = out_[i][1];
                    mags_[i] = int(uint64_t(std::sqrt(re * re + im * im)) / uint64_t(n_));
                }
            });
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    int n_;
    WorkerPool team_;
    std::vector<uint8_t> planes_[3];
    double* in_;
    fftw_complex* out_;
    fftw_plan plan_;
    std::vector<int> mags_;
};

// kelvane-bench --measure REPORT PROGRAM ARGS...: runs PROGRAM (its output
// to /dev/null) and writes "seconds peak-RSS-KiB exit-status" to REPORT.
int measure_main(int argc, char** argv) {
    if (argc < 4) return 64;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 71;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 71;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ofstream out(argv[2]);
    out << seconds << ' ' << usage.ru_maxrss << ' ' << (WIFEXITED(status) ? WEXITSTATUS(status) : 128) << '\n';
    return out ? 0 : 73;
}
#endif

struct Row {
    int n = 0;
    unsigned threads = 0;
    Run reference, exact_one, exact_all, one, all;  // one, all: the fft engine
    double fftw_one = 0, fftw_all = 0;              // 0: not run
    size_t picture = 0;
    bool reference_ran = false, exact_ran = false;
    // The exact engine's limit: 77 N^2 of transform storage, 24 N^2 of
    // tables, the picture, and the row tables and row buffers (under 200 N).
    size_t budget() const { return size_t(101) * size_t(n) * size_t(n) + picture + size_t(200) * size_t(n); }
    size_t peak() const { return std::max(one.peak, all.peak); }
    size_t exact_peak() const { return std::max(exact_one.peak, exact_all.peak); }
    // A series whose runs differed keeps no output: never the same.
    bool same() const {
        return !one.output.empty() && one.output == all.output &&
               (!exact_ran || (exact_one.output == one.output && exact_all.output == one.output)) &&
               (!reference_ran || reference.output == one.output);
    }
    // The bounds that the memory check before a transform uses: each must
    // cover what was measured.
    bool within_bounds() const {
        return one.peak <= dft_peak_bytes(n, DftEngine::fft, 1) &&
               all.peak <= dft_peak_bytes(n, DftEngine::fft, threads) &&
               (!exact_ran || (exact_one.peak <= dft_peak_bytes(n, DftEngine::exact, 1) &&
                               exact_all.peak <= dft_peak_bytes(n, DftEngine::exact, threads))) &&
               (!reference_ran || reference.peak <= dft_peak_bytes(n, DftEngine::reference, 1));
    }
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

std::string seconds_text(double seconds) {
    if (!(seconds > 0)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, seconds < 1 ? "%.4f s" : "%.2f s", seconds);
    return buf;
}

std::string seconds_text(const Run& r, bool ran) { return ran ? seconds_text(r.seconds) : "-"; }

// The sides at which the whole-process and worst-case targets apply; other
// sides print their figures without a verdict.
constexpr int kTargetLeast = 1024, kTargetMost = 4096;

const char* verdict(int n, bool met) {
    if (n < kTargetLeast || n > kTargetMost) return "(not a side of the target)";
    return met ? "met" : "MISSED";
}

// Two decimals below 1: such ratios are read against a target of 1x, and one
// decimal would show a tenth of another time as 0.0x.
std::string ratio_text(double x) {
    if (!(x > 0) || !std::isfinite(x)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, x < 1 ? "%.2fx" : "%.1fx", x);
    return buf;
}

// "name 2.5x", built in place (a string sum here made GCC 12 for Windows
// warn of an overlap that cannot happen).
std::string with_ratio(const std::string& name, double x) {
    std::string s = name;
    s += ' ';
    s += ratio_text(x);
    return s;
}

// What the comparison runs: the sides, the turns, the largest side whose
// outputs are checked against the exact engine's (at 8192 that takes the
// exact engine minutes), and the large side (0: none).
struct ProcessPlan {
    std::vector<int> sides;
    unsigned threads = 1;
    int turns = 7;
    int exact_max = 4096;
    int large = 0;
};

#if defined(KELVANE_HAVE_FFTW) && !defined(_WIN32)
// The whole-process comparison: kelvane-dft and kelvane-fftw-dft (the same
// work with FFTW's transforms, bench/fftw_dft.cpp) from this program's own
// folder, each run as a process with its output to a file of ours.
struct ProcessRun {
    bool ok = false;
    double seconds = 0;
    long max_rss_kb = 0;
};

// A program run by this one, started anew with --measure (measure_main):
// a process's peak RSS counts the memory it held before its exec, so the
// program is started from that small process rather than from this large one.
ProcessRun run_process(const std::string& self, const std::filesystem::path& dir,
                       const std::vector<std::string>& args) {
    ProcessRun r;
    const std::string report = (dir / "measure.txt").string();
    std::vector<std::string> all = {self, "--measure", report};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return r;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
    std::ifstream in(report);
    int code = -1;
    in >> r.seconds >> r.max_rss_kb >> code;
    r.ok = bool(in) && code == 0;
    return r;
}

double load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// The sides at which the whole-process speed targets apply, and the largest
// side's own target (on all threads, where the machine holds it).
bool process_target_side(int n) { return n == 1024 || n == 2048 || n == 4096 || n == 8192; }
constexpr int kLargeSide = 13378;
constexpr double kLargeTarget = 1.1;
// Peak resident memory of kelvane-dft: the BMP path's at every side, and the
// photo path's (a 4000 x 3000 JPEG, padded to 4000 x 4000).
constexpr double kBmpRssTarget = 24, kPhotoRssTarget = 36;
constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;

// Bytes the system can give now (MemAvailable), 0 when it cannot be told.
uint64_t available_memory() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    while (in >> key >> kb) {
        if (key == "MemAvailable:") return kb * 1024;
        in.ignore(1024, '\n');
    }
    return 0;
}

bool same_files(const std::string& a, const std::string& b) {
    const std::vector<uint8_t> x = read_file(a);
    return !x.empty() && x == read_file(b);
}

// A program on PATH, or "" where there is none.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
    return "";
}

// Each side, picture and thread count (1, 4 and all, capped at the
// machine's cores): wisdom made first (FFTW_MEASURE, its own process), then
// `turns` turns of the two programs, the first of each turn alternating;
// then the exact engine's bytes against kelvane-dft's of every thread count.
// Then the large side, where asked and the machine holds it, and the photo
// path's memory. False if a run failed.
bool compare_processes(const std::filesystem::path& bin, const std::string& self, const std::filesystem::path& dir,
                       const ProcessPlan& plan) {
    auto run_process = [&](const std::vector<std::string>& args) { return ::run_process(self, dir, args); };
    const std::string dft = (bin / "kelvane-dft").string(), fftw = (bin / "kelvane-fftw-dft").string();
    if (!std::filesystem::exists(dft) || !std::filesystem::exists(fftw)) {
        std::printf("\nWhole processes: %s or %s is missing; not compared.\n", dft.c_str(), fftw.c_str());
        return true;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned all = std::min(plan.threads, cores);
    std::vector<unsigned> thread_counts = {1u, std::min(4u, all), all};
    thread_counts.erase(std::unique(thread_counts.begin(), thread_counts.end()), thread_counts.end());
    std::printf(
        "\nWhole processes (read the BMP, transform, write the BMP): kelvane-dft against the yardstick\n"
        "kelvane-fftw-dft (bench/fftw_dft.cpp: FFTW r2c of the three planes from FFTW_MEASURE wisdom\n"
        "made beforehand, each other step the cheapest way, kelvane-dft's output layout); medians of %d\n"
        "turns, the two in turns; RSS: peak resident memory, the largest of the runs; load: the\n"
        "1-minute load average before the row.\n\n",
        plan.turns);
    std::printf("%5s %7s %7s %10s %10s %7s %9s %9s %6s\n", "N", "picture", "threads", "kelvane", "yardstick", "ratio",
                "RSS/N2", "yard/N2", "load");
    struct Result {
        int n;
        bool noise;
        unsigned threads;
        double ratio, rss_per_n2;
    };
    std::vector<Result> results;
    std::vector<std::string> exact_lines;
    const std::string in = (dir / "process-in.bmp").string(), out = (dir / "process-out.bmp").string();
    const auto kept = [&](unsigned t) { return (dir / ("process-out-" + std::to_string(t) + ".bmp")).string(); };
    const auto compare = [&](int n, bool noise, unsigned t) {
        const std::string wisdom = (dir / ("wisdom-" + std::to_string(n) + "-" + std::to_string(t))).string();
        const std::string ts = std::to_string(t);
        if (!std::filesystem::exists(wisdom) &&
            !run_process({fftw, "--wisdom", wisdom, "--threads", ts, "--make", std::to_string(n)}).ok)
            return false;
        const double load = load_average();
        std::vector<double> ours, theirs, our_rss, their_rss;
        for (int turn = 0; turn < plan.turns; ++turn) {
            for (int k = 0; k < 2; ++k) {
                const bool mine = (k == 0) == (turn % 2 == 0);
                const ProcessRun r = mine ? run_process({dft, "--threads", ts, in, "-o", out})
                                          : run_process({fftw, "--wisdom", wisdom, "--threads", ts, in, out});
                if (!r.ok) return false;
                // kelvane-dft's first output is kept for the exact engine's; a
                // fresh file for every run: replacing one may flush the old first.
                if (mine && ours.empty()) std::filesystem::rename(out, kept(t));
                std::filesystem::remove(out);
                (mine ? ours : theirs).push_back(r.seconds);
                (mine ? our_rss : their_rss).push_back(double(r.max_rss_kb) * 1024);
            }
        }
        const double nn = double(n) * n, a = median(ours), b = median(theirs);
        const double rss = *std::max_element(our_rss.begin(), our_rss.end()) / nn;
        std::printf("%5d %7s %7u %10s %10s %7s %9.1f %9.1f %6.1f\n", n, noise ? "noise" : "smooth", t,
                    seconds_text(a).c_str(), seconds_text(b).c_str(), ratio_text(a / b).c_str(), rss,
                    *std::max_element(their_rss.begin(), their_rss.end()) / nn, load);
        std::fflush(stdout);
        results.push_back({n, noise, t, a / b, rss});
        return true;
    };
    for (int n : plan.sides) {
        for (bool noise : {true, false}) {
            if (!save_file(in, encode_bmp24(noise ? noise_picture(n) : smooth_picture(n)))) return false;
            for (unsigned t : thread_counts)
                if (!compare(n, noise, t)) return false;
            // The exact engine once, on every thread, against each thread count's bytes.
            char line[160];
            const char* picture = noise ? "noise" : "smooth";
            if (n <= plan.exact_max) {
                const std::string exact = (dir / "process-exact.bmp").string();
                if (!run_process({dft, "--engine", "exact", "--threads", std::to_string(all), in, "-o", exact}).ok)
                    return false;
                std::string differ;
                for (unsigned t : thread_counts)
                    if (!same_files(kept(t), exact)) differ += (differ.empty() ? "" : ", ") + std::to_string(t);
                std::filesystem::remove(exact);
                std::snprintf(line, sizeof line,
                              "N=%d %s: kelvane-dft's bytes the exact engine's on every thread count: %s%s%s", n,
                              picture, differ.empty() ? "met" : "MISSED",
                              differ.empty() ? "" : "; different on threads ", differ.c_str());
            } else {
                std::snprintf(line, sizeof line,
                              "N=%d %s: kelvane-dft's bytes against the exact engine's: not compared (above "
                              "--process-exact-max %d)",
                              n, picture, plan.exact_max);
            }
            exact_lines.push_back(line);
            for (unsigned t : thread_counts) std::filesystem::remove(kept(t));
        }
    }

    // The large side: a noise picture on every thread, where it fits.
    std::string large_line;
    if (plan.large > 0) {
        const double nn = double(plan.large) * plan.large;
        // Both programs' peaks (about 24 and 32 N^2) and the picture being written.
        const uint64_t need = uint64_t(40 * nn), have = available_memory();
        char line[200];
        if (have != 0 && have < need) {
            std::snprintf(line, sizeof line,
                          "N=%d noise, %u threads: not measured (needs about %.1f GB, %.1f GB available)", plan.large,
                          all, need / 1e9, have / 1e9);
            large_line = line;
        } else {
            if (!save_file(in, encode_bmp24(noise_picture(plan.large)))) return false;
            if (!compare(plan.large, true, all)) return false;
            std::filesystem::remove(kept(all));
            const Result& r = results.back();
            std::snprintf(line, sizeof line,
                          "N=%d noise, %u threads: kelvane-dft %.2fx the yardstick's time (target %.1fx): %s",
                          plan.large, all, r.ratio, kLargeTarget, r.ratio <= kLargeTarget ? "met" : "MISSED");
            large_line = line;
            results.pop_back();  // its own target, not the sides' one
        }
    } else {
        char line[160];
        std::snprintf(line, sizeof line,
                      "N=%d noise, %u threads (target %.1fx): not measured (--large-process %d runs it)", kLargeSide,
                      all, kLargeTarget, kLargeSide);
        large_line = line;
    }

    // The photo path's memory: the benches' 4000 x 3000 JPEG, which
    // bench/bench_photo.sh draws once for all of them.
    std::string photo_line;
    {
        const int side = std::max(kPhotoWidth, kPhotoHeight);
        const std::string size = std::to_string(kPhotoWidth) + "x" + std::to_string(kPhotoHeight);
        const std::string photos = (bin / "bench-photos").string();
        const std::string photo = photos + "/plasma-" + size + ".jpg";
        const std::string bash = on_path("bash");
        if (!std::filesystem::exists(photo) && !bash.empty() && !on_path("convert").empty())
            run_process({bash, KELVANE_BENCH_PHOTO_SCRIPT, photos, size});
        char line[200];
        if (!std::filesystem::exists(photo)) {
            std::snprintf(line, sizeof line, "%s JPEG: peak RSS not measured (no ImageMagick to draw it)",
                          size.c_str());
        } else {
            double rss = 0;
            for (unsigned t : thread_counts) {
                // The usual view, whose bytes lie beside the transform's
                // buffers: the photo path's peak.
                const std::string view = (dir / "photo-view.png").string();
                const ProcessRun r =
                    run_process({dft, "--threads", std::to_string(t), photo, "--view", "standard", "-o", view});
                std::filesystem::remove(view);
                if (!r.ok) return false;
                rss = std::max(rss, double(r.max_rss_kb) * 1024 / (double(side) * side));
            }
            std::snprintf(line, sizeof line,
                          "%s JPEG (N=%d), its usual view: kelvane-dft's peak RSS %.1f N^2, the largest on 1 to %u "
                          "threads (target "
                          "%.0f N^2): %s",
                          size.c_str(), side, rss, all, kPhotoRssTarget, rss <= kPhotoRssTarget ? "met" : "MISSED");
        }
        photo_line = line;
    }

    std::printf("ratio: kelvane-dft's median over the yardstick's; RSS/N2, yard/N2: their peak resident memory\n");
    for (const Result& r : results)
        std::printf("N=%d %s, %u thread%s: kelvane-dft %.2fx the yardstick's time (target 1.0x): %s\n", r.n,
                    r.noise ? "noise" : "smooth", r.threads, r.threads == 1 ? "" : "s", r.ratio,
                    process_target_side(r.n) ? (r.ratio <= 1.0 ? "met" : "MISSED") : "(not a side of the target)");
    std::printf("%s\n", large_line.c_str());
    for (int n : plan.sides) {
        double rss = 0;
        for (const Result& r : results)
            if (r.n == n) rss = std::max(rss, r.rss_per_n2);
        std::printf(
            "N=%d: kelvane-dft's peak RSS on the BMP path %.1f N^2, the largest of its runs (target %.0f N^2): %s\n", n,
            rss, kBmpRssTarget,
            process_target_side(n) ? (rss <= kBmpRssTarget ? "met" : "MISSED") : "(not a side of the target)");
    }
    std::printf("%s\n", photo_line.c_str());
    for (const std::string& line : exact_lines) std::printf("%s\n", line.c_str());
    return true;
}
#endif

// The worst-case pictures: each family at each side, the fft engine on one
// and on all threads, against the noise picture's times at the same side;
// the exact engine once on all threads where it is affordable.
struct FamilyRow {
    int n = 0;
    const char* family = "";
    Run one, all, exact;  // their outputs dropped once compared: at 4096 they are large
    bool exact_ran = false;
    bool same_threads = false, same_exact = false;
    double noise_one = 0, noise_all = 0;
    double over_noise(bool one_thread) const { return one_thread ? one.seconds / noise_one : all.seconds / noise_all; }
    double over_exact() const { return all.seconds / exact.seconds; }
};

// A family's time may be this many times the noise picture's.
constexpr double kFamilyTarget = 2.0;
// A picture whose turn of the fft engine takes longer runs only once.
constexpr double kFamilyOnceAbove = 20.0;

// How the first bound scales: the outputs it leaves undecided on noise, per plane.
bool run_undecided(const std::vector<int>& sides, unsigned threads, const std::string& in, const std::string& out) {
    std::printf("%6s %10s %10s %10s %12s %10s %8s\n", "N", "red", "green", "blue", "mean/plane", "fallbacks", "s");
    for (int n : sides) {
        if (!save_file(in, encode_bmp24(noise_picture(n)))) return false;
        const Run r = run_once(in, out, DftEngine::fft, threads, "N=" + std::to_string(n) + " noise");
        if (!r.ok) return false;
        const size_t* u = r.first_undecided;
        std::printf("%6d %10zu %10zu %10zu %12.0f %10zu %8.2f\n", n, u[0], u[1], u[2], double(u[0] + u[1] + u[2]) / 3,
                    r.fallbacks, r.seconds);
        std::fflush(stdout);
    }
    return true;
}

bool run_families(const std::vector<int>& sides, int exact_max, unsigned threads, const std::string& in,
                  const std::string& out, std::vector<FamilyRow>& rows) {
    std::printf(
        "\nWorst-case pictures: the fft engine on each family, medians of at least %d runs taken in turns\n"
        "(one turn for a picture whose turn takes over %.0f s), over the noise picture's time at the same\n"
        "side and thread count; the exact engine on %u threads, one run, up to N=%d.\n\n",
        kFftMinRepeats, kFamilyOnceAbove, threads, exact_max);
    std::printf("%5s %-21s %6s %4s %9s %9s %7s %7s %9s %7s %6s %5s\n", "N", "picture", "fallbk", "runs", "fft 1",
                "fft all", "/noise1", "/noisea", "exact all", "fft/ex", "=exact", "=1thr");
    for (int n : sides) {
        double noise_one = 0, noise_all = 0;
        for (const PictureFamily& family : picture_families()) {
            FamilyRow row;
            row.n = n;
            row.family = family.name;
            if (!save_file(in, encode_bmp24(make_family_picture(family, n)))) {
                std::fprintf(stderr, "kelvane-bench: cannot write %s\n", in.c_str());
                return false;
            }
            const std::string tag = "N=" + std::to_string(n) + " " + family.name;
            if (!paired_runs(in, out, DftEngine::fft, threads, tag, row.one, row.all, {}, kFamilyOnceAbove))
                return false;
            row.same_threads = !row.one.output.empty() && row.one.output == row.all.output;
            row.exact_ran = n <= exact_max;
            if (row.exact_ran) {
                row.exact = run_once(in, out, DftEngine::exact, threads,
                                     tag + " exact, " + std::to_string(threads) + " threads");
                if (!row.exact.ok) return false;
                row.same_exact = row.exact.output == row.one.output;
            }
            row.one.output.clear();
            row.all.output.clear();
            row.exact.output.clear();
            if (noise_one == 0) {  // the table's first family is the yardstick
                noise_one = row.one.seconds;
                noise_all = row.all.seconds;
            }
            row.noise_one = noise_one;
            row.noise_all = noise_all;
            std::printf("%5d %-21s %6zu %4d %9s %9s %7s %7s %9s %7s %6s %5s\n", n, row.family, row.one.fallbacks,
                        row.one.runs, seconds_text(row.one.seconds).c_str(), seconds_text(row.all.seconds).c_str(),
                        ratio_text(row.over_noise(true)).c_str(), ratio_text(row.over_noise(false)).c_str(),
                        seconds_text(row.exact, row.exact_ran).c_str(),
                        row.exact_ran ? ratio_text(row.over_exact()).c_str() : "-",
                        row.exact_ran ? (row.same_exact ? "yes" : "NO") : "-", row.same_threads ? "yes" : "NO");
            std::fflush(stdout);
            rows.push_back(std::move(row));
        }
    }
    return true;
}

// "name 3.1x, name 2.4x" of the rows that fail, or "" if none does.
std::string failing_cases(const std::vector<FamilyRow>& rows, const std::function<bool(const FamilyRow&)>& fails,
                          const std::function<std::string(const FamilyRow&)>& describe) {
    std::string text;
    for (const FamilyRow& r : rows)
        if (fails(r)) text += (text.empty() ? "" : ", ") + describe(r);
    return text;
}

// The targets' lines of the worst-case pictures; false if any output differs.
bool report_families(const std::vector<FamilyRow>& rows, const std::vector<int>& sides, int exact_max,
                     unsigned threads) {
    std::printf(
        "\nfallbk: outputs the fft engine took by the definition (1 thread); /noise1, /noisea: its time\n"
        "over the noise picture's on 1 and on all threads; fft/ex: the fft engine's time on all\n"
        "threads over the exact engine's; =exact, =1thr: the same bytes as the exact engine and as the\n"
        "fft engine on 1 thread.\n");
    for (int n : sides) {
        for (unsigned t : {1u, threads}) {
            const bool one = t == 1;
            const std::string slow = failing_cases(
                rows, [&](const FamilyRow& r) { return r.n == n && r.over_noise(one) > kFamilyTarget; },
                [&](const FamilyRow& r) { return with_ratio(r.family, r.over_noise(one)); });
            std::printf("N=%d, %u thread%s: every picture within %.0fx the noise picture's time: %s%s%s\n", n, t,
                        one ? "" : "s", kFamilyTarget, verdict(n, slow.empty()),
                        slow.empty() ? "" : "; slower: ", slow.c_str());
            if (one && t == threads) break;
        }
    }
    bool exact_ran = false;
    for (const FamilyRow& r : rows) exact_ran = exact_ran || r.exact_ran;
    if (exact_ran) {
        const std::string slower = failing_cases(
            rows, [](const FamilyRow& r) { return r.exact_ran && r.all.seconds > r.exact.seconds; },
            [](const FamilyRow& r) {
                return "N=" + std::to_string(r.n) + " " + r.family + " " + ratio_text(r.over_exact());
            });
        std::printf("N<=%d: no picture slower with the fft engine than the exact engine (%u threads): %s%s%s\n",
                    exact_max, threads, slower.empty() ? "met" : "MISSED",
                    slower.empty() ? "" : "; slower: ", slower.c_str());
    } else {
        std::printf(
            "no picture slower with the fft engine than the exact engine: not measured (no side up to\n"
            "--family-exact-max %d)\n",
            exact_max);
    }
    const std::string differ = failing_cases(
        rows, [](const FamilyRow& r) { return !r.same_threads || (r.exact_ran && !r.same_exact); },
        [](const FamilyRow& r) {
            return "N=" + std::to_string(r.n) + " " + r.family + (r.same_threads ? " (exact)" : " (threads)");
        });
    std::printf("same bytes on every picture from the fft engine on 1 and all threads%s: %s%s%s\n",
                exact_ran ? " and the exact engine" : "", differ.empty() ? "met" : "MISSED",
                differ.empty() ? "" : "; different: ", differ.c_str());
    return differ.empty();
}

bool write_families_csv(const std::string& path, const std::vector<FamilyRow>& rows, unsigned threads) {
    std::ofstream csv(path);
    csv << "n,picture,threads,runs,fallbacks,fft_1_thread_s,fft_all_threads_s,over_noise_1,over_noise_all,"
           "exact_all_threads_s,fft_over_exact_all,same_as_exact,same_as_1_thread\n";
    for (const FamilyRow& r : rows) {
        char line[512];
        std::snprintf(line, sizeof line, "%d,%s,%u,%d,%zu,%.6f,%.6f,%.3f,%.3f,%s,%s,%s,%s\n", r.n, r.family, threads,
                      r.one.runs, r.one.fallbacks, r.one.seconds, r.all.seconds, r.over_noise(true),
                      r.over_noise(false), r.exact_ran ? std::to_string(r.exact.seconds).c_str() : "",
                      r.exact_ran ? std::to_string(r.over_exact()).c_str() : "",
                      r.exact_ran ? (r.same_exact ? "yes" : "no") : "", r.same_threads ? "yes" : "no");
        csv << line;
    }
    return bool(csv);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(KELVANE_HAVE_FFTW) && !defined(_WIN32)
    if (argc > 1 && std::string(argv[1]) == "--measure") return measure_main(argc, argv);
#endif
    std::vector<int> sizes = {256, 512, 1024, 2048, 4096, 526, 1018};
    int max_reference = 256, max_exact = 2048;
    unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    std::string csv_path;
    ProcessPlan processes;
    processes.sides = {1024, 2048, 4096};
    std::vector<int> family_sides = {1024, 2048, 4096};
    std::vector<int> undecided_sides;
    int family_exact_max = 2048;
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
        } else if (arg == "--max-exact" && has_value) {
            max_exact = std::atoi(argv[++i]);
        } else if (arg == "--threads" && has_value) {
            const int t = std::atoi(argv[++i]);
            if (t < 1 || t > 1024) {
                std::fprintf(stderr, "kelvane-bench: --threads takes a number from 1 to 1024\n");
                return 64;
            }
            threads = unsigned(t);
        } else if (arg == "--csv" && has_value) {
            csv_path = argv[++i];
        } else if (arg == "--undecided" && has_value) {
            if (!parse_sizes(argv[++i], undecided_sides)) {
                std::fprintf(stderr, "kelvane-bench: --undecided takes even sides from 2 to 16384, comma-separated\n");
                return 64;
            }
        } else if ((arg == "--processes" || arg == "--families") && has_value) {
            // Sides, or 0 for none.
            std::vector<int>& sides = arg == "--processes" ? processes.sides : family_sides;
            const std::string text = argv[++i];
            if (text == "0") {
                sides.clear();
            } else if (!parse_sizes(text, sides)) {
                std::fprintf(stderr, "kelvane-bench: %s takes even sides from 2 to 16384, or 0\n", arg.c_str());
                return 64;
            }
        } else if (arg == "--family-exact-max" && has_value) {
            family_exact_max = std::atoi(argv[++i]);
        } else if (arg == "--process-exact-max" && has_value) {
            processes.exact_max = std::atoi(argv[++i]);
        } else if (arg == "--large-process" && has_value) {
            const int n = std::atoi(argv[++i]);
            if (n < 0 || n > 16384 || n % 2) {
                std::fprintf(stderr, "kelvane-bench: --large-process takes an even side up to 16384, or 0\n");
                return 64;
            }
            processes.large = n;
        } else if (arg == "--turns" && has_value) {
            processes.turns = std::atoi(argv[++i]);
            if (processes.turns < 1 || processes.turns > 100) {
                std::fprintf(stderr, "kelvane-bench: --turns takes a number from 1 to 100\n");
                return 64;
            }
        } else {
            std::fprintf(stderr, "kelvane-bench: unknown or incomplete option '%s'\n%s", arg.c_str(), kUsage);
            return 64;
        }
    }
#ifdef KELVANE_HAVE_FFTW
    fftw_init_threads();
#endif

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelvane-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in.bmp").string(), out = (dir / "out.bmp").string();
    if (!undecided_sides.empty()) {
        const bool ok = run_undecided(undecided_sides, threads, in, out);
        std::filesystem::remove_all(dir);
        return ok ? 0 : 1;
    }

    std::printf(
        "Kelvane engines on the sample picture; %u threads for \"all\". Times of compute() (the picture\n"
        "already read, the output file written): medians of up to %d runs (the fft engine's of at\n"
        "least %d), 1 and all threads in turns; the reference's one run. FFTW: its 2-D r2c of the\n"
        "three planes and their magnitudes, in the fft engine's turns.\n\n",
        threads, kMaxRepeats, kFftMinRepeats);
    std::printf("%5s %9s %9s %9s %9s %7s %7s %9s %9s %7s %6s %9s %8s %8s %8s %9s %4s\n", "N", "fft 1", "fft all",
                "FFTW 1", "FFTW all", "/FFTW1", "/FFTWa", "exact 1", "exact all", "ex/fft", "fallbk", "bound",
                "peak MiB", "peak/N2", "exact/N2", "reference", "same");
    std::vector<Row> rows;
    bool all_good = true;
    try {
        for (int n : sizes) {
            Row row;
            row.n = n;
            row.threads = threads;
            const Picture picture = make_sample_picture(n);
            if (!save_file(in, encode_bmp24(picture))) {
                std::fprintf(stderr, "kelvane-bench: cannot write %s\n", in.c_str());
                return 73;
            }
            row.picture = picture_bytes(in);
            const std::string tag = "N=" + std::to_string(n);
            row.reference_ran = n <= max_reference;
            row.exact_ran = n <= max_exact;
            if (row.reference_ran) row.reference = run_once(in, out, DftEngine::reference, 1, tag + " reference");
            // FFTW on one and on all threads in the same turns as the fft
            // engine, after one run each that warms the caches.
            std::function<void()> beside;
#ifdef KELVANE_HAVE_FFTW
            FftwYardstick fftw_one(picture, 1), fftw_all(picture, threads);
            fftw_one.run();
            fftw_all.run();
            std::vector<double> fftw_times[2];
            beside = [&] {
                fftw_times[0].push_back(fftw_one.run());
                fftw_times[1].push_back(fftw_all.run());
            };
#endif
            bool ok = paired_runs(in, out, DftEngine::fft, threads, tag, row.one, row.all, beside);
            if (row.exact_ran)
                ok = ok && paired_runs(in, out, DftEngine::exact, threads, tag, row.exact_one, row.exact_all);
            if ((row.reference_ran && !row.reference.ok) || !ok) {
                std::fprintf(stderr, "kelvane-bench: N=%d: a transform failed\n", n);
                return 1;
            }
#ifdef KELVANE_HAVE_FFTW
            row.fftw_one = median(fftw_times[0]);
            row.fftw_all = median(fftw_times[1]);
#endif
            const double nn = double(n) * double(n);
            const bool same = row.same();
            all_good = all_good && same;
            char bound[32], exact_peak[32] = "-";
            std::snprintf(bound, sizeof bound, "%.2g", row.one.largest_bound);
            if (row.exact_ran) std::snprintf(exact_peak, sizeof exact_peak, "%.1f", double(row.exact_peak()) / nn);
            std::printf(
                "%5d %9s %9s %9s %9s %7s %7s %9s %9s %7s %6zu %9s %8.1f %8.1f %8s %9s %4s\n", n,
                seconds_text(row.one, true).c_str(), seconds_text(row.all, true).c_str(),
                seconds_text(row.fftw_one).c_str(), seconds_text(row.fftw_all).c_str(),
                ratio_text(row.one.seconds / row.fftw_one).c_str(), ratio_text(row.all.seconds / row.fftw_all).c_str(),
                seconds_text(row.exact_one, row.exact_ran).c_str(), seconds_text(row.exact_all, row.exact_ran).c_str(),
                row.exact_ran ? ratio_text(row.exact_one.seconds / row.one.seconds).c_str() : "-", row.one.fallbacks,
                bound, double(row.peak()) / (1024.0 * 1024.0), double(row.peak()) / nn, exact_peak,
                seconds_text(row.reference, row.reference_ran).c_str(),
                same ? (row.exact_ran || row.reference_ran ? "yes" : "-") : "NO");
            std::fflush(stdout);
            rows.push_back(std::move(row));
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kelvane-bench: out of memory\n");
        return 71;
    }

    std::printf(
        "\n/FFTW1, /FFTWa: fft engine over FFTW on 1 and on all threads; ex/fft: exact over fft on 1 thread;\n"
        "fallbk: outputs the fft engine took by the definition; bound: the largest bound it met;\n"
        "peak: heap of one fft transform (larger of 1 and all threads); exact/N2: the exact engine's;\n"
        "same: fft (1 and all threads), exact and reference wrote the same bytes (\"-\": fft alone ran).\n");
    for (const Row& r : rows) {
        if (r.fftw_one > 0 && (r.n == 512 || r.n == 1024 || r.n == 2048))
            std::printf("N=%d: fft engine on 1 thread %.1fx FFTW's time (target 3x): %s\n", r.n,
                        r.one.seconds / r.fftw_one, r.one.seconds <= 3 * r.fftw_one ? "met" : "MISSED");
        if (r.fftw_all > 0 && (r.n == 1024 || r.n == 2048))
            std::printf("N=%d: fft engine on all threads %.1fx FFTW's time (target 3x): %s\n", r.n,
                        r.all.seconds / r.fftw_all, r.all.seconds <= 3 * r.fftw_all ? "met" : "MISSED");
        if (r.n == 2048 && r.exact_ran)
            std::printf("N=2048: fft engine on 1 thread %.0fx faster than the exact engine (target 25x): %s\n",
                        r.exact_one.seconds / r.one.seconds,
                        r.exact_one.seconds >= 25 * r.one.seconds ? "met" : "MISSED");
        if (r.n == 4096)
            std::printf("N=4096: fft engine on 1 thread %.2f s (target 2 s): %s; %zu fallbacks\n", r.one.seconds,
                        r.one.seconds < 2 ? "met" : "MISSED", r.one.fallbacks);
        if (r.peak() > r.budget())
            std::printf("N=%d: peak heap %.1f N^2 is above the exact engine's limit of %.1f N^2\n", r.n,
                        double(r.peak()) / (double(r.n) * r.n), double(r.budget()) / (double(r.n) * r.n));
    }
    bool memory_ok = true;
    double formula_ratio = 0;
    for (const Row& r : rows) {
        memory_ok = memory_ok && r.peak() <= r.budget();
        const size_t formula = FftEngine::peak_bytes(uint32_t(r.n), r.threads) + r.picture;
        formula_ratio = std::max(formula_ratio, double(r.peak()) / double(formula));
    }
    std::printf(
        "fft engine's peak heap over FftEngine::peak_bytes and the picture: at most %.3f (the formula\n"
        "leaves out the FFT plan's own tables)\n",
        formula_ratio);
    std::printf("fft engine's peak heap within the exact engine's limit at every side: %s\n", memory_ok ? "yes" : "NO");
    bool bounds_ok = true;
    for (const Row& r : rows) bounds_ok = bounds_ok && r.within_bounds();
    std::printf("every peak within the memory check's bounds: %s\n", bounds_ok ? "yes" : "NO");
    std::printf("same output bytes from every engine and thread count: %s\n", all_good ? "yes" : "NO");
    std::vector<FamilyRow> family_rows;
    if (!family_sides.empty()) {
        try {
            if (!run_families(family_sides, family_exact_max, threads, in, out, family_rows)) {
                std::fprintf(stderr, "kelvane-bench: a transform of a worst-case picture failed\n");
                std::filesystem::remove_all(dir);
                return 1;
            }
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "kelvane-bench: out of memory\n");
            std::filesystem::remove_all(dir);
            return 71;
        }
        all_good = report_families(family_rows, family_sides, family_exact_max, threads) && all_good;
    }
#if defined(KELVANE_HAVE_FFTW) && !defined(_WIN32)
    processes.threads = threads;
    if (!processes.sides.empty() || processes.large > 0) {
        std::error_code error;
        std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        if (error) bin = std::filesystem::absolute(argv[0]).parent_path();
        const std::string self =
            std::filesystem::exists(bin / "kelvane-bench") ? (bin / "kelvane-bench").string() : argv[0];
        if (!compare_processes(bin, self, dir, processes)) {
            std::fprintf(stderr, "kelvane-bench: a process of the comparison failed\n");
            std::filesystem::remove_all(dir);
            return 1;
        }
    }
#endif
    std::filesystem::remove_all(dir);

    if (!csv_path.empty()) {
        std::ofstream csv(csv_path);
        csv << "n,threads,fft_1_thread_s,fft_all_threads_s,fftw_1_thread_s,fftw_all_threads_s,fft_over_fftw_1,"
               "fft_over_fftw_all,exact_1_thread_s,exact_all_threads_s,exact_over_fft_1,fallbacks,largest_bound,"
               "peak_bytes,peak_per_n2,exact_peak_bytes,reference_s,picture_bytes,same\n";
        for (const Row& r : rows) {
            char line[640];
            std::snprintf(
                line, sizeof line, "%d,%u,%.6f,%.6f,%.6f,%.6f,%.3f,%.3f,%s,%s,%s,%zu,%.4g,%zu,%.2f,%s,%s,%zu,%s\n", r.n,
                r.threads, r.one.seconds, r.all.seconds, r.fftw_one, r.fftw_all,
                r.fftw_one > 0 ? r.one.seconds / r.fftw_one : 0.0, r.fftw_all > 0 ? r.all.seconds / r.fftw_all : 0.0,
                r.exact_ran ? std::to_string(r.exact_one.seconds).c_str() : "",
                r.exact_ran ? std::to_string(r.exact_all.seconds).c_str() : "",
                r.exact_ran ? std::to_string(r.exact_one.seconds / r.one.seconds).c_str() : "", r.one.fallbacks,
                r.one.largest_bound, r.peak(), double(r.peak()) / (double(r.n) * r.n),
                r.exact_ran ? std::to_string(r.exact_peak()).c_str() : "",
                r.reference_ran ? std::to_string(r.reference.seconds).c_str() : "", r.picture, r.same() ? "yes" : "no");
            csv << line;
        }
        if (!csv) {
            std::fprintf(stderr, "kelvane-bench: cannot write %s\n", csv_path.c_str());
            return 73;
        }
        std::printf("CSV: %s\n", csv_path.c_str());
        if (!family_rows.empty()) {
            const std::filesystem::path first(csv_path);
            const std::string families_csv =
                (first.parent_path() / (first.stem().string() + "-families" + first.extension().string())).string();
            if (!write_families_csv(families_csv, family_rows, threads)) {
                std::fprintf(stderr, "kelvane-bench: cannot write %s\n", families_csv.c_str());
                return 73;
            }
            std::printf("CSV of the worst-case pictures: %s\n", families_csv.c_str());
        }
    }
    return all_good ? 0 : 1;
}

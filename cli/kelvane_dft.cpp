// kelvane-dft: the transform engine from a terminal.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <mutex>
#include <new>
#include <string>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "dft.h"
#include "sample_picture.h"

namespace {

// Exit statuses (the BSD sysexits values).
constexpr int kExitUsage = 64;
constexpr int kExitInput = 65;   // the input cannot be read or is refused
constexpr int kExitMemory = 71;  // not enough memory for this picture
constexpr int kExitOutput = 73;  // the output cannot be written

std::atomic<bool> g_interrupted{false};
extern "C" void on_interrupt(int) { g_interrupted.store(true); }

const char kUsage[] =
    "usage: kelvane-dft INPUT.bmp [-o OUTPUT.bmp] [--engine fft|exact|reference] [--threads N]\n"
    "       kelvane-dft --sample PATH\n"
    "       kelvane-dft --help\n"
    "\n"
    "Computes the centred magnitude spectrum of a square 24-bit BMP of even side\n"
    "and writes it as a 24-bit BMP (default \"dft.bmp\" in the current directory).\n"
    "\n"
    "  -o OUTPUT          where to write the spectrum picture\n"
    "  --engine fft       FFT, every byte proven or taken by the definition (default)\n"
    "  --engine exact     the definition's sums from tables; same bytes, slower\n"
    "  --engine reference the per-term definition; same bytes, far slower\n"
    "  --threads N        threads of the fft and exact engines (default: every core)\n"
    "  --sample PATH      write Kelvane's 512 x 512 sample picture to PATH\n";

std::string chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

int usage_error(const std::string& what) {
    std::fprintf(stderr, "kelvane-dft: %s\n%s", what.c_str(), kUsage);
    return kExitUsage;
}

// Shows "DFT 42%" on stderr once a transform has run for a second.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}
    void update(double fraction) {
        if (!enabled_) return;
        const int percent = int(fraction * 100);
        std::lock_guard<std::mutex> lock(mutex_);
        if (percent == shown_) return;
        if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
        shown_ = percent;
        std::fprintf(stderr, "\rDFT %3d%%", percent);
        std::fflush(stderr);
    }
    void finish() {
        if (shown_ >= 0) std::fprintf(stderr, "\r        \r");
    }

private:
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    int shown_ = -1;
};

int write_sample(const char* path) {
    if (!save_file(path, encode_bmp24(make_sample_picture()))) {
        std::fprintf(stderr, "kelvane-dft: %s: cannot write: %s\n", path, std::strerror(errno));
        return kExitOutput;
    }
    std::printf("512 x 512 sample picture, %s\n", path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = "dft.bmp";
    DftEngine engine = DftEngine::fft;
    unsigned threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--sample") {
            if (!has_value) return usage_error("--sample needs a path");
            return write_sample(argv[i + 1]);
        } else if (arg == "-o") {
            if (!has_value) return usage_error("-o needs a path");
            output = argv[++i];
        } else if (arg == "--engine") {
            if (!has_value) return usage_error("--engine needs fft, exact or reference");
            const std::string e = argv[++i];
            if (e == "fft") engine = DftEngine::fft;
            else if (e == "exact") engine = DftEngine::exact;
            else if (e == "reference") engine = DftEngine::reference;
            else return usage_error("unknown engine '" + e + "'");
        } else if (arg == "--threads") {
            if (!has_value) return usage_error("--threads needs a number");
            char* end = nullptr;
            const long t = std::strtol(argv[++i], &end, 10);
            if (!end || *end || t < 1 || t > 1024) return usage_error("--threads takes a number from 1 to 1024");
            threads = unsigned(t);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage_error("unknown option '" + arg + "'");
        } else if (input) {
            return usage_error("only one input picture");
        } else {
            input = argv[i];
        }
    }
    if (!input) return usage_error("no input picture");
    if (!*output) return usage_error("empty output path");

    const char* filenm[2] = {input, output};
    std::signal(SIGINT, on_interrupt);
    try {
        Dft dft(filenm);
        if (dft.status == -1) {
            const std::string reason = chomp(dft.image->error_text());
            std::fprintf(stderr, "kelvane-dft: %s: %s\n", input,
                         reason.empty() ? (std::string("cannot open: ") + std::strerror(errno)).c_str()
                                        : reason.c_str());
            return kExitInput;
        }
        dft.engine = engine;
        dft.threads = threads;
        dft.cancel = &g_interrupted;
        ProgressLine line(isatty(fileno(stderr)) != 0);
        dft.progress = [&line](double f) { line.update(f); };
        const auto start = std::chrono::steady_clock::now();
        const bool ok = dft.compute();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        line.finish();
        if (!ok) {
            if (dft.cancelled) {
                std::fprintf(stderr, "kelvane-dft: interrupted; %s left as it was\n", output);
                return 130;
            }
            std::fprintf(stderr, "kelvane-dft: %s: %s\n", output, chomp(dft.image->error_text()).c_str());
            return kExitOutput;
        }
        std::printf("%d x %d, %.3f s, %s\n", dft.get_width(), dft.get_width(), seconds, output);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kelvane-dft: %s: not enough memory for this picture\n", input);
        return kExitMemory;
    }
    return 0;
}

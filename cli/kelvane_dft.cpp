// kelvane-dft: the transform engine from a terminal.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "dft.h"
#include "options.h"
#include "output_files.h"
#include "picture_input.h"
#include "picture_limits.h"
#include "sample_picture.h"
#include "standard_view.h"

namespace {

// Exit statuses (the BSD sysexits values); kExitMemory comes with the limits.
constexpr int kExitUsage = 64;
constexpr int kExitInput = 65;   // the input cannot be read or is refused
constexpr int kExitOutput = 73;  // the output cannot be written
constexpr int kExitInterrupted = 130;

std::atomic<bool> g_interrupted{false};
extern "C" void on_interrupt(int) { g_interrupted.store(true); }

std::string chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

int usage_error(const std::string& what) {
    std::fprintf(stderr, "kelvane-dft: %s (see 'kelvane-dft --help')\n", what.c_str());
    return kExitUsage;
}

int refuse(const std::string& name, int status, const std::string& why) {
    std::fprintf(stderr, "kelvane-dft: %s: %s\n", name.c_str(), chomp(why).c_str());
    return status;
}

// Shows "[2/5] photo.jpg  42%" on stderr, once the run has taken a second
// (so that quick runs print nothing but their result lines).
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}
    void start(const std::string& label) {
        std::lock_guard<std::mutex> lock(mutex_);
        label_ = label;
        shown_ = -1;
    }
    void update(double fraction) {
        if (!enabled_) return;
        const int percent = int(fraction * 100);
        std::lock_guard<std::mutex> lock(mutex_);
        if (percent == shown_) return;
        if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
        shown_ = percent;
        std::fprintf(stderr, "\r%s %3d%%", label_.c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_ >= 0) std::fprintf(stderr, "\r%*s\r", int(label_.size()) + 5, "");
        shown_ = -1;
    }

private:
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::string label_;
    int shown_ = -1;
};

int write_sample(const std::string& path) {
    if (!save_file(path, encode_bmp24(make_sample_picture()))) {
        std::fprintf(stderr, "kelvane-dft: %s: cannot write: %s\n", path.c_str(), std::strerror(errno));
        return kExitOutput;
    }
    std::printf("512 x 512 sample picture, %s\n", path.c_str());
    return 0;
}

// One input and the files it gives.
struct Job {
    std::string input;
    std::string spec;  // dft.bmp's path, or empty when not wanted
    std::string view;  // the usual view's path, or empty
};

std::string join(const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir) / name).string();
}

// Every output name, decided before any work; two inputs that would write
// the same file are a usage error. Names are compared without case, since
// many file systems do so.
bool plan_jobs(const Options& o, std::vector<Job>* jobs, std::string* error) {
    const bool spec = o.view != View::standard, view = o.view != View::spec;
    std::map<std::string, std::string> taken;  // folded output name -> input
    for (const std::string& input : o.inputs) {
        Job job{input, "", ""};
        if (!o.out_dir.empty()) {
            const std::string stem = std::filesystem::path(input).stem().string();
            if (spec) job.spec = join(o.out_dir, stem + ".dft.bmp");
            if (view) job.view = join(o.out_dir, stem + ".view.png");
        } else if (!o.output.empty()) {
            (spec ? job.spec : job.view) = o.output;
        } else {
            if (spec) job.spec = "dft.bmp";
            if (view) job.view = "view.png";
        }
        for (const std::string* out : {&job.spec, &job.view}) {
            if (out->empty()) continue;
            std::string folded = *out;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
            auto [at, fresh] = taken.emplace(folded, input);
            if (!fresh) {
                *error = at->second + " and " + input + " would both write " + *out;
                return false;
            }
        }
        jobs->push_back(job);
    }
    return true;
}

// The output planes (stored rows, bottom-up) as a picture, top row first.
std::vector<uint8_t> planes_picture(const bmpfile& image) {
    const int n = image.width;
    std::vector<uint8_t> rgb(size_t(n) * size_t(n) * 3);
    for (int y = 0; y < n; ++y) {
        const int r = n - 1 - y;
        uint8_t* px = rgb.data() + size_t(y) * size_t(n) * 3;
        for (int x = 0; x < n; ++x) {
            px[3 * x] = image.red[r][x];
            px[3 * x + 1] = image.green[r][x];
            px[3 * x + 2] = image.blue[r][x];
        }
    }
    return rgb;
}

uint64_t colour_view_bytes(uint64_t n) { return StandardView::bytes_needed(n, false); }
uint64_t grey_view_bytes(uint64_t n) { return StandardView::bytes_needed(n, true); }
uint64_t no_view_bytes(uint64_t) { return 0; }

// Transforms one input into its outputs; returns its exit status.
int run_job(const Job& job, const Options& o, bool batch, ProgressLine& line) {
    const std::string& name = job.input;
    uint64_t (*view_bytes)(uint64_t) = job.view.empty() ? no_view_bytes : o.grey ? grey_view_bytes : colour_view_bytes;
    InputPicture in = open_picture(name, o.fit, view_bytes);
    if (in.status != 0) return refuse(name, in.status, in.error);
    if (!in.note.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), in.note.c_str());

    const bool spec_bmp = !job.spec.empty() && format_of(job.spec) != PictureFormat::png;
    const char* filenm[2] = {name.c_str(), spec_bmp ? job.spec.c_str() : nullptr};
    try {
        std::unique_ptr<Dft> dft(in.own_reader ? new Dft(filenm) : new Dft(filenm, in.picture.release()));
        if (dft->status == -1) {
            const std::string reason = chomp(dft->image->error_text());
            return refuse(name, dft->out_of_memory ? kExitMemory : kExitInput,
                          reason.empty() ? std::string("cannot open: ") + std::strerror(errno) : reason);
        }
        const int n = dft->get_width();
        if (in.own_reader && view_bytes(uint64_t(n)) > 0) {
            std::string refusal;
            if (!transform_fits_memory(uint64_t(n), view_bytes(uint64_t(n)), &refusal))
                return refuse(name, kExitMemory, refusal);
        }
        std::unique_ptr<StandardView> view;
        if (!job.view.empty()) {
            view.reset(new StandardView(uint32_t(n), o.grey));
            dft->spectrum_rows = [&view](int p, uint32_t u, uint32_t v0, uint32_t count, const double* re,
                                         const double* im) { view->take(p, u, v0, count, re, im); };
        }
        dft->engine = o.engine;
        dft->threads = o.threads;
        dft->cancel = &g_interrupted;
        dft->write_output = spec_bmp;
        dft->progress = [&line](double f) { line.update(f); };
        const auto start = std::chrono::steady_clock::now();
        const bool ok = dft->compute();
        line.finish();
        if (!ok) {
            if (dft->cancelled) {
                const std::string& first = job.spec.empty() ? job.view : job.spec;
                std::fprintf(stderr, "kelvane-dft: interrupted; %s left as it was\n", first.c_str());
                return kExitInterrupted;
            }
            if (dft->out_of_memory) return refuse(name, kExitMemory, dft->image->error_text());
            return refuse(job.spec, kExitOutput, dft->image->error_text());
        }
        std::string written = spec_bmp ? job.spec : "";
        if (!job.spec.empty() && !spec_bmp) {
            const std::string why = write_picture(job.spec, n, n, planes_picture(*dft->image).data());
            if (!why.empty()) return refuse(job.spec, kExitOutput, why);
            written = job.spec;
        }
        dft.reset();  // the engine's storage goes before the view is made
        if (view) {
            const std::string why = write_picture(job.view, n, n, view->picture(o.joint).data());
            if (!why.empty()) return refuse(job.view, kExitOutput, why);
            written += (written.empty() ? "" : ", ") + job.view;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s%s%d x %d, %.3f s, %s\n", batch ? name.c_str() : "", batch ? ": " : "", n, n, seconds,
                    written.c_str());
        std::fflush(stdout);
    } catch (const std::bad_alloc&) {
        line.finish();
        return refuse(name, kExitMemory, "not enough memory for this picture");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parse_options(argc, argv, &o, &error)) return usage_error(error);
    switch (o.action) {
        case Options::Action::help: std::fputs(help_text().c_str(), stdout); return 0;
        case Options::Action::version: std::fputs(version_text().c_str(), stdout); return 0;
        case Options::Action::sample: return write_sample(o.sample_path);
        case Options::Action::run: break;
    }
    std::vector<Job> jobs;
    if (!plan_jobs(o, &jobs, &error)) return usage_error(error);
    if (!o.out_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.out_dir, ec);
        if (!std::filesystem::is_directory(o.out_dir))
            return refuse(o.out_dir, kExitOutput, "cannot make the folder: " + ec.message());
    }

    std::signal(SIGINT, on_interrupt);
    ProgressLine line(isatty(fileno(stderr)) != 0);
    const bool batch = jobs.size() > 1;
    int worst = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        line.start("[" + std::to_string(i + 1) + "/" + std::to_string(jobs.size()) + "] " + jobs[i].input);
        const int status = run_job(jobs[i], o, batch, line);
        worst = std::max(worst, status);
        if (status == kExitInterrupted || g_interrupted.load()) return kExitInterrupted;
    }
    return worst;
}

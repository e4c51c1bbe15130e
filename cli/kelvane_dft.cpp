// kelvane-dft: the transform engine from a terminal.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "dft.h"
#include "exit_status.h"
#include "options.h"
#include "output_files.h"
#include "picture_input.h"
#include "picture_limits.h"
#include "safe_file.h"
#include "sample_picture.h"
#include "standard_view.h"

namespace {

// A signal that asks the run to end: the engine and the writers look at
// g_interrupted; the first signal's number makes the status, 128 + signal.
std::atomic<bool> g_interrupted{false};
volatile std::sig_atomic_t g_signal = 0;
extern "C" void on_signal(int signal) {
    if (g_signal == 0) g_signal = signal;
    g_interrupted.store(true);
}

#ifdef _WIN32
// Closing the console, logging off and shutting down end the process as soon
// as this handler returns (on its own thread), or a few seconds after the
// event in any case: it stops the run as SIGTERM does and waits while the
// main thread removes the temporary files and ends the process itself. A run
// that cannot stop in time (blocked reading a pipe) has its temporary files
// removed here.
BOOL WINAPI on_console_end(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
    on_signal(SIGTERM);
    Sleep(4000);
    remove_open_temporary_files();
    return TRUE;
}
#endif

void catch_signals() {
#ifdef _WIN32
    for (int s : {SIGINT, SIGTERM, SIGBREAK}) std::signal(s, on_signal);
    SetConsoleCtrlHandler(on_console_end, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
#endif
}

int interrupted_status() { return 128 + (g_signal != 0 ? int(g_signal) : SIGINT); }

const char* interrupted_words() {
    switch (g_signal) {
        case SIGTERM: return "terminated";
#ifdef SIGHUP
        case SIGHUP: return "hung up";
#endif
        default: return "interrupted";
    }
}

// The first failure to write standard output (a result line or a picture);
// it makes the status 74 at the end, and is said then unless said already.
std::string g_stdout_error;
bool g_stdout_error_said = false;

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

std::string shown_name(const std::string& path) { return path == "-" ? "standard output" : path; }

// An output that could not be written: one line, naming it.
int output_refused(const SafeFile& file) {
    if (file.is_stdout()) {
        g_stdout_error = file.error();
        g_stdout_error_said = true;
    }
    return refuse(shown_name(file.path()), file.is_stdout() ? kExitStdout : kExitOutput, file.error());
}

// What a stopped run did to its outputs, which is nothing: a file that was
// there "left as it was", one that was not "not made".
std::string untouched(const std::vector<std::string>& paths) {
    std::vector<std::string> kept, absent;
    bool to_stdout = false;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (path == "-") to_stdout = true;
        else if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) kept.push_back(path);
        else absent.push_back(path);
    }
    auto listed = [](const std::vector<std::string>& names) {
        std::string s;
        for (size_t i = 0; i < names.size(); ++i)
            s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return s;
    };
    std::string s;
    auto add = [&s](const std::string& part) { s += (s.empty() ? "" : "; ") + part; };
    if (!kept.empty()) add(listed(kept) + (kept.size() == 1 ? " left as it was" : " left as they were"));
    if (!absent.empty()) add(listed(absent) + " not made");
    if (to_stdout) add("nothing written to standard output");
    return s;
}

// A result line: on stdout, or on stderr when stdout carries a picture.
void say(bool picture_on_stdout, const std::string& text) {
    if (picture_on_stdout) {
        std::fputs(text.c_str(), stderr);
        return;
    }
    errno = 0;
    if ((std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) && g_stdout_error.empty())
        g_stdout_error = std::strerror(errno ? errno : EIO);
}

// Shows "[2/5] photo.jpg  42%" on stderr, once the run has taken a second
// (so that quick runs print nothing but their result lines).
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}
    void start(const std::string& label) {
        std::lock_guard<std::mutex> lock(mutex_);
        base_ = label_ = label;
        shown_ = -1;
    }
    // What the run does now, after the input's label: "writing view.png".
    void phase(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        label_ = base_ + ": " + what;
        shown_ = -1;
    }
    void update(double fraction) {
        if (!enabled_) return;
        const int percent = int(fraction * 100);
        std::lock_guard<std::mutex> lock(mutex_);
        if (percent == shown_) return;
        if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
        shown_ = percent;
        const int width = int(label_.size()) + 5;
        std::fprintf(stderr, "\r%s %3d%%%*s", label_.c_str(), percent, std::max(0, drawn_ - width), "");
        drawn_ = std::max(drawn_, width);
        std::fflush(stderr);
    }
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (drawn_ > 0) std::fprintf(stderr, "\r%*s\r", drawn_, "");
        shown_ = -1;
        drawn_ = 0;
    }

private:
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::string base_, label_;
    int shown_ = -1;
    int drawn_ = 0;  // the widest line drawn since the last finish()
};

int write_sample(const std::string& path) {
    const Picture p = make_sample_picture();
    static_assert(sizeof(Rgb) == 3, "pixels as bytes");
    SafeFile file;
    file.cancel = &g_interrupted;
    const PictureFormat format = path == "-" ? PictureFormat::bmp : format_of(path);
    if (!file.create(path) ||
        !write_picture(file, format, p.width, p.height, reinterpret_cast<const uint8_t*>(p.pixels.data())) ||
        !file.commit()) {
        if (file.cancelled()) {
            std::fprintf(stderr, "kelvane-dft: %s; %s\n", interrupted_words(), untouched({path}).c_str());
            return interrupted_status();
        }
        return output_refused(file);
    }
    say(path == "-", "512 x 512 sample picture, " + shown_name(path) + "\n");
    return 0;
}

// One output file: its path ("-": standard output) and its format.
struct Output {
    std::string path;  // empty: not wanted
    PictureFormat format = PictureFormat::none;
};

// One input and the files it gives.
struct Job {
    std::string input;  // "-": standard input
    Output spec;        // dft.bmp, Kelvane's spectrum picture
    Output view;        // the usual view
};

std::string join(const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir) / name).string();
}

// The name for comparing outputs: folded to lower case, since many file
// systems ignore case, and without "./" or "a/../" detours.
std::string folded(const std::string& path) {
    std::string s = std::filesystem::path(path).lexically_normal().generic_string();
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return s;
}

// Every output, decided before any work: two inputs that would write the same
// file, or an output that is an input file itself (by the file's identity:
// "./a.png", a hard link, a link), are usage errors.
bool plan_jobs(const Options& o, std::vector<Job>* jobs, std::string* error) {
    const bool spec = o.view != View::standard, view = o.view != View::spec;
    std::map<std::string, std::string> taken;  // folded output name -> input
    std::vector<std::pair<FileId, std::string>> inputs;
    for (const std::string& input : o.inputs) {
        const FileId id = input == "-" ? standard_input_id() : file_id(input);
        if (id.known) inputs.emplace_back(id, input);
    }
    for (const std::string& input : o.inputs) {
        Job job{input, {}, {}};
        if (!o.out_dir.empty()) {
            const std::string stem = input == "-" ? "stdin" : std::filesystem::path(input).stem().string();
            if (spec) job.spec = {join(o.out_dir, stem + ".dft.bmp"), PictureFormat::bmp};
            if (view) job.view = {join(o.out_dir, stem + ".view.png"), PictureFormat::png};
        } else if (!o.output.empty()) {
            // Standard output takes the format of the default name.
            const PictureFormat format =
                o.output != "-" ? format_of(o.output) : spec ? PictureFormat::bmp : PictureFormat::png;
            (spec ? job.spec : job.view) = {o.output, format};
        } else {
            if (spec) job.spec = {"dft.bmp", PictureFormat::bmp};
            if (view) job.view = {"view.png", PictureFormat::png};
        }
        for (const Output* out : {&job.spec, &job.view}) {
            if (out->path.empty() || out->path == "-") continue;
            auto [at, fresh] = taken.emplace(folded(out->path), input);
            if (!fresh) {
                *error = at->second + " and " + input + " would both write " + out->path;
                return false;
            }
            const FileId id = file_id(out->path);
            for (const auto& [input_id, input_name] : inputs) {
                if (id == input_id) {
                    *error = out->path + " is the input " + input_name + ": its output would replace it";
                    return false;
                }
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

// The job's outputs, each made in full beside its target before any is put
// in place: a signal before the first rename leaves every one as it was.
std::string outputs_text(const Job& job) {
    std::string s;
    for (const Output* out : {&job.spec, &job.view})
        if (!out->path.empty()) s += (s.empty() ? "" : ", ") + shown_name(out->path);
    return s;
}

// The job's files, whichever are made so far.
struct JobFiles {
    SafeFile spec, view;
    void discard() {
        spec.discard();
        view.discard();
    }
};

int finish(int status);

// Its temporary files go before the line that says so. Then the process
// ends at once: the job's memory (gigabytes for a large picture) is not
// handed back piece by piece first, and nothing else is open.
[[noreturn]] void interrupted(const Job& job, JobFiles& files, ProgressLine& line) {
    files.discard();
    line.finish();
    std::vector<std::string> paths;
    for (const Output* out : {&job.spec, &job.view})
        if (!out->path.empty()) paths.push_back(out->path);
    std::fprintf(stderr, "kelvane-dft: %s; %s\n", interrupted_words(), untouched(paths).c_str());
    std::_Exit(finish(interrupted_status()));
}

int output_failed(const Job& job, JobFiles& files, const SafeFile& file, ProgressLine& line) {
    if (file.cancelled()) interrupted(job, files, line);
    files.discard();
    line.finish();
    return output_refused(file);
}

// Transforms one input into its outputs; returns its exit status.
int run_job(const Job& job, const Options& o, bool batch, ProgressLine& line) {
    const std::string& name = job.input;
    // Each output's folder takes a new file (its temporary file is made and
    // removed), known before the picture is decoded and transformed.
    for (const Output* out : {&job.spec, &job.view}) {
        if (out->path.empty() || out->path == "-") continue;
        SafeFile probe;
        if (!probe.create(out->path, 0)) return output_refused(probe);
    }
    uint64_t (*view_bytes)(uint64_t) = job.view.path.empty() ? no_view_bytes
                                       : o.grey              ? grey_view_bytes
                                                             : colour_view_bytes;
    InputPicture in = open_picture(name, o.fit, view_bytes, &g_interrupted);
    if (in.cancelled) {
        JobFiles none;
        interrupted(job, none, line);
    }
    if (in.status != 0) return refuse(name, in.status, in.error);
    if (!in.note.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), in.note.c_str());

    const char* filenm[2] = {name.c_str(), nullptr};
    try {
        JobFiles files;
        SafeFile& spec_file = files.spec;
        SafeFile& view_file = files.view;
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
        if (!job.view.path.empty()) {
            view.reset(new StandardView(uint32_t(n), o.grey));
            dft->spectrum_rows = [&view](int p, uint32_t u, uint32_t v0, uint32_t count, const double* re,
                                         const double* im) { view->take(p, u, v0, count, re, im); };
        }
        dft->engine = o.engine;
        dft->threads = o.threads;
        dft->cancel = &g_interrupted;
        dft->write_output = false;  // written here, with the view, through SafeFile
        // The BMP is written from the packed rows, any other format from the planes.
        dft->output_planes = !job.spec.path.empty() && job.spec.format != PictureFormat::bmp;
        dft->progress = [&line](double f) { line.update(f); };
        const auto start = std::chrono::steady_clock::now();
        const bool ok = dft->compute();
        if (!ok) {
            line.finish();
            if (dft->cancelled) interrupted(job, files, line);
            if (dft->out_of_memory) return refuse(name, kExitMemory, dft->image->error_text());
            return refuse(name, kExitSoftware, dft->image->error_text());
        }
        auto progress = [&line](double f) { line.update(f); };
        if (!job.spec.path.empty()) {
            spec_file.cancel = &g_interrupted;
            line.phase("writing " + shown_name(job.spec.path));
            const bool good = spec_file.create(job.spec.path) &&
                              (job.spec.format == PictureFormat::bmp
                                   ? dft->image->write_packed_to(spec_file)
                                   : write_picture(spec_file, job.spec.format, n, n,
                                                   planes_picture(*dft->image).data(), o.threads, progress));
            if (!good) return output_failed(job, files, spec_file, line);
        }
        dft.reset();  // the engine's storage goes before the view is made
        if (view) {
            view_file.cancel = &g_interrupted;
            line.phase("writing " + shown_name(job.view.path));
            const std::vector<uint8_t> pixels = view->picture(o.joint, o.threads, &g_interrupted);
            if (pixels.empty()) interrupted(job, files, line);
            if (!view_file.create(job.view.path) ||
                !write_picture(view_file, job.view.format, n, n, pixels.data(), o.threads, progress))
                return output_failed(job, files, view_file, line);
        }
        view.reset();
        // The point of no return is the first rename: a signal until then
        // leaves every output as it was; past it the job ends whole.
        bool committed = false;
        for (SafeFile* f : {&spec_file, &view_file}) {
            if (f->path().empty()) continue;
            if (committed) f->cancel = nullptr;
            if (!f->commit()) return output_failed(job, files, *f, line);
            committed = true;
        }
        line.finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char text[64];
        std::snprintf(text, sizeof text, "%d x %d, %.3f s, ", n, n, seconds);
        say(job.spec.path == "-" || job.view.path == "-",
            (batch ? name + ": " : std::string()) + text + outputs_text(job) + "\n");
    } catch (const std::bad_alloc&) {
        line.finish();
        return refuse(name, kExitMemory, "not enough memory for this picture");
    }
    return 0;
}

// The end of every run: a result that could not be written to standard
// output is a failure too.
int finish(int status) {
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g_stdout_error.empty())
        g_stdout_error = std::strerror(errno ? errno : EIO);
    if (g_stdout_error.empty()) return status;
    if (!g_stdout_error_said)
        std::fprintf(stderr, "kelvane-dft: standard output: cannot write: %s\n", g_stdout_error.c_str());
    return std::max(status, kExitStdout);
}

int run(int argc, char** argv) {
    catch_signals();
    Options o;
    std::string error;
    if (!parse_options(argc, argv, &o, &error)) return usage_error(error);
    const bool stdout_is_terminal = isatty(fileno(stdout)) != 0;
    if ((o.output == "-" || o.sample_path == "-") && stdout_is_terminal)
        return usage_error("standard output is a terminal: '-' writes a picture only to a pipe or a file");
    switch (o.action) {
        case Options::Action::help: say(false, help_text()); return 0;
        case Options::Action::version: say(false, version_text()); return 0;
        case Options::Action::sample: return write_sample(o.sample_path);
        case Options::Action::run: break;
    }
    std::vector<Job> jobs;
    if (!plan_jobs(o, &jobs, &error)) return usage_error(error);
    if (!o.out_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.out_dir, ec);
        std::error_code is_ec;
        if (!std::filesystem::is_directory(o.out_dir, is_ec))
            return refuse(o.out_dir, kExitOutput, "cannot make the folder: " + (ec ? ec : is_ec).message());
    }

    ProgressLine line(isatty(fileno(stderr)) != 0);
    const bool batch = jobs.size() > 1;
    int worst = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (g_interrupted.load()) {
            // Between two inputs: the rest are not started.
            std::fprintf(stderr, "kelvane-dft: %s; %s%s not done\n", interrupted_words(), jobs[i].input.c_str(),
                         i + 1 < jobs.size() ? " and any after it" : "");
            return interrupted_status();
        }
        line.start("[" + std::to_string(i + 1) + "/" + std::to_string(jobs.size()) + "] " + jobs[i].input);
        const int status = run_job(jobs[i], o, batch, line);
        if (g_interrupted.load() && status > 128) return status;
        worst = std::max(worst, status);
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    // No exception ends the program without a word.
    try {
        return finish(run(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvane-dft: %s\n", e.what());
        return finish(kExitSoftware);
    } catch (...) {
        std::fprintf(stderr, "kelvane-dft: unexpected failure\n");
        return finish(kExitSoftware);
    }
}

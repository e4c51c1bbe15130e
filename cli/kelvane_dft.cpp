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
#include <span>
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
#include "float_tiff.h"
#include "memory_limits.h"
#include "memory_need.h"
#include "npy_file.h"
#include "radial_profile.h"
#include "spectral_filter.h"
#include "spectrum_views.h"
#include "options.h"
#include "output_files.h"
#include "picture_input.h"
#include "picture_limits.h"
#include "png_encode.h"
#include "safe_file.h"
#include "sample_picture.h"
#include "standard_view.h"
#include "spectrum.h"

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
    case SIGTERM:
        return "terminated";
#ifdef SIGHUP
    case SIGHUP:
        return "hung up";
#endif
    default:
        return "interrupted";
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
        if (path == "-")
            to_stdout = true;
        else if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            kept.push_back(path);
        else
            absent.push_back(path);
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
    std::string input;    // "-": standard input
    Output spec;          // dft.bmp, Kelvane's spectrum picture
    Output view;          // the usual view
    Output phase;         // the phase
    Output filtered;      // the picture filtered in frequency
    std::string npy;      // the complex spectrum
    std::string tiff;     // fftshift(|X|) as float TIFF
    std::string profile;  // the radial profile's table; its plot beside it
    // Every file the job writes, in the order they are put in place.
    std::vector<std::string> paths() const {
        std::vector<std::string> all;
        for (const Output* out : {&spec, &view, &phase, &filtered})
            if (!out->path.empty()) all.push_back(out->path);
        for (const std::string* out : {&npy, &tiff, &profile})
            if (!out->empty()) all.push_back(*out);
        if (!profile.empty()) all.push_back(profile_plot_path(profile));
        return all;
    }
};

// The usual view comes from the library's spectrum (numpy's) where the
// engine's cannot give it: a window, a picture that is not square, samples
// of more than 8 bits.
bool library_view(const Options& o, unsigned max_level) {
    return o.window.kind != analysis::WindowKind::none || o.fit == Fit::none || max_level > 255;
}

// Whether the job needs more than the engine: then the picture is decoded at
// its own precision for the library, the engine getting its square of bytes.
// (A usual view may come from either, as the samples' depth decides.)
// The outputs that only the library makes (a usual view aside).
bool library_outputs(const Job& job) {
    return !job.phase.path.empty() || !job.filtered.path.empty() || !job.npy.empty() || !job.tiff.empty() ||
           !job.profile.empty();
}

// A usual view alone goes to the library only where the engine's cannot
// give it: a window or --fit none, or samples deeper than bytes; otherwise
// the engine's own path serves it (a 24-bit BMP read by the engine's reader,
// no planes of doubles held).
bool needs_library(const Job& job, const Options& o) {
    return library_outputs(job) ||
           (!job.view.path.empty() && (library_view(o, 255) || may_hold_deep_samples(job.input)));
}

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
    std::map<std::string, std::string> taken;  // folded output name -> input
    std::vector<std::pair<FileId, std::string>> inputs;
    for (const std::string& input : o.inputs) {
        const FileId id = input == "-" ? standard_input_id() : file_id(input);
        if (id.known) inputs.emplace_back(id, input);
    }
    for (const std::string& input : o.inputs) {
        Job job{input, {}, {}, {}, {}, {}, {}, {}};
        // The picture of the run: at most one kind, but for --view both.
        Output* picture[2] = {nullptr, nullptr};
        const char* suffix[2] = {nullptr, nullptr};
        if (o.writes_filtered()) picture[0] = &job.filtered, suffix[0] = "filtered.png";
        if (o.writes_spec()) picture[0] = &job.spec, suffix[0] = "dft.bmp";
        if (o.writes_view())
            (picture[0] ? picture[1] : picture[0]) = &job.view, (suffix[0] ? suffix[1] : suffix[0]) = "view.png";
        if (o.writes_phase()) picture[0] = &job.phase, suffix[0] = "phase.png";
        if (!o.out_dir.empty()) {
            const std::string stem = input == "-" ? "stdin" : std::filesystem::path(input).stem().string();
            for (int k = 0; k < 2; ++k)
                if (picture[k]) *picture[k] = {join(o.out_dir, stem + "." + suffix[k]), format_of(suffix[k])};
            if (o.also_npy) job.npy = join(o.out_dir, stem + ".spectrum.npy");
            if (o.also_tiff) job.tiff = join(o.out_dir, stem + ".magnitude.tif");
            if (o.also_profile) job.profile = join(o.out_dir, stem + ".profile.csv");
        } else if (!o.outputs.empty()) {
            for (const std::string& out : o.outputs) {
                if (out == "-" || kind_of(out) == OutputKind::picture) {
                    // Standard output takes the format of the default name.
                    *picture[0] = {out, out != "-" ? format_of(out) : format_of(suffix[0])};
                } else if (kind_of(out) == OutputKind::npy) {
                    job.npy = out;
                } else if (kind_of(out) == OutputKind::tiff) {
                    job.tiff = out;
                } else {
                    job.profile = out;
                }
            }
        } else {
            for (int k = 0; k < 2; ++k)
                if (picture[k]) *picture[k] = {suffix[k], format_of(suffix[k])};
        }
        for (const std::string& path : job.paths()) {
            const Output named{path, PictureFormat::none};
            const Output* out = &named;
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

// The output picture from its packed rows (stored rows, bottom-up, blue,
// green, red), top row first.
std::vector<uint8_t> packed_picture(const bmpfile& image) {
    const size_t n = size_t(image.width);
    std::vector<uint8_t> rgb(n * n * 3);
    for (size_t y = 0; y < n; ++y) {
        const uint8_t* from = image.out_pixels + (n - 1 - y) * n * 3;
        uint8_t* px = rgb.data() + y * n * 3;
        for (size_t x = 0; x < n; ++x)
            for (int k = 0; k < 3; ++k) px[3 * x + size_t(k)] = from[3 * x + 2 - size_t(k)];
    }
    return rgb;
}

// The planes (stored rows, bottom-up) as a picture, top row first.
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
// An engine that writes the output into the picture's planes: a copy of
// the input too, for the view's second pass.
uint64_t colour_view_with_copy_bytes(uint64_t n) { return colour_view_bytes(n) + 3 * n * n; }
uint64_t grey_view_bytes(uint64_t n) { return StandardView::bytes_needed(n, true); }
uint64_t no_view_bytes(uint64_t) { return 0; }

// The views in grey: of the luminance, for --grey and for a colour map.
bool grey_views(const Options& o) { return o.grey || o.colour_map.has_value(); }

// Only the fft engine leaves the input in the picture's planes, where the
// view's second pass finds it.
bool view_keeps_copy(const Options& o) { return !grey_views(o) && o.engine != DftEngine::fft; }

uint64_t (*engine_view_bytes(bool engine_view, const Options& o))(uint64_t) {
    if (!engine_view) return no_view_bytes;
    if (grey_views(o)) return grey_view_bytes;
    return view_keeps_copy(o) ? colour_view_with_copy_bytes : colour_view_bytes;
}

// The job's outputs, each made in full beside its target before any is put
// in place: a signal before the first rename leaves every one as it was.
std::string outputs_text(const Job& job) {
    std::string s;
    for (const std::string& path : job.paths()) s += (s.empty() ? "" : ", ") + shown_name(path);
    return s;
}

bool to_stdout(const Job& job) {
    const std::vector<std::string> paths = job.paths();
    return std::find(paths.begin(), paths.end(), "-") != paths.end();
}

// The job's files, whichever are made so far, in the order they are put in
// place.
struct JobFiles {
    SafeFile spec, view, phase, filtered, npy, tiff, csv, svg;
    std::vector<SafeFile*> all() { return {&spec, &view, &phase, &filtered, &npy, &tiff, &csv, &svg}; }
    void discard() {
        for (SafeFile* f : all()) f->discard();
    }
};

int finish(int status);

// Its temporary files go before the line that says so. Then the process
// ends at once: the job's memory (gigabytes for a large picture) is not
// handed back piece by piece first, and nothing else is open.
[[noreturn]] void interrupted(const Job& job, JobFiles& files, ProgressLine& line) {
    files.discard();
    line.finish();
    std::fprintf(stderr, "kelvane-dft: %s; %s\n", interrupted_words(), untouched(job.paths()).c_str());
    std::_Exit(finish(interrupted_status()));
}

int output_failed(const Job& job, JobFiles& files, const SafeFile& file, ProgressLine& line) {
    if (file.cancelled()) interrupted(job, files, line);
    files.discard();
    line.finish();
    return output_refused(file);
}

// Each output's folder takes a new file (its temporary file is made and
// removed), known before the picture is decoded and transformed.
int probe_outputs(const Job& job) {
    for (const std::string& path : job.paths()) {
        if (path == "-") continue;
        SafeFile probe;
        if (!probe.create(path, 0)) return output_refused(probe);
    }
    return 0;
}

// The engine's pictures of the input: dft.bmp and the usual view into their
// files (not yet in place). n: the side, once known. 0, or the status of a
// refusal (said already).
int engine_pictures(const Job& job, const Options& o, InputPicture& in, bool engine_view, JobFiles& files,
                    ProgressLine& line, int* n_out) {
    const std::string& name = job.input;
    const char* filenm[2] = {name.c_str(), nullptr};
    SafeFile& spec_file = files.spec;
    SafeFile& view_file = files.view;
    uint64_t (*view_bytes)(uint64_t) = engine_view_bytes(engine_view, o);
    std::unique_ptr<Dft> dft(in.own_reader ? new Dft(filenm) : new Dft(filenm, in.picture.release()));
    if (dft->status == -1) return refuse(name, dft->out_of_memory ? kExitMemory : kExitInput, dft->image->failure());
    const int n = dft->get_width();
    *n_out = n;
    if (in.own_reader && view_bytes(uint64_t(n)) > 0) {
        std::string refusal;
        if (!transform_fits_memory(uint64_t(n), view_bytes(uint64_t(n)), &refusal))
            return refuse(name, kExitMemory, refusal);
    }
    std::unique_ptr<StandardView> view;
    std::vector<uint8_t> input_copy;
    if (engine_view) {
        uint64_t sums[3];
        dft->image->plane_sums(sums, dft->planes_pending());
        view.reset(new StandardView(uint32_t(n), grey_views(o), o.joint, sums, o.threads));
        if (view_keeps_copy(o)) {
            if (dft->planes_pending()) {
                dft->make_plane_rows(0, n);
                dft->planes_made();
            }
            input_copy = planes_picture(*dft->image);
        }
    }
    auto set_up = [&](Dft& d) {
        if (view)
            d.spectrum_rows = [&view](int p, uint32_t u, uint32_t v0, uint32_t count, const double* re,
                                      const double* im) { view->take(p, u, v0, count, re, im); };
        d.engine = o.engine;
        d.threads = o.threads;
        d.cancel = &g_interrupted;
        d.write_output = false;  // written here, with the view, through SafeFile
        d.progress = [&line](double f) { line.update(f); };
    };
    set_up(*dft);
    auto failed = [&]() {
        line.finish();
        if (dft->cancelled) interrupted(job, files, line);
        if (dft->out_of_memory) return refuse(name, kExitMemory, dft->image->error_text());
        if (dft->input_cut_short) return refuse(name, kExitInput, dft->image->error_text());
        return refuse(name, kExitSoftware, dft->image->error_text());
    };
    if (!dft->compute()) return failed();
    if (view && view->needs_second_pass()) {
        // A spectrum with many values on the edges between two bytes: the
        // same transform once more, now that the view's scale is known.
        view->second_pass();
        if (!input_copy.empty()) {
            std::unique_ptr<bmpfile> again(new bmpfile());
            if (again->assign(n, input_copy.data()) != 0) return refuse(name, kExitSoftware, again->error_text());
            dft.reset();
            dft.reset(new Dft(filenm, again.release()));
            if (dft->status == -1) return refuse(name, kExitMemory, dft->image->error_text());
            set_up(*dft);
        }
        if (!dft->compute()) return failed();
    }
    input_copy = {};
    auto progress = [&line](double f) { line.update(f); };
    if (!job.spec.path.empty()) {
        spec_file.cancel = &g_interrupted;
        line.phase("writing " + shown_name(job.spec.path));
        const bool good = spec_file.create(job.spec.path) &&
                          (job.spec.format == PictureFormat::bmp
                               ? dft->image->write_packed_to(spec_file)
                               : write_picture(spec_file, job.spec.format, n, n, packed_picture(*dft->image).data(),
                                               o.threads, progress));
        if (!good || !spec_file.start_flush()) return output_failed(job, files, spec_file, line);
    }
    dft.reset();  // the engine's storage goes before the view is made
    if (view) {
        view_file.cancel = &g_interrupted;
        line.phase("writing " + shown_name(job.view.path));
        std::vector<uint8_t> pixels = view->picture(o.threads, &g_interrupted);
        if (pixels.empty()) interrupted(job, files, line);
        if (o.colour_map) colour_levels(pixels, *o.colour_map, o.threads);
        if (!view_file.create(job.view.path) ||
            !write_picture(view_file, job.view.format, n, n, pixels.data(), o.threads, progress))
            return output_failed(job, files, view_file, line);
    }
    return 0;
}

// Puts the made files in place, in order. The point of no return is the
// first rename: a signal until then leaves every output as it was; past it
// the job ends whole.
int commit_files(const Job& job, JobFiles& files, ProgressLine& line) {
    bool committed = false;
    for (SafeFile* f : files.all()) {
        if (f->path().empty()) continue;
        if (committed) f->cancel = nullptr;
        if (!f->commit()) return output_failed(job, files, *f, line);
        committed = true;
    }
    return 0;
}

void say_done(const Job& job, bool batch, size_t width, size_t height, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[80];
    std::snprintf(text, sizeof text, "%zu x %zu, %.3f s, ", width, height, seconds);
    say(to_stdout(job), (batch ? job.input + ": " : std::string()) + text + outputs_text(job) + "\n");
}

// Transforms one input into the engine's outputs; returns its exit status.
int run_engine_job(const Job& job, const Options& o, bool batch, ProgressLine& line) {
    const std::string& name = job.input;
    if (const int status = probe_outputs(job)) return status;
    const bool engine_view = !job.view.path.empty();
    uint64_t (*view_bytes)(uint64_t) = engine_view_bytes(engine_view, o);
    InputPicture in = open_picture(name, o.fit, view_bytes, &g_interrupted);
    if (in.cancelled) {
        JobFiles none;
        interrupted(job, none, line);
    }
    if (in.status != 0) return refuse(name, in.status, in.error);
    if (!in.note.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), in.note.c_str());
    try {
        JobFiles files;
        const auto start = std::chrono::steady_clock::now();
        int n = 0;
        if (const int status = engine_pictures(job, o, in, engine_view, files, line, &n)) return status;
        if (const int status = commit_files(job, files, line)) return status;
        line.finish();
        say_done(job, batch, size_t(n), size_t(n), start);
    } catch (const std::bad_alloc&) {
        line.finish();
        return refuse(name, kExitMemory, "not enough memory for this picture");
    }
    return 0;
}

// The mask of --filter: a grey picture, its levels over the largest level.
struct Mask {
    size_t width = 0, height = 0;
    analysis::Doubles values;
};

// A refusal for `need` bytes beyond what the process may use, or "": in
// the words of the engine's own refusal.
std::string memory_refusal_for(size_t width, size_t height, uint64_t need) {
    const MemoryLimit limit = process_memory_limit();
    if (limit.bytes == 0 || need <= limit.bytes) return "";
    return chomp(not_enough_memory_text(width, height, need, limit));
}

// What the library's part of a job holds at most, for a picture of `shape`.
uint64_t library_bytes(const Job& job, const Options& o, const SampleShape& shape) {
    const size_t w = shape.width, h = shape.height, p = shape.planes;
    const size_t view_planes = grey_views(o) ? 1 : p;
    const bool view = !job.view.path.empty() && library_view(o, shape.max_level), phase = !job.phase.path.empty();
    const bool spectrum = view || phase || !job.npy.empty() || !job.tiff.empty() || !job.profile.empty();
    const uint64_t buffer = SafeFile::kBufferBytes;
    uint64_t need = 0;
    if (spectrum) {
        need += analysis::spectrum_bytes(w, h, p, o.threads);
        if ((view || phase) && view_planes != p) need += luminance_spectrum_bytes(w, h);
        if (view) need += usual_view_bytes(w, h, view_planes) + 3 * uint64_t(w) * h + buffer;
        if (phase) need += phase_view_bytes(w, h, view_planes) + 3 * uint64_t(w) * h + buffer;
        if (!job.npy.empty())
            need += analysis::npy_writer_bytes(w, h, p) + (job.npy == "-" ? analysis::npy_file_bytes(w, h, p) : buffer);
        if (!job.tiff.empty() || !job.profile.empty()) need += centred_power_bytes(w, h, p);
        if (!job.tiff.empty()) need += float_tiff_bytes(uint32_t(w), uint32_t(h), p);
        if (!job.profile.empty())
            need += radial_profile_bytes(uint32_t(w), uint32_t(h), p) +
                    radial_profile_csv_bytes(uint32_t(w), uint32_t(h), p) +
                    radial_profile_svg_bytes(uint32_t(w), uint32_t(h), p, job.input.size());
    }
    if (!job.filtered.path.empty())
        need += analysis::filter_bytes(w, h, o.threads) + (o.band ? analysis::mask_bytes(w, h) : 0) +
                analysis::levels_bytes(w, h, p) +
                (shape.max_level > 255 ? 2 * uint64_t(w) * h * p : 3 * uint64_t(w) * h) + buffer;
    return need;
}

// Writes a picture of W x H pixels of red, green, blue into its file.
bool write_rgb(SafeFile& file, const Output& out, size_t w, size_t h, const std::vector<uint8_t>& pixels,
               const Options& o, ProgressLine& line) {
    file.cancel = &g_interrupted;
    line.phase("writing " + shown_name(out.path));
    auto progress = [&line](double f) { line.update(f); };
    return file.create(out.path) && write_picture(file, out.format, int(w), int(h), pixels.data(), o.threads, progress);
}

// Transforms one input into every output it asks for, the engine's and the
// library's; returns its exit status.
int run_library_job(const Job& job, const Options& o, const Mask* mask, bool batch, ProgressLine& line) {
    const std::string& name = job.input;
    if (const int status = probe_outputs(job)) return status;
    // The engine's square is made unless the view is surely the library's.
    const bool engine = !job.spec.path.empty() || (!job.view.path.empty() && !library_view(o, 255));
    const SampleCheck check = [&](const SampleShape& shape, int* status) -> std::string {
        const bool engine_view = !job.view.path.empty() && !library_view(o, shape.max_level);
        if (mask && (mask->width != shape.width || mask->height != shape.height)) {
            *status = kExitUsage;
            return "the mask " + o.mask + " is " + std::to_string(mask->width) + " x " + std::to_string(mask->height) +
                   ", the picture's view " + std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                   ": a mask has the usual view's size and layout";
        }
        if (!job.filtered.path.empty() && shape.max_level > 255 && job.filtered.format == PictureFormat::bmp) {
            *status = kExitUsage;
            return "a 16-bit picture is filtered into a 16-bit PNG: name the output .png";
        }
        *status = kExitMemory;
        const uint64_t own = shape.decoding_bytes + library_bytes(job, o, shape);
        if (!job.spec.path.empty() || engine_view) {
            std::string refusal;
            const uint64_t views = engine_view_bytes(engine_view, o)(shape.width);
            if (!transform_fits_memory(shape.width, own + views, &refusal)) return chomp(refusal);
            return "";
        }
        return memory_refusal_for(shape.width, shape.height, own);
    };
    // Planes of doubles only for what the library computes.
    const auto wants_planes = [&](unsigned max_level) {
        return library_outputs(job) || (!job.view.path.empty() && library_view(o, max_level));
    };
    InputSamples in = open_samples(name, o.fit, engine, check, &g_interrupted, wants_planes, o.threads);
    JobFiles files;
    if (in.cancelled) interrupted(job, files, line);
    if (in.status != 0) return refuse(name, in.status, in.error);
    if (!in.note.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), in.note.c_str());
    const size_t w = in.planes.width, h = in.planes.height;
    const bool engine_view = !job.view.path.empty() && !library_view(o, in.max_level);
    const auto start = std::chrono::steady_clock::now();
    try {
        if (!job.spec.path.empty() || engine_view) {
            InputPicture square;
            square.picture.reset(new bmpfile());
            if (square.picture->assign(int(w), in.square.data()) != 0)
                return refuse(name, kExitInput, square.picture->error_text());
            std::vector<uint8_t>().swap(in.square);
            int n = 0;
            if (const int status = engine_pictures(job, o, square, engine_view, files, line, &n)) return status;
        }
        const bool lib_view = !job.view.path.empty() && !engine_view;
        CentredPower power;
        if (lib_view || !job.phase.path.empty() || !job.npy.empty() || !job.tiff.empty() || !job.profile.empty()) {
            line.phase("transforming");
            analysis::Spectrum spectrum;
            if (!analysis::compute_spectrum(in.planes, o.window, o.threads, &g_interrupted, spectrum,
                                            [&line](double f) { line.update(f); }))
                interrupted(job, files, line);
            if (job.filtered.path.empty()) analysis::Doubles().swap(in.planes.data);  // not needed again
            if (lib_view || !job.phase.path.empty()) {
                analysis::Spectrum grey;
                const bool luminance = grey_views(o) && spectrum.planes() == 3;
                if (luminance) grey = luminance_spectrum(spectrum, o.threads);
                const analysis::Spectrum& shown = luminance ? grey : spectrum;
                if (lib_view) {
                    std::vector<uint8_t> pixels = usual_view(shown, o.joint, o.threads);
                    if (o.colour_map) colour_levels(pixels, *o.colour_map, o.threads);
                    if (!write_rgb(files.view, job.view, w, h, pixels, o, line))
                        return output_failed(job, files, files.view, line);
                }
                if (!job.phase.path.empty()) {
                    std::vector<uint8_t> pixels = phase_view(shown, o.threads);
                    if (o.colour_map) colour_levels(pixels, *o.colour_map, o.threads);
                    if (!write_rgb(files.phase, job.phase, w, h, pixels, o, line))
                        return output_failed(job, files, files.phase, line);
                }
            }
            if (!job.npy.empty()) {
                files.npy.cancel = &g_interrupted;
                line.phase("writing " + shown_name(job.npy));
                if (!files.npy.create(job.npy, analysis::npy_file_bytes(w, h, spectrum.planes())) ||
                    !analysis::write_spectrum_npy(files.npy, spectrum, analysis::SpectrumLayout::standard, o.threads,
                                                  [&line](double f) { line.update(f); }))
                    return output_failed(job, files, files.npy, line);
            }
            if (!job.tiff.empty() || !job.profile.empty()) centred_power(spectrum, power, o.threads);
        }
        if (!job.profile.empty()) {
            line.phase("writing " + shown_name(job.profile));
            const RadialProfile profile = radial_profile(power.spectrum);
            const std::string csv = radial_profile_csv(profile);
            const std::string svg = radial_profile_svg(profile, name);
            for (auto [file, path, text] : {std::tuple{&files.csv, job.profile, &csv},
                                            std::tuple{&files.svg, profile_plot_path(job.profile), &svg}}) {
                file->cancel = &g_interrupted;
                if (!file->create(path, text->size()) || !file->write(text->data(), text->size()))
                    return output_failed(job, files, *file, line);
            }
        }
        if (!job.filtered.path.empty()) {
            line.phase("filtering");
            const std::vector<double> band =
                o.band ? analysis::bandpass_mask(*o.band, w, h, o.threads) : std::vector<double>();
            const std::span<const double> values = o.band ? std::span<const double>(band) : mask->values;
            if (!analysis::filter_planes(in.planes, values, o.threads, &g_interrupted,
                                         [&line](double f) { line.update(f); }))
                interrupted(job, files, line);
            const std::vector<uint16_t> levels = analysis::levels_of(in.planes, in.max_level, o.threads);
            const size_t planes = in.planes.planes;
            analysis::Doubles().swap(in.planes.data);
            bool good;
            if (in.max_level > 255) {
                // 16-bit samples stay 16-bit: a PNG (the usage check refused a BMP).
                files.filtered.cancel = &g_interrupted;
                line.phase("writing " + shown_name(job.filtered.path));
                good = files.filtered.create(job.filtered.path) &&
                       write_png16(files.filtered, int(w), int(h), int(planes), levels.data(), o.threads,
                                   [&line](double f) { line.update(f); });
            } else {
                std::vector<uint8_t> rgb(w * h * 3);
                for (size_t i = 0; i < w * h; ++i)
                    for (size_t c = 0; c < 3; ++c) rgb[3 * i + c] = uint8_t(levels[i * planes + (planes == 3 ? c : 0)]);
                good = write_rgb(files.filtered, job.filtered, w, h, rgb, o, line);
            }
            if (!good) return output_failed(job, files, files.filtered, line);
        }
        if (!job.tiff.empty()) {
            files.tiff.cancel = &g_interrupted;
            line.phase("writing " + shown_name(job.tiff));
            if (!write_float_tiff(files.tiff, job.tiff, power.spectrum, [&line](double f) { line.update(f); }))
                return output_failed(job, files, files.tiff, line);
        }
        if (const int status = commit_files(job, files, line)) return status;
        line.finish();
        say_done(job, batch, w, h, start);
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
    const bool to_stdout = std::find(o.outputs.begin(), o.outputs.end(), "-") != o.outputs.end();
    if ((to_stdout || o.sample_path == "-") && stdout_is_terminal)
        return usage_error("standard output is a terminal: '-' writes a picture only to a pipe or a file");
    switch (o.action) {
    case Options::Action::help:
        say(false, help_text());
        return 0;
    case Options::Action::version:
        say(false, version_text());
        return 0;
    case Options::Action::sample:
        return write_sample(o.sample_path);
    case Options::Action::run:
        break;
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

    // The mask is read once, before any input, and checked against each.
    Mask mask;
    if (!o.mask.empty()) {
        const SampleCheck check = [&](const SampleShape& shape, int*) {
            return memory_refusal_for(shape.width, shape.height,
                                      shape.decoding_bytes + analysis::mask_bytes(shape.width, shape.height));
        };
        InputSamples m = open_samples(o.mask, Fit::none, false, check, &g_interrupted, nullptr, o.threads);
        if (m.cancelled) {
            std::fprintf(stderr, "kelvane-dft: %s; nothing done\n", interrupted_words());
            return interrupted_status();
        }
        if (m.status != 0) return refuse(o.mask, m.status, m.error);
        if (m.planes.planes != 1) return usage_error("the mask " + o.mask + " is in colour: a mask is a grey picture");
        mask.width = m.planes.width, mask.height = m.planes.height;
        mask.values = std::move(m.planes.data);
        for (double& v : mask.values) v /= double(m.max_level);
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
        const int status = needs_library(jobs[i], o)
                               ? run_library_job(jobs[i], o, o.mask.empty() ? nullptr : &mask, batch, line)
                               : run_engine_job(jobs[i], o, batch, line);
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

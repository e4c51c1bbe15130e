#include "options.h"

#include <algorithm>
#include <cstdlib>

#include "engines.h"
#include "output_files.h"

#ifndef KELVANE_VERSION
#define KELVANE_VERSION "1.0.0.0"
#endif

namespace {

// The engines by name (engines.h); the first is the default.
using EngineChoice = EngineEntry;
constexpr auto& kEngines = kEngineTable;

template <class T>
struct Choice {
    const char* name;
    T value;
};
constexpr Choice<View> kViews[] = {
    {"spec", View::spec}, {"standard", View::standard}, {"both", View::both}, {"phase", View::phase}};
constexpr Choice<Fit> kFits[] = {{"pad", Fit::pad}, {"crop", Fit::crop}, {"none", Fit::none}};
constexpr Choice<bool> kScales[] = {{"plane", false}, {"joint", true}};

template <class T, size_t N>
bool choose(const Choice<T> (&table)[N], const std::string& word, T* out) {
    for (const Choice<T>& c : table) {
        if (word == c.name) {
            *out = c.value;
            return true;
        }
    }
    return false;
}

std::string engine_names(const char* separator) {
    std::string s;
    for (const EngineChoice& e : kEngines) s += (s.empty() ? "" : separator) + std::string(e.name);
    return s;
}

// Whether a window's or map's name is one of the library's; --window takes
// tukey=ALPHA as well as tukey:ALPHA.
std::optional<analysis::Window> window_named(std::string name) {
    if (const size_t eq = name.find('='); eq != std::string::npos) name[eq] = ':';
    return analysis::window_from_name(name);
}

std::string colour_map_names() {
    std::string s;
    for (ColourMap m : kColourMaps) {
        if (!s.empty()) s += '|';
        s += colour_map_name(m);
    }
    return s;
}

}  // namespace

bool Options::writes_spec() const {
    return !filtering() && (view == View::spec || view == View::both) && (outputs.empty() || !picture_output().empty());
}
bool Options::writes_view() const {
    return !filtering() && (view == View::standard || view == View::both) &&
           (outputs.empty() || !picture_output().empty());
}
bool Options::writes_phase() const {
    return !filtering() && view == View::phase && (outputs.empty() || !picture_output().empty());
}
bool Options::writes_filtered() const { return filtering() && (outputs.empty() || !picture_output().empty()); }

std::string Options::picture_output() const {
    for (const std::string& out : outputs)
        if (out == "-" || kind_of(out) == OutputKind::picture) return out;
    return "";
}

std::string help_text() {
    std::string engines;
    for (const EngineChoice& e : kEngines) {
        std::string line = "  --engine " + std::string(e.name);
        line.resize(24, ' ');
        engines += line + e.help + (&e == kEngines ? " (default)" : "") + "\n";
    }
    return "kelvane-dft - the spectrum of pictures, and the work after it, from a terminal\n"
           "\n"
           "Usage: kelvane-dft [OPTION]... INPUT [-o OUTPUT]...\n"
           "       kelvane-dft [OPTION]... INPUT... --out-dir DIR\n"
           "       kelvane-dft --sample PATH\n"
           "       kelvane-dft --help | --version\n"
           "\n"
           "Computes the 2-D discrete Fourier transform of each colour plane of a picture\n"
           "and writes Kelvane's spectrum picture, the usual view, the phase, the complex\n"
           "spectrum, its magnitudes, its radial profile, or the picture filtered in\n"
           "frequency. Inputs: PNG, JPEG or BMP (any depth, RLE too); '-' reads standard\n"
           "input. A grey PNG or JPEG has one plane, other pictures red, green and blue\n"
           "(alpha laid over black); 16-bit PNG samples are kept at full precision in\n"
           "every output but dft.bmp (which takes their high byte). dft.bmp is made of a\n"
           "square 8-bit picture (--fit pad or crop make any other picture square).\n"
           "\n"
           "Everyday commands:\n"
           "  kelvane-dft photo.jpg --view standard          the usual view, view.png\n"
           "  kelvane-dft photo.jpg --view standard --window hann --fit none\n"
           "                                                 windowed, at its own size\n"
           "  kelvane-dft photo.jpg --view phase --colormap twilight   the phase, phase.png\n"
           "  kelvane-dft photo.png --bandpass 2:40 -o band.png        filtered back\n"
           "  kelvane-dft photo.png --filter mask.png -o kept.png      by a painted mask\n"
           "  kelvane-dft photo.png --profile profile.csv    radial profile (and .svg)\n"
           "  kelvane-dft photo.png --fit none -o X.npy -o X.tif   spectrum for numpy\n"
           "\n"
           "Outputs for further work follow numpy: X = np.fft.fft2(picture, axes=(0, 1)),\n"
           "X(u,v) = sum over y, x of P(y,x) exp(-2 pi i (u y / H + v x / W)), rows from\n"
           "the top, any W x H; centred layouts are np.fft.fftshift's (zero frequency at\n"
           "row H/2, column W/2, halves rounded down).\n"
           "\n"
           "Options:\n"
           "  -o OUTPUT             an output of one input, its kind by its extension; may\n"
           "                        be given for several kinds:\n"
           "                        .bmp (24-bit) or .png: the picture of --view, or the\n"
           "                        filtered picture (default dft.bmp, view.png,\n"
           "                        phase.png or filtered.png)\n"
           "                        .npy: the complex spectrum X, complex128 of shape\n"
           "                        (H, W, 3), or (H, W) for a grey picture, in fft2's\n"
           "                        order (zero frequency at [0, 0]): np.load reads it\n"
           "                        .tif: fftshift(|X|) as 32-bit float TIFF, one page a\n"
           "                        colour plane (ImageJ: a stack)\n"
           "                        .csv: the radial profile (as --profile)\n"
           "  -o -                  the picture to standard output, which must not be a\n"
           "                        terminal: the spectrum as BMP, the others as PNG;\n"
           "                        the result line goes to stderr then\n"
           "  --out-dir DIR         for one or more inputs: writes DIR/NAME.dft.bmp,\n"
           "                        DIR/NAME.view.png, DIR/NAME.phase.png or\n"
           "                        DIR/NAME.filtered.png as asked, NAME the input's name\n"
           "                        without its folder and extension (stdin for '-')\n"
           "  --also LIST           with --out-dir, outputs beside the pictures, a comma\n"
           "                        list of npy (NAME.spectrum.npy), tif\n"
           "                        (NAME.magnitude.tif), profile (NAME.profile.csv and\n"
           "                        NAME.profile.svg)\n"
           "  --view spec           Kelvane's spectrum picture, dft.bmp (default)\n"
           "  --view standard       the usual view instead (see below)\n"
           "  --view both           both: dft.bmp and view.png\n"
           "  --view phase          the phase: arg X of the centred spectrum, -pi..pi, as\n"
           "                        the level round(255 (arg X + pi) / (2 pi)) (ties to\n"
           "                        even; 0 and 255 both pi)\n"
           "  --scale plane         the usual view: each colour by its own largest value\n"
           "                        (default)\n"
           "  --scale joint         the usual view: the three colours by one scale\n"
           "  --grey                the usual view or phase of the luminance, in grey\n"
           "  --colormap MAP        the usual view or phase of the luminance through a\n"
           "                        colour map, matplotlib's of the name sampled at 256:\n"
           "                        " +
           colour_map_names() +
           "\n"
           "                        (twilight is cyclic, for phase)\n"
           "  --window NAME         a window laid over the picture before the transform,\n"
           "                        for every output but dft.bmp (default none):\n"
           "                        separable, w_H(y) w_W(x), each the symmetric window\n"
           "                        of its side n (scipy.signal.windows, sym=True), with\n"
           "                        t = 2 pi k / (n - 1) - pi, k = 0 .. n - 1:\n"
           "                        hann      0.5 + 0.5 cos t\n"
           "                        hamming   0.54 + 0.46 cos t\n"
           "                        blackman  0.42 + 0.5 cos t + 0.08 cos 2t\n"
           "                        tukey[=ALPHA]  1 in the middle, hann's halves over\n"
           "                        ALPHA (n - 1) / 2 samples at each end (ALPHA 0..1,\n"
           "                        default 0.5)\n"
           "                        none      1\n"
           "  --fit pad             a picture that is not square, or of odd side, centred\n"
           "                        on black in a square of the next even side of its\n"
           "                        longer edge (default, but with a filter)\n"
           "  --fit crop            the largest centred square of even side instead\n"
           "  --fit none            the picture at its own W x H, odd sides too (every\n"
           "                        output but dft.bmp; the default with a filter)\n"
           "  --filter MASK         writes the picture filtered by MASK, a grey picture of\n"
           "                        the usual view's size and layout (white keeps, black\n"
           "                        removes, grey scales by level / 255, or / 65535 at 16\n"
           "                        bits): real(ifft2(ifftshift(M * fftshift(fft2(x))))),\n"
           "                        no window, rounded (ties to even) and clipped to the\n"
           "                        input's range (a 16-bit PNG for a 16-bit input)\n"
           "  --bandpass SMALL:LARGE  the same with the mask that keeps structures of\n"
           "                        SMALL to LARGE pixels (0 <= SMALL < LARGE): with f =\n"
           "                        sqrt((u/H)^2 + (v/W)^2) cycles per pixel,\n"
           "                        M = (1 - exp(-(2 LARGE f)^2)) exp(-(2 SMALL f)^2),\n"
           "                        M(0) = 1 (the mean stays)\n"
           "  --profile NAME.csv    the radial profile: the mean |X|^2 at each whole\n"
           "                        radius r = round(sqrt(((y - H/2) M/H)^2 +\n"
           "                        ((x - W/2) M/W)^2)), M = max(W, H), of the centred\n"
           "                        spectrum, r / M cycles per pixel; lines of radius,\n"
           "                        frequency, red, green, blue (or power); NAME.svg\n"
           "                        beside it plots log10 of it\n" +
           engines +

           "  --threads N           threads of the engine (default: every core)\n"
           "  --sample PATH         writes Kelvane's 512 x 512 sample picture to PATH\n"
           "  --help                shows this text\n"
           "  --version             shows the version and the default engine\n"
           "  --                    ends the options: every argument after it is an input\n"
           "Each option's value may also be given as --name=value (and -oOUTPUT).\n"
           "\n"
           "The usual view: for each colour plane P of the N x N picture (rows from the\n"
           "top), X = the unnormalised 2-D DFT, X(u,v) = sum over y, x of\n"
           "P(y,x) exp(-2 pi i (u y + v x) / N), with 2 pi taken as 6.283185307178: the\n"
           "same |X| that dft.bmp comes from. L = log(1 + |X|). Pixel (x, y) of the view\n"
           "shows L at u = (y + N/2) mod N, v = (x + N/2) mod N, so the zero frequency is\n"
           "at (N/2, N/2); each plane is scaled to 0..255 as round(255 L / max L), red,\n"
           "green and blue in their own channels. With --grey, P = 0.299 R + 0.587 G +\n"
           "0.114 B (ITU-R BT.601).\n"
           "With --window, --fit none or a 16-bit input the usual view is the same\n"
           "formula on |X| of the windowed W x H picture at its own precision, X numpy's\n"
           "fft2 above (2 pi in full), centred as fftshift centres it.\n"
           "\n"
           "dft.bmp: the magnitudes |X| / N (truncated) of the rows as stored (bottom\n"
           "first), rearranged by Kelvane's fixed scheme, red from red, green from the\n"
           "blue spectrum and blue from the green one, each sample 2 m modulo 256.\n"
           "\n"
           "Output: one line per input on stdout (size, time, outputs); what was done to\n"
           "make a picture square on stderr. Several inputs: each in turn on every core;\n"
           "a failure is reported and the next input goes on. Each output is written\n"
           "beside its target under a new temporary name and renamed over it once whole,\n"
           "so the target is never seen in part; a replaced file keeps its mode and owner\n"
           "(other hard links of it keep the old bytes). An output that would replace one\n"
           "of the inputs (whatever its spelling: a link, ./NAME), or whose folder takes\n"
           "no new file, is refused before its input is read. SIGINT, SIGTERM or SIGHUP\n"
           "(on Windows also closing the console) stop the run, leaving the outputs of\n"
           "the input in hand as they were.\n"
           "\n"
           "Exit status:\n"
           "  0    done\n"
           "  64   wrong usage\n"
           "  65   an input cannot be read or is refused\n"
           "  71   not enough memory: the run needs more than the machine has, or than\n"
           "       the process may use (ulimit -v or -d, a cgroup's or a Windows job's\n"
           "       memory limit); refused before the picture's pixels are read\n"
           "  73   an output file cannot be written\n"
           "  74   standard output cannot be written (a picture or a result line)\n"
           "  129  stopped by SIGHUP, 130 by SIGINT (Ctrl-C), 143 by SIGTERM: 128 + the\n"
           "       signal, the outputs in hand left as they were\n"
           "With several inputs, the highest status of all.\n"
           "\n"
           "Environment:\n"
           "  KELVANE_MACHINE_MEMORY  bytes: the memory the check takes the machine to\n"
           "                          have, where that is less than it has (a machine\n"
           "                          shared with other work)\n";
}

std::string version_text() {
    return std::string("kelvane-dft ") + KELVANE_VERSION + "\n" + "engine: " + kEngines[0].name + "\n";
}

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
    o->engine = kEngines[0].engine;
    o->engine_name = kEngines[0].name;
    bool scale_given = false, view_given = false, fit_given = false;
    auto fail = [error](std::string what) {
        *error = std::move(what);
        return false;
    };
    bool only_inputs = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (only_inputs || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            if (arg == "-" && std::count(o->inputs.begin(), o->inputs.end(), "-") > 0)
                return fail("standard input ('-') can be read only once");
            o->inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_inputs = true;
            continue;
        }
        // "--name=value" is "--name value", and "-oFILE" is "-o FILE".
        std::string name = arg, attached;
        bool has_attached = false;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            attached = arg.substr(eq + 1);
            has_attached = true;
        } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2) {
            name = "-o";
            attached = arg.substr(2);
            has_attached = true;
        }
        // The value of an option that takes one; null when it is missing.
        auto value = [&]() -> const char* {
            if (has_attached) return attached.c_str();
            return i + 1 < argc ? argv[++i] : nullptr;
        };
        const bool is_flag =
            name == "--help" || name == "-h" || name == "--version" || name == "--grey" || name == "--gray";
        if (is_flag && has_attached) return fail("option '" + name + "' takes no value");
        if (name == "--help" || name == "-h") {
            o->action = Options::Action::help;
            return true;
        } else if (name == "--version") {
            o->action = Options::Action::version;
            return true;
        } else if (name == "--sample") {
            const char* v = value();
            if (!v || !*v) return fail("--sample needs a path");
            o->action = Options::Action::sample;
            o->sample_path = v;
            if (o->sample_path != "-" && format_of(o->sample_path) == PictureFormat::none)
                return fail("the output name must end in .bmp or .png");
            return true;
        } else if (name == "-o" || name == "--profile") {
            const char* v = value();
            if (!v || !*v) return fail(name + " needs a path");
            if (name == "--profile" && kind_of(v) != OutputKind::profile)
                return fail("--profile names a .csv file (its plot goes beside it in .svg)");
            o->outputs.push_back(v);
        } else if (name == "--also") {
            const char* v = value();
            std::string list = v ? v : "";
            for (size_t at = 0; v && at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                const std::string kind = list.substr(at, comma - at);
                if (kind == "npy")
                    o->also_npy = true;
                else if (kind == "tif")
                    o->also_tiff = true;
                else if (kind == "profile")
                    o->also_profile = true;
                else
                    return fail("--also takes a comma list of npy, tif and profile");
                at = comma + 1;
            }
            if (!v) return fail("--also takes a comma list of npy, tif and profile");
        } else if (name == "--window") {
            const char* v = value();
            const std::optional<analysis::Window> w = v ? window_named(v) : std::nullopt;
            if (!w) return fail("--window takes hann, hamming, blackman, tukey, tukey=ALPHA (0 to 1) or none");
            o->window = *w;
        } else if (name == "--colormap") {
            const char* v = value();
            const std::optional<ColourMap> m = v ? colour_map_named(v) : std::nullopt;
            if (!m) return fail("--colormap takes " + colour_map_names());
            o->colour_map = *m;
        } else if (name == "--filter") {
            const char* v = value();
            if (!v || !*v) return fail("--filter needs a mask picture");
            o->mask = v;
        } else if (name == "--bandpass") {
            const char* v = value();
            o->band = v ? analysis::band_from_text(v) : std::nullopt;
            if (!o->band) return fail("--bandpass takes SMALL:LARGE, two numbers of pixels with 0 <= SMALL < LARGE");
        } else if (name == "--out-dir") {
            const char* v = value();
            if (!v || !*v) return fail("--out-dir needs a folder");
            o->out_dir = v;
        } else if (name == "--view") {
            const char* v = value();
            if (!v || !choose(kViews, v, &o->view)) return fail("--view takes spec, standard, both or phase");
            view_given = true;
        } else if (name == "--scale") {
            const char* v = value();
            if (!v || !choose(kScales, v, &o->joint)) return fail("--scale takes plane or joint");
            scale_given = true;
        } else if (name == "--fit") {
            const char* v = value();
            if (!v || !choose(kFits, v, &o->fit)) return fail("--fit takes pad, crop or none");
            fit_given = true;
        } else if (name == "--grey" || name == "--gray") {
            o->grey = true;
        } else if (name == "--engine") {
            const char* v = value();
            bool known = false;
            for (const EngineChoice& e : kEngines) {
                if (v && std::string(v) == e.name) {
                    o->engine = e.engine;
                    o->engine_name = e.name;
                    known = true;
                }
            }
            if (!known) return fail("--engine takes " + engine_names(" or "));
        } else if (name == "--threads") {
            const char* v = value();
            char* end = nullptr;
            const long t = v ? std::strtol(v, &end, 10) : 0;
            if (!v || !end || *end || t < 1 || t > 1024) return fail("--threads takes a number from 1 to 1024");
            o->threads = unsigned(t);
        } else {
            return fail("unknown option '" + name + "'");
        }
    }
    if (o->inputs.empty()) return fail("no input picture");
    if (o->inputs.size() > 1 && !o->outputs.empty())
        return fail("-o names the outputs of one input; use --out-dir DIR");
    if (o->inputs.size() > 1 && o->out_dir.empty()) return fail("several inputs need --out-dir DIR");
    if (!o->outputs.empty() && !o->out_dir.empty()) return fail("-o and --out-dir do not go together");
    if ((o->also_npy || o->also_tiff || o->also_profile) && o->out_dir.empty())
        return fail("--also names the outputs of --out-dir DIR; for one input, give each as -o NAME");
    bool picture = false, to_stdout = false;
    int of_kind[5] = {};
    for (const std::string& out : o->outputs) {
        if (out != "-" && kind_of(out) != OutputKind::picture && ++of_kind[int(kind_of(out))] > 1)
            return fail("one output of each kind: " + out + " is the second");
        if (out != "-" && kind_of(out) == OutputKind::none)
            return fail("an output name must end in .bmp, .png, .npy, .tif, .tiff or .csv: " + out);
        const bool is_picture = out == "-" || kind_of(out) == OutputKind::picture;
        if (is_picture && picture) return fail("-o names one picture; use --out-dir DIR for several");
        if (out == "-" && to_stdout) return fail("-o - can be given once");
        picture |= is_picture;
        to_stdout |= out == "-";
    }
    if (o->filtering()) {
        if (!o->mask.empty() && o->band) return fail("--filter and --bandpass do not go together");
        if (view_given) return fail("--filter and --bandpass write the filtered picture: --view does not go with them");
        if (o->window.kind != analysis::WindowKind::none)
            return fail("--filter and --bandpass take the picture as it is: --window does not go with them");
        if (o->grey || scale_given || o->colour_map)
            return fail("--grey, --scale and --colormap shape the views, which --filter and --bandpass do not write");
        if (!fit_given) o->fit = Fit::none;
    }
    if (picture && o->view == View::both && !o->filtering())
        return fail("--view both writes two files: use --out-dir DIR instead of -o");
    if (o->writes_spec() && o->window.kind != analysis::WindowKind::none)
        return fail(
            "--window shapes every output but dft.bmp (--view spec), whose bytes are the picture's own "
            "spectrum: use --view standard or --view phase");
    if (o->writes_spec() && o->fit == Fit::none)
        return fail(
            "--fit none makes every output but dft.bmp (--view spec), which takes a square: use "
            "--fit pad or crop, or --view standard or --view phase");
    if (!o->filtering() && (o->view == View::spec || (o->view == View::phase && scale_given)) &&
        (o->grey || scale_given || o->colour_map))
        return fail(o->view == View::spec
                        ? "--grey, --scale and --colormap shape the usual view and phase: add --view standard, both "
                          "or phase"
                        : "--scale shapes the usual view: add --view standard or both");
    return true;
}

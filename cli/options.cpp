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
constexpr Choice<View> kViews[] = {{"spec", View::spec}, {"standard", View::standard}, {"both", View::both}};
constexpr Choice<Fit> kFits[] = {{"pad", Fit::pad}, {"crop", Fit::crop}};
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

}  // namespace

std::string help_text() {
    std::string engines;
    for (const EngineChoice& e : kEngines) {
        std::string line = "  --engine " + std::string(e.name);
        line.resize(24, ' ');
        engines += line + e.help + (&e == kEngines ? " (default)" : "") + "\n";
    }
    return "kelvane-dft - the magnitude spectrum of pictures, from a terminal\n"
           "\n"
           "Usage: kelvane-dft [OPTION]... INPUT [-o OUTPUT]\n"
           "       kelvane-dft [OPTION]... INPUT... --out-dir DIR\n"
           "       kelvane-dft --sample PATH\n"
           "       kelvane-dft --help | --version\n"
           "\n"
           "Computes the 2-D discrete Fourier transform of each colour plane of a picture\n"
           "and writes its magnitude spectrum as a picture. Inputs: PNG, JPEG or BMP (not\n"
           "RLE); '-' reads standard input. A 24-bit BMP must be square, of even side;\n"
           "other pictures are turned into 8-bit RGB (grey replicated, alpha laid over\n"
           "black) and made square (--fit).\n"
           "\n"
           "Options:\n"
           "  -o OUTPUT             the output file of one input; .bmp (24-bit) or .png\n"
           "                        (default dft.bmp, or view.png for --view standard)\n"
           "  -o -                  the picture to standard output, which must not be a\n"
           "                        terminal: the spectrum as BMP, the usual view as PNG;\n"
           "                        the result line goes to stderr then\n"
           "  --out-dir DIR         for one or more inputs: writes DIR/NAME.dft.bmp and\n"
           "                        DIR/NAME.view.png, NAME the input's name without its\n"
           "                        folder and extension (stdin for '-')\n"
           "  --view spec           Kelvane's spectrum picture, dft.bmp (default)\n"
           "  --view standard       the usual view instead (see below)\n"
           "  --view both           both: dft.bmp and view.png\n"
           "  --scale plane         the usual view: each colour by its own largest value\n"
           "                        (default)\n"
           "  --scale joint         the usual view: the three colours by one scale\n"
           "  --grey                the usual view of the luminance, in grey\n"
           "  --fit pad             a picture that is not square, or of odd side, centred\n"
           "                        on black in a square of the next even side of its\n"
           "                        longer edge (default)\n"
           "  --fit crop            the largest centred square of even side instead\n" +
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
           "With several inputs, the highest status of all.\n";
}

std::string version_text() {
    return std::string("kelvane-dft ") + KELVANE_VERSION + "\n" + "engine: " + kEngines[0].name + "\n";
}

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
    o->engine = kEngines[0].engine;
    o->engine_name = kEngines[0].name;
    bool scale_given = false;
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
        const bool is_flag = name == "--help" || name == "-h" || name == "--version" || name == "--grey" ||
                             name == "--gray";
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
        } else if (name == "-o") {
            const char* v = value();
            if (!v || !*v) return fail("-o needs a path");
            o->output = v;
        } else if (name == "--out-dir") {
            const char* v = value();
            if (!v || !*v) return fail("--out-dir needs a folder");
            o->out_dir = v;
        } else if (name == "--view") {
            const char* v = value();
            if (!v || !choose(kViews, v, &o->view)) return fail("--view takes spec, standard or both");
        } else if (name == "--scale") {
            const char* v = value();
            if (!v || !choose(kScales, v, &o->joint)) return fail("--scale takes plane or joint");
            scale_given = true;
        } else if (name == "--fit") {
            const char* v = value();
            if (!v || !choose(kFits, v, &o->fit)) return fail("--fit takes pad or crop");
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
    if (o->inputs.size() > 1 && !o->output.empty()) return fail("-o names the output of one input; use --out-dir DIR");
    if (o->inputs.size() > 1 && o->out_dir.empty()) return fail("several inputs need --out-dir DIR");
    if (!o->output.empty() && !o->out_dir.empty()) return fail("-o and --out-dir do not go together");
    if (!o->output.empty() && o->view == View::both)
        return fail("--view both writes two files: use --out-dir DIR instead of -o");
    if (!o->output.empty() && o->output != "-" && format_of(o->output) == PictureFormat::none)
        return fail("the output name must end in .bmp or .png");
    if (o->view == View::spec && (o->grey || scale_given))
        return fail("--grey and --scale shape the usual view: add --view standard or --view both");
    return true;
}

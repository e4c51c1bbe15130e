// kelvane-dft's command line: the options, their parsing, and the texts of
// --help and --version (kept here only, so that the manual page made from
// them says the same).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "colormap.h"
#include "dft.h"
#include "picture_input.h"
#include "spectral_filter.h"
#include "window_functions.h"

enum class View { spec, standard, both, phase };

struct Options {
    enum class Action { run, help, version, sample } action = Action::run;
    std::vector<std::string> inputs;
    // -o, each output's kind by its extension (output_files.h); at most one
    // picture. Empty: the default names of the pictures.
    std::vector<std::string> outputs;
    std::string out_dir;  // --out-dir; empty: none
    // --also with --out-dir: the outputs beside the pictures.
    bool also_npy = false, also_tiff = false, also_profile = false;
    View view = View::spec;
    bool joint = false;
    bool grey = false;
    Fit fit = Fit::pad;
    analysis::Window window;              // none unless --window
    std::optional<ColourMap> colour_map;  // --colormap
    std::string mask;                     // --filter MASK; empty: none
    std::optional<analysis::Band> band;   // --bandpass
    bool filtering() const { return !mask.empty() || band.has_value(); }
    // Which pictures the run writes (beside its other outputs).
    bool writes_spec() const;
    bool writes_view() const;
    bool writes_phase() const;
    bool writes_filtered() const;
    // The -o that names the picture, or "" (then the default names, unless
    // -o names only other outputs).
    std::string picture_output() const;
    DftEngine engine;
    const char* engine_name;
    unsigned threads = 0;
    std::string sample_path;
};

// Parses the arguments; on a usage error returns false with the problem in
// *error (one line, no newline).
bool parse_options(int argc, char** argv, Options* options, std::string* error);

std::string help_text();
std::string version_text();

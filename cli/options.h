// kelvane-dft's command line: the options, their parsing, and the texts of
// --help and --version (kept here only, so that the manual page made from
// them says the same).
#pragma once

#include <string>
#include <vector>

#include "dft.h"
#include "picture_input.h"

enum class View { spec, standard, both };

struct Options {
    enum class Action { run, help, version, sample } action = Action::run;
    std::vector<std::string> inputs;
    std::string output;   // -o; empty: the default name of the view
    std::string out_dir;  // --out-dir; empty: none
    View view = View::spec;
    bool joint = false;
    bool grey = false;
    Fit fit = Fit::pad;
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

// kelvane-dft's exit statuses, the BSD sysexits values, in one place: the
// command line, the input stage and its decoders all return them.
#pragma once

constexpr int kExitUsage = 64;     // wrong usage: one line on stderr names the problem
constexpr int kExitInput = 65;     // the input cannot be read or is refused
constexpr int kExitSoftware = 70;  // a fault of the program itself
constexpr int kExitMemory = 71;    // the picture needs more memory than the process may use
constexpr int kExitOutput = 73;    // an output file cannot be written
constexpr int kExitStdout = 74;    // standard output cannot be written

// libFuzzer target: kelvane-dft's input stage (its own header reading, the
// decoder, the fit) on arbitrary bytes must refuse or give a square picture,
// never touch memory outside its buffers.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "picture_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char tmpl[] = "/tmp/kelvane-fuzz-picture-XXXXXX";
        return std::string(mkdtemp(tmpl)) + "/in";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Sides above 1024 cost time, not coverage: the memory check is given
    // that budget through the views' share.
    for (Fit fit : {Fit::pad, Fit::crop}) {
        InputPicture in = open_picture(path, fit, [](uint64_t side) {
            return side > 1024 ? uint64_t(1) << 62 : uint64_t(0);
        });
        if (in.own_reader) break;  // a 24-bit BMP goes to the engine's reader, fuzzed on its own
        if (in.status == 0 && (in.picture->width != in.side || in.side % 2 != 0)) __builtin_trap();
    }
    return 0;
}

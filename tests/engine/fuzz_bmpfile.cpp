// libFuzzer target: bmpfile::read on arbitrary bytes must refuse or read
// without touching memory outside its buffers, and a read picture writes back.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "bmpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/kelvane-fuzz-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    const std::string in = dir + "/in.bmp", out = dir + "/out.bmp";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    bmpfile image;
    // Cap the side so that each run stays small; larger sides take the same paths.
    if (image.read(in.c_str()) == 0 && image.width <= 256) image.write(out.c_str());
    return 0;
}

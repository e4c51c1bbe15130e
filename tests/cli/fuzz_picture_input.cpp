// libFuzzer target: kelvane-dft's input stage (its stream, the format
// table, each decoder's header and pixels, the EXIF orientation, the fit)
// on arbitrary bytes must refuse or give a square picture, never touch
// memory outside its buffers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "picture_input.h"

namespace {

// The input goes to a file that has no name: made and unlinked at once, and
// opened again through /proc, so that nothing is left behind however the
// fuzzer ends (fork mode kills its jobs at the end of a campaign).
int g_fd = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/kelvane-fuzz-picture-XXXXXX";
    g_fd = mkstemp(name);
    if (g_fd >= 0) unlink(name);
    // Pictures that need more than a gigabyte cost time, not coverage: the
    // memory check refuses them as on a small machine.
    setenv("KELVANE_MACHINE_MEMORY", "1000000000", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_fd < 0 || ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != ssize_t(size)) return 0;
    static const std::string path = "/proc/self/fd/" + std::to_string(g_fd);
    // Sides above 1024 cost time, not coverage: the memory check is given
    // that budget through the views' share.
    for (Fit fit : {Fit::pad, Fit::crop}) {
        InputPicture in =
            open_picture(path, fit, [](uint64_t side) { return side > 1024 ? uint64_t(1) << 62 : uint64_t(0); });
        if (in.own_reader) break;  // a 24-bit BMP goes to the engine's reader, fuzzed on its own
        if (in.status == 0 && (in.picture->width != in.side || in.side % 2 != 0)) __builtin_trap();
    }
    return 0;
}

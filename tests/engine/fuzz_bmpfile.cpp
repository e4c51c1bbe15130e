// libFuzzer target: bmpfile::read on arbitrary bytes must refuse or read
// without touching memory outside its buffers, and a read picture packs back.
// The bytes are read from memory, through a memfd, so a run costs microseconds.
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "bmpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("kelvane-fuzz-bmp", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    bmpfile image;
    if (image.read(path.c_str()) == 0) {
        image.pack_rows(0, image.height);
        image.make_header();
    }
    return 0;
}

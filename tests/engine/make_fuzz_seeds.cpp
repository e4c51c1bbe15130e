// Writes the fuzzer's starting corpus: valid pictures of several shapes.
#include <cstdio>
#include <string>

#include "bmp_encode.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
        return 64;
    }
    const std::string dir = argv[1];
    int i = 0;
    for (int side : {2, 4, 6, 10}) {
        Picture p = make_picture(side, side);
        for (size_t k = 0; k < p.pixels.size(); ++k) p.pixels[k] = {uint8_t(k * 7), uint8_t(k * 13), uint8_t(k)};
        save_file(dir + "/seed" + std::to_string(i++) + ".bmp", encode_bmp24(p));
        save_file(dir + "/seed" + std::to_string(i++) + ".bmp", encode_bmp24(p, true));
        save_file(dir + "/seed" + std::to_string(i++) + ".bmp", encode_bmp24(p, false, 84));
    }
    return 0;
}

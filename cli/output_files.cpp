#include "output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <stb_image_write.h>

#include "bmp_encode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool ends_with_nocase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Written beside the target and renamed over it, as the engine's own writer
// does: a reader sees the old file or the whole new one.
std::string save_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return std::string("Cannot create file: ") + std::strerror(errno);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
#ifdef _WIN32
    if (ok && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        err = EACCES;
    }
#else
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
#endif
    if (ok) return "";
    std::remove(temp.c_str());
    return std::string("Cannot write file: ") + std::strerror(err ? err : EIO);
}

}  // namespace

PictureFormat format_of(const std::string& path) {
    if (ends_with_nocase(path, ".png")) return PictureFormat::png;
    // A name without an extension has always been a BMP.
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext.empty() || ends_with_nocase(ext, ".bmp")) return PictureFormat::bmp;
    return PictureFormat::none;
}

std::string write_picture(const std::string& path, int width, int height, const uint8_t* rgb) {
    std::vector<uint8_t> bytes;
    if (format_of(path) == PictureFormat::png) {
        // A grey picture (a --grey view) goes as one channel: the same
        // pixels in a third of the bytes, which matters for a spectrum's
        // noise floor, which hardly compresses.
        const size_t pixels = size_t(width) * size_t(height);
        bool grey = true;
        for (size_t i = 0; grey && i < pixels; ++i) grey = rgb[3 * i] == rgb[3 * i + 1] && rgb[3 * i] == rgb[3 * i + 2];
        std::vector<uint8_t> luma;
        if (grey) {
            luma.resize(pixels);
            for (size_t i = 0; i < pixels; ++i) luma[i] = rgb[3 * i];
        }
        const int comp = grey ? 1 : 3;
        if (!stbi_write_png_to_func(append, &bytes, width, height, comp, grey ? luma.data() : rgb, width * comp))
            return "Cannot encode the PNG";
    } else {
        Picture p = make_picture(width, height);
        for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        bytes = encode_bmp24(p);
    }
    return save_whole(path, bytes);
}

// Shared helpers of the engine tests: scratch folders, files, pictures and an
// independent computation of the expected output picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bmp_encode.h"

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

std::vector<uint8_t> read_bytes(const std::string& path);
bool file_exists(const std::string& path);

Picture noise_picture(int side, uint32_t seed);

// A 24-bit BMP header for side x side followed by only `held` bytes of pixel
// data (0x55 each).
std::vector<uint8_t> declared_square(int32_t side, size_t held);

// The expected output file for a picture, computed straight from the
// definition on flat arrays, with the centring in closed form.
std::vector<uint8_t> expected_output(const Picture& picture);

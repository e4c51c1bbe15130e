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

// A machine of `bytes` of memory (0: this machine's own) for the memory
// checks, while the object lives: the KELVANE_MACHINE_MEMORY setting that
// users have too. Set it while no other thread of the test runs.
class MachineMemory {
public:
    explicit MachineMemory(uint64_t bytes = 0) { set(bytes); }
    ~MachineMemory() { set(0); }
    MachineMemory(const MachineMemory&) = delete;
    MachineMemory& operator=(const MachineMemory&) = delete;
    static void set(uint64_t bytes);
};

// The expected output file for a picture, computed straight from the
// definition on flat arrays, with the centring in closed form.
std::vector<uint8_t> expected_output(const Picture& picture);

#include "test_support.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "correctly_rounded_trig.h"
#include "dft.h"

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("kelvane-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

Picture noise_picture(int side, uint32_t seed) {
    Picture p = make_picture(side, side);
    std::mt19937 rng(seed);
    for (Rgb& c : p.pixels) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    return p;
}

std::vector<uint8_t> declared_square(int32_t side, size_t held) {
    std::vector<uint8_t> in = encode_bmp24(make_picture(2, 2));
    for (size_t at : {18, 22})
        for (int i = 0; i < 4; ++i) in[at + size_t(i)] = uint8_t(uint32_t(side) >> (8 * i));
    in.resize(54 + held, 0x55);
    return in;
}

namespace {

// Magnitude image of one plane, indexed [u * n + v]; plane[j * n + c] is
// sample c of stored row j (stored rows run bottom-up).
std::vector<int> magnitudes(const std::vector<int>& plane, int n) {
    const auto un = uint32_t(n);
    std::vector<double> sr(size_t(n) * n), si(size_t(n) * n);
    for (uint32_t c = 0; c < un; ++c) {
        for (uint32_t k = 0; k < un; ++k) {
            double re = 0.0, im = 0.0;
            for (uint32_t j = 0; j < un; ++j) {
                const double a = ((double(j) * kAngleFactor) * double(k)) / double(n);
                double s, co;
                trig::sin_cos(a, s, co);
                re = re + co * double(plane[j * un + c]);
                im = im + (-s) * double(plane[j * un + c]);
            }
            sr[k * un + c] = re;
            si[k * un + c] = im;
        }
    }
    std::vector<int> m(size_t(n) * n);
    for (uint32_t u = 0; u < un; ++u) {
        for (uint32_t v = 0; v < un; ++v) {
            double re = 0.0, im = 0.0;
            for (uint32_t t = 0; t < un; ++t) {
                const double a = ((double(t) * kAngleFactor) * double(v)) / double(n);
                double s, c;
                trig::sin_cos(a, s, c);
                const double xr = sr[u * un + t], xi = si[u * un + t];
                re = re + (c * xr + s * xi);
                im = im + (c * xi - s * xr);
            }
            m[u * un + v] = int(uint64_t(std::sqrt(re * re + im * im)) / uint64_t(n));
        }
    }
    return m;
}

// The rearrangement in closed form, element by element.
std::vector<int> centred(const std::vector<int>& m, int n) {
    const int h = n / 2;
    auto M = [&](int r, int c) { return m[size_t(r) * n + c]; };
    std::vector<int> out(m.size());
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            int v;
            if (r < h && c < h)
                v = M(h - c, h - r);
            else if (r < h)
                v = M(c - h, r + h);
            else if (c < h)
                v = M(c + h, r - h);
            else if (r == h)
                v = M(h, n - c);
            else if (c == h)
                v = M(n - r, h);
            else
                v = M(c - h, r - h);
            out[size_t(r) * n + c] = v;
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> expected_output(const Picture& picture) {
    const int n = picture.width;
    std::vector<int> planes[3];
    for (auto& p : planes) p.resize(size_t(n) * n);
    for (int j = 0; j < n; ++j) {  // stored row j
        const int y = n - 1 - j;   // picture row shown there
        for (int c = 0; c < n; ++c) {
            const Rgb& px = picture.at(c, y);
            planes[0][size_t(j) * n + c] = px.r;
            planes[1][size_t(j) * n + c] = px.g;
            planes[2][size_t(j) * n + c] = px.b;
        }
    }
    const std::vector<int> mr = centred(magnitudes(planes[0], n), n);
    const std::vector<int> mg = centred(magnitudes(planes[1], n), n);
    const std::vector<int> mb = centred(magnitudes(planes[2], n), n);
    // Red from red; green from the blue spectrum, blue from the green one.
    Picture out = make_picture(n, n);
    for (int j = 0; j < n; ++j) {
        for (int c = 0; c < n; ++c) {
            const size_t i = size_t(j) * n + c;
            out.at(c, n - 1 - j) = {uint8_t((2 * mr[i]) % 256), uint8_t((2 * mb[i]) % 256), uint8_t((2 * mg[i]) % 256)};
        }
    }
    return encode_bmp24(out);
}

void MachineMemory::set(uint64_t bytes) {
#ifdef _WIN32
    _putenv_s("KELVANE_MACHINE_MEMORY", bytes ? std::to_string(bytes).c_str() : "");
#else
    if (bytes)
        setenv("KELVANE_MACHINE_MEMORY", std::to_string(bytes).c_str(), 1);
    else
        unsetenv("KELVANE_MACHINE_MEMORY");
#endif
}

// libFuzzer target: the display path on arbitrary bytes. LoadDibFile reads
// them (from memory, through a memfd) on the headless backend, and the
// window paints the bitmap it returns through the real BitBlt conversion.
// Neither may touch memory outside its buffers, whatever the file says.
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "dib_loader.h"
#include "headless.h"
#include "platform.h"
#include "win32.h"

namespace {

HWND g_window = nullptr;
HBITMAP g_shown = nullptr;
int g_fd = -1;
std::u16string g_path;

LRESULT CALLBACK paint_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (g_shown) {
        BITMAP bm;
        GetObjectW(g_shown, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(hdc);
        HGDIOBJ old = SelectObject(mem, g_shown);
        BitBlt(hdc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    EndPaint(hwnd, &ps);
    return 0;
}

template <class T>
int64_t field(const uint8_t* data, size_t size, size_t at) {
    T v{};
    if (at + sizeof v <= size) std::memcpy(&v, data + at, sizeof v);
    return int64_t(v);
}

// Bytes of the section that the header declares, roughly. Sections beyond
// 16 MiB take the same paths as smaller ones, but allocating and freeing them
// under the address sanitizer costs milliseconds a run.
double declared_section_bytes(const uint8_t* data, size_t size) {
    const bool core = field<uint32_t>(data, size, 14) == 12;
    const int64_t w = core ? field<uint16_t>(data, size, 18) : field<int32_t>(data, size, 18);
    const int64_t h = core ? field<uint16_t>(data, size, 20) : field<int32_t>(data, size, 22);
    const int64_t bpp = core ? field<uint16_t>(data, size, 24) : field<uint16_t>(data, size, 28);
    return double(w < 0 ? -w : w) * double(h < 0 ? -h : h) * double(bpp) / 8;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (!kelvane_platform_init(argc, *argv, KelvaneBackend::Headless)) return 1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = paint_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = TEXT("KelvaneFuzz");
    RegisterClassW(&wc);
    g_window = CreateWindowExW(0, TEXT("KelvaneFuzz"), TEXT("fuzz"), WS_OVERLAPPEDWINDOW, 0, 0, 120, 120, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(g_window, SW_SHOWDEFAULT);
    g_fd = memfd_create("kelvane-fuzz-dib", MFD_CLOEXEC);
    if (!g_window || g_fd < 0) return 1;
    const std::string path = "/proc/self/fd/" + std::to_string(g_fd);
    g_path.assign(path.begin(), path.end());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (declared_section_bytes(data, size) > double(16 << 20)) return 0;
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != ssize_t(size)) return 0;
    HBITMAP b = LoadDibFile(g_path.c_str());
    if (!b) return 0;
    g_shown = b;
    InvalidateRect(g_window, nullptr, TRUE);
    (void)kelvane::headless::client_pixels(g_window);  // paints first
    g_shown = nullptr;
    DeleteObject(b);
    return 0;
}

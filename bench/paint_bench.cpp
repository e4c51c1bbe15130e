// kelvane-paint-bench: the cost of one paint of a 550 x 550 client area
// showing a DIB section 1:1, for sections of several sizes. A paint converts
// only what lands in the client area, so the figures should not grow with
// the section. Runs on the layer's headless backend (no display).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "headless.h"
#include "platform.h"
#include "win32.h"

namespace {

constexpr int kClient = 550;
constexpr int kPaints = 40;

HBITMAP g_shown;

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    BITMAP bm;
    GetObjectW(g_shown, sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, g_shown);
    BitBlt(hdc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
    return 0;
}

// A 24-bit bottom-up section of side n; `filled_rows` rows from the bottom
// hold a pattern, the rest stay as created.
HBITMAP make_section(int n, int filled_rows) {
    BITMAPINFOHEADER h{sizeof h, n, n, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!b) return nullptr;
    const size_t stride = (size_t(n) * 3 + 3) / 4 * 4;
    auto* p = static_cast<uint8_t*>(bits);
    for (int r = 0; r < filled_rows; ++r)
        for (size_t i = 0; i < stride; ++i) p[size_t(r) * stride + i] = uint8_t(i * 7 + size_t(r) * 3);
    return b;
}

// Median milliseconds of one whole-client paint.
double paint_ms(HWND hwnd) {
    std::vector<double> ms;
    for (int i = 0; i < kPaints; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main() {
    if (!kelvane::headless::start_headless()) return 1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = TEXT("PaintBench");
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, TEXT("PaintBench"), TEXT("PaintBench"), WS_POPUP, 0, 0, kClient, kClient, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);

    struct Case {
        const char* name;
        int side;
        int filled_rows;
    };
    const Case cases[] = {
        {"550 x 550, every row written", 550, 550},
        {"16384 x 16384, every row written", 16384, 16384},
        {"26754 x 26754, 50 rows written", 26754, 50},
    };
    std::printf("one paint of a %d x %d client area, median of %d\n", kClient, kClient, kPaints);
    int status = 0;
    for (const Case& c : cases) {
        g_shown = make_section(c.side, c.filled_rows);
        if (!g_shown) {
            std::printf("  %-34s  no section (not enough memory)\n", c.name);
            status = 1;
            continue;
        }
        std::printf("  %-34s  %7.3f ms\n", c.name, paint_ms(hwnd));
        DeleteObject(g_shown);
    }
    DestroyWindow(hwnd);
    kelvane_platform_shutdown();
    return status;
}

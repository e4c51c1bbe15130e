#include "dib_loader.h"

#include <algorithm>
#include <cstdlib>

HBITMAP LoadDibFile(LPCWSTR path) {
    HANDLE hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return nullptr;

    BITMAPFILEHEADER bmpfheader;
    DWORD dwBytesRead = 0;
    if (!ReadFile(hFile, &bmpfheader, sizeof(BITMAPFILEHEADER), &dwBytesRead, nullptr) ||
        dwBytesRead != sizeof(BITMAPFILEHEADER) || bmpfheader.bfType != 0x4D42) {
        CloseHandle(hFile);
        return nullptr;
    }

    // Wraps around for bfOffBits below 14. The block grows only as the file
    // delivers it, doubling, so that a header that claims gigabytes costs no
    // more than the file holds.
    const DWORD infoSize = bmpfheader.bfOffBits - DWORD(sizeof(BITMAPFILEHEADER));
    BITMAPINFO* pbmi = nullptr;
    for (DWORD held = 0; held < infoSize;) {
        const DWORD step = std::min<DWORD>(infoSize - held, std::max<DWORD>(held, 4096));
        void* grown = std::realloc(pbmi, size_t(held) + step);
        if (!grown || !ReadFile(hFile, static_cast<char*>(grown) + held, step, &dwBytesRead, nullptr) ||
            dwBytesRead != step) {
            std::free(grown ? grown : pbmi);
            CloseHandle(hFile);
            return nullptr;
        }
        pbmi = static_cast<BITMAPINFO*>(grown);
        held += step;
    }

    // The platform reads the whole header and colour table from the block:
    // refuse a block too short to hold them rather than let it read past it.
    const DWORD headerSize = infoSize >= sizeof(DWORD) ? pbmi->bmiHeader.biSize : 0;
    bool fits = headerSize >= sizeof(BITMAPINFOHEADER) && headerSize <= infoSize;
    if (fits) {
        const BITMAPINFOHEADER& h = pbmi->bmiHeader;
        unsigned long long tableBytes = 0;
        if (h.biCompression == BI_BITFIELDS && headerSize == sizeof(BITMAPINFOHEADER)) tableBytes = 12;
        if (h.biBitCount <= 8) {
            // More colours than the depth holds: only those it can use are read.
            const unsigned long long most = 1ull << h.biBitCount;
            const unsigned long long entries = h.biClrUsed && h.biClrUsed < most ? h.biClrUsed : most;
            tableBytes = entries * sizeof(RGBQUAD);
        } else if (h.biClrUsed) {
            tableBytes += (unsigned long long)h.biClrUsed * sizeof(RGBQUAD);
        }
        fits = headerSize + tableBytes <= infoSize;
    }
    void* pBits = nullptr;
    HBITMAP hBitmap = fits ? CreateDIBSection(nullptr, pbmi, DIB_RGB_COLORS, &pBits, nullptr, 0) : nullptr;
    if (!hBitmap) {
        std::free(pbmi);
        CloseHandle(hFile);
        return nullptr;
    }

    // Never more than the section holds; a short read keeps the bitmap.
    const BITMAPINFOHEADER& h = pbmi->bmiHeader;
    const long long rows = h.biHeight < 0 ? -(long long)h.biHeight : h.biHeight;
    const unsigned long long capacity =
        ((unsigned long long)h.biWidth * h.biBitCount + 31) / 32 * 4 * (unsigned long long)rows;
    DWORD toRead = bmpfheader.bfSize - bmpfheader.bfOffBits;
    if (toRead > capacity) toRead = DWORD(capacity);
    ReadFile(hFile, pBits, toRead, &dwBytesRead, nullptr);

    std::free(pbmi);
    CloseHandle(hFile);
    return hBitmap;
}

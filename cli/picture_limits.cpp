#include "picture_limits.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

uint64_t physical_memory_bytes() {
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
#endif
}

bool transform_fits_memory(uint64_t n, uint64_t other_bytes, std::string* refusal) {
    // The engine's peak is below 80 n^2 bytes (spectra, magnitudes, tables
    // and the threads' scratch); 110 n^2 leaves room for the allocator and
    // for what the rest of the system holds. n < 2^31, so n^2 * 110 fits.
    const double need = 110.0 * double(n) * double(n) + double(other_bytes);
    const uint64_t have = physical_memory_bytes();
    if (have == 0 || need <= double(have)) return true;
    char line[160];
    std::snprintf(line, sizeof line, "Not enough memory: an %llu x %llu picture needs %.1f GB, this machine has %.1f GB\n",
                  (unsigned long long)n, (unsigned long long)n, need / 1e9, double(have) / 1e9);
    *refusal = line;
    return false;
}

#include "temp_names.h"

#include <atomic>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// Random bits, mixed with the process and a counter so that names stay apart
// even where the random device is poor.
uint64_t temp_name_part() {
    thread_local std::random_device device;
    static std::atomic<uint64_t> counter{0};
#ifdef _WIN32
    const uint64_t pid = GetCurrentProcessId();
#else
    const uint64_t pid = uint64_t(getpid());
#endif
    return (uint64_t(device()) << 32 | device()) ^ (pid << 40) ^ counter++;
}

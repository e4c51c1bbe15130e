#include "test_hooks.h"

#include <atomic>
#include <random>

#include "temp_names.h"

uint64_t (*next_temp_name)() = nullptr;

uint64_t temp_name_part() {
    if (next_temp_name) return next_temp_name();
    thread_local std::random_device device;
    static std::atomic<uint64_t> counter{0};
    return (uint64_t(device()) << 32 | device()) ^ counter++;
}

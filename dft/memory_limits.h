// What this process may use of memory: the least of the machine's physical
// memory and every limit set on the process (its address space and data
// size, its cgroup's memory; on Windows its job's), and which of them that is.
#pragma once

#include <cstdint>
#include <string>

enum class MemoryBound {
    machine,        // physical memory
    address_space,  // RLIMIT_AS (ulimit -v)
    data_size,      // RLIMIT_DATA (ulimit -d)
    cgroup,         // the cgroup's memory.max (v2) or memory.limit_in_bytes (v1)
    job,            // a Windows job object's memory limit
};

struct MemoryLimit {
    uint64_t bytes = 0;  // 0: not known
    MemoryBound bound = MemoryBound::machine;
};

// The machine's physical memory in bytes (0 when it cannot be told). The
// environment variable KELVANE_MACHINE_MEMORY (bytes) can lower it: a
// machine shared with other work, and the tests, which stand in for a
// smaller machine with it. Read at every call.
uint64_t machine_memory_bytes();

// The memory limit of the cgroup that the process belongs to, the least of
// its own and its ancestors' up to the hierarchy's root (a parent's limit
// binds its children too); 0 when none is set. `membership` is a file in the
// format of /proc/self/cgroup; `root` is where the hierarchies are mounted,
// cgroup v2 at the root itself and v1's memory controller in root/memory.
uint64_t cgroup_memory_limit(const std::string& root = "/sys/fs/cgroup",
                             const std::string& membership = "/proc/self/cgroup");

// The least of the machine's memory and the process's limits; a limit is
// named only where it is below the machine's memory.
MemoryLimit process_memory_limit();

// How the refusal names the bound: "this machine has 8.0 GB", "this process
// may use 8.0 GB (its address-space limit)".
std::string memory_limit_text(MemoryLimit limit);

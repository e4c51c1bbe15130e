#include "memory_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

uint64_t physical_memory() {
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
#endif
}

// The least of two limits, 0 standing for none.
uint64_t least(uint64_t a, uint64_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// Each line of a file of the system's, without its line end; a line longer
// than any that these files hold is passed over. (C streams: iostreams
// take a failed allocation of theirs for the file's end, unseen.)
template <class Take>
void each_line(const std::string& path, Take take) {
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    if (!file) return;
    FILE* const f = file.get();
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        const size_t n = std::strlen(line);
        if (n == 0 || line[n - 1] != '\n') {
            if (!std::feof(f)) {  // cut: skip to the end of this line
                int c;
                while ((c = std::fgetc(f)) != EOF && c != '\n') {}
                continue;
            }
        } else {
            line[n - 1] = 0;
        }
        if (!take(std::string(line))) break;
    }
}

std::string first_line(const std::string& path) {
    std::string first;
    each_line(path, [&](std::string line) {
        first = std::move(line);
        return false;
    });
    return first;
}

// A limit as its file states it: a count of bytes, or "max" (v2) or a count
// near 2^63 (v1's page-rounded "no limit") for none; 0 for none.
uint64_t limit_of(const std::string& text) {
    if (text.empty() || text == "max") return 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != 0 || v >= (uint64_t(1) << 62)) return 0;
    return v;
}

// The least limit in `file` of the folder `hierarchy` + `path` and of each
// of its ancestors up to `hierarchy` itself. Folders that are not there (a
// container sees its own cgroup as the hierarchy's root) are passed over.
uint64_t least_up_the_tree(const std::string& hierarchy, const std::string& path, const char* file) {
    std::vector<std::string> folders{hierarchy};
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        // A cgroup outside the namespace's root: only the root is ours to read.
        if (part == "..") {
            folders.resize(1);
            break;
        }
        if (!part.empty() && part != ".") folders.push_back(folders.back() + "/" + part);
    }
    uint64_t found = 0;
    for (const std::string& folder : folders) found = least(found, limit_of(first_line(folder + "/" + file)));
    return found;
}

#ifndef _WIN32
uint64_t rlimit_bytes(int resource) {
    rlimit r{};
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0;
    return uint64_t(r.rlim_cur);
}
#endif

#ifdef _WIN32
// The job object's limit on this process's or the whole job's committed
// memory, where one is set.
uint64_t job_memory_limit() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr)) return 0;
    uint64_t found = 0;
    if (info.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
        found = least(found, uint64_t(info.ProcessMemoryLimit));
    if (info.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY)
        found = least(found, uint64_t(info.JobMemoryLimit));
    return found;
}
#endif

}  // namespace

uint64_t machine_memory_bytes() {
    uint64_t have = physical_memory();
    if (const char* env = std::getenv("KELVANE_MACHINE_MEMORY")) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(env, &end, 10);
        if (end != env && *end == 0 && v > 0 && (have == 0 || v < have)) have = v;
    }
    return have;
}

uint64_t cgroup_memory_limit(const std::string& root, const std::string& membership) {
    // Lines of "id:controllers:path": "0::/path" for v2, "4:memory:/path"
    // (or "memory" among others, comma-separated) for v1.
    uint64_t found = 0;
    each_line(membership, [&](const std::string& line) {
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) return true;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (controllers.empty()) {
            found = least(found, least_up_the_tree(root, path, "memory.max"));
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            found = least(found, least_up_the_tree(root + "/memory", path, "memory.limit_in_bytes"));
        }
        return true;
    });
    return found;
}

MemoryLimit process_memory_limit() {
    MemoryLimit limit{machine_memory_bytes(), MemoryBound::machine};
    auto take = [&](uint64_t bytes, MemoryBound bound) {
        if (bytes != 0 && (limit.bytes == 0 || bytes < limit.bytes)) limit = {bytes, bound};
    };
#ifdef _WIN32
    take(job_memory_limit(), MemoryBound::job);
#else
    take(rlimit_bytes(RLIMIT_AS), MemoryBound::address_space);
    take(rlimit_bytes(RLIMIT_DATA), MemoryBound::data_size);
    take(cgroup_memory_limit(), MemoryBound::cgroup);
#endif
    return limit;
}

std::string memory_limit_text(MemoryLimit limit) {
    // Rounded down to tenths: a need rounded up never reads as fitting.
    const double gb = std::floor(double(limit.bytes) / 1e8) / 10;
    static const char* const names[] = {"", "its address-space limit", "its data-size limit",
                                        "its cgroup's memory limit", "its job's memory limit"};
    char text[96];
    if (limit.bound == MemoryBound::machine)
        std::snprintf(text, sizeof text, "this machine has %.1f GB", gb);
    else
        std::snprintf(text, sizeof text, "this process may use %.1f GB (%s)", gb, names[int(limit.bound)]);
    return text;
}

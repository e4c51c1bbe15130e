#include "safe_file.h"
#include "temp_names.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The bytes of [from, to) on their way to the disk, without waiting for
// them, so that the disk works while the rest is written and the caller
// frees its memory: commit()'s flush of a 48 MiB file waited 80 ms after the
// last write, 58 ms with its parts started so. The flush stays what makes
// the file safe; this only starts it early.
void start_writeback(int fd, uint64_t from, uint64_t to) {
#if defined(__linux__)
    ::sync_file_range(fd, off64_t(from), off64_t(to - from), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)from;
    (void)to;
#endif
}

constexpr size_t kCancelStep = size_t(1) << 20;  // how often a cancel is looked for
// How much written data the disk is asked to start on at a time, while the
// rest is still being written (a multiple of kCancelStep).
constexpr size_t kWritebackStep = size_t(4) << 20;

// The temporary files open in the process (a list through the SafeFile
// objects), under a lock that needs no construction and no destruction, so
// that the exit handler and a job thread still running at exit can both use
// it.
std::mutex g_mutex;
SafeFile* g_open = nullptr;
bool g_closing = false;  // the process is ending: no new temporary file

// "<path>.<hex>.tmp", its last part cut (at a character's start) where the
// target's own name is near the longest a name can be.
std::string temp_name(const std::string& path, uint64_t random) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", (unsigned long long)random);
    const size_t slash = path.find_last_of("/\\");
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    constexpr size_t kNameMax = 255;
    size_t end = path.size();
    if (end - base + std::strlen(suffix) > kNameMax) {
        end = base + (kNameMax - std::strlen(suffix));
        while (end > base && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
    }
    return path.substr(0, end) + suffix;
}

bool remove_name(const std::string& name) {
#ifdef _WIN32
    // The file was opened sharing its deletion: this works while another
    // thread still has it open, and the name goes when the handle does.
    return DeleteFileA(name.c_str()) != 0;
#else
    return ::unlink(name.c_str()) == 0;
#endif
}

// The file's bytes on the disk itself, so that after a power cut the renamed
// name holds them and not an empty file.
bool flush_to_disk(FILE* f) {
#ifdef _WIN32
    if (FlushFileBuffers(HANDLE(_get_osfhandle(_fileno(f))))) return true;
    errno = EIO;
    return false;
#else
    return ::fsync(fileno(f)) == 0;
#endif
}

#ifndef _WIN32
// The rename itself on the disk. Some file systems cannot flush a folder;
// the new file is in place either way, so a failure here fails nothing.
void flush_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A replaced file keeps its owner, group and mode, where we may give them
// (only root gives a file away; a set-ID bit goes with an owner or group that
// could not be kept). Done while the file is still empty.
void keep_attributes(const struct stat& st, int fd) {
    mode_t mode = st.st_mode & 07777;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        mode &= ~mode_t(S_ISUID);
        if (::fchown(fd, uid_t(-1), st.st_gid) != 0) mode &= ~mode_t(S_ISGID);
    }
    ::fchmod(fd, mode);
}
#else
// MoveFileEx fails while another process has the target open (a reader, or
// another writer looking at it), and Wine's fails now and then when two
// renames meet: such a failure passes within moments, a read-only target or
// a missing folder does not.
bool rename_may_pass(DWORD error, const std::string& target) {
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) return false;
    const DWORD attributes = GetFileAttributesA(target.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ||
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}
#endif

void register_exit_handler() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(remove_open_temporary_files); });
}

}  // namespace

void remove_open_temporary_files() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_closing = true;
    for (SafeFile* f = g_open; f; f = f->next_) remove_name(f->temp_);
    g_open = nullptr;
}

void SafeFile::link() {
    prev_ = nullptr;
    next_ = g_open;
    if (g_open) g_open->prev_ = this;
    g_open = this;
}

void SafeFile::unlink_node() {
    if (prev_)
        prev_->next_ = next_;
    else if (g_open == this)
        g_open = next_;
    if (next_) next_->prev_ = prev_;
    prev_ = next_ = nullptr;
}

// The file itself, created exclusively and listed under the lock, so that an
// exit handler running meanwhile either sees it or makes it fail. Null with
// errno set.
FILE* SafeFile::open_exclusive(std::string name, int mode) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_closing) {
        errno = ECANCELED;
        return nullptr;
    }
#ifdef _WIN32
    (void)mode;  // a new file takes the folder's permissions
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        errno = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? EEXIST
                : e == ERROR_ACCESS_DENIED                          ? EACCES
                : e == ERROR_PATH_NOT_FOUND                         ? ENOENT
                : e == ERROR_FILENAME_EXCED_RANGE                   ? ENAMETOOLONG
                : e == ERROR_DISK_FULL                              ? ENOSPC
                                                                    : EIO;
        return nullptr;
    }
    const int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileA(name.c_str());
        errno = EMFILE;
        return nullptr;
    }
    FILE* f = _fdopen(fd, "wb");
    if (!f) _close(fd);
#else
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) ::close(fd);
#endif
    if (!f) {
        const int e = errno;
        remove_name(name);
        errno = e;
        return nullptr;
    }
    temp_ = std::move(name);  // no allocation once the file exists
    link();
    return f;
}

SafeFile::~SafeFile() { discard(); }

bool SafeFile::fail(const char* what, int err) {
    if (!failed_) {
        failed_ = true;
        error_ = std::string(what) + std::strerror(err ? err : EIO);
    }
    return false;
}

bool SafeFile::check_cancel() {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
        cancelled_ = failed_ = true;
        if (error_.empty()) error_ = "cancelled";
    }
    return !cancelled_;
}

bool SafeFile::create(const std::string& path, uint64_t expected) {
    discard();
    path_ = path;
    failed_ = cancelled_ = false;
    error_.clear();
    since_check_ = 0;
    written_ = started_ = 0;
    if (path == "-") {
        to_stdout_ = true;
        held_.clear();
        return true;
    }
    to_stdout_ = false;
    register_exit_handler();
    // Taken before the file is made, so that its failure leaves nothing behind.
    if (!buffer_) {
        buffer_size_ = buffer_bytes(expected);
        buffer_.reset(new char[buffer_size_]);
    }
#ifndef _WIN32
    // A file to replace: the temporary file is its owner's alone until it
    // takes the target's owner and mode.
    struct stat target;
    const bool replacing = ::lstat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    const int mode = replacing ? 0600 : 0666;
#else
    const int mode = 0;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        file_ = open_exclusive(temp_name(path, temp_name_part()), mode);
        if (file_) {
#ifndef _WIN32
            if (replacing) keep_attributes(target, fileno(file_));
#endif
            // Our own buffer: given none, the C library may keep to a page
            // whatever size is asked (a system call every 4 KiB).
            std::setvbuf(file_, buffer_.get(), _IOFBF, buffer_size_);
            return true;
        }
        if (errno != EEXIST) return fail("Cannot create file: ", errno);
    }
    return fail("Cannot create file: ", EEXIST);
}

bool SafeFile::write(const void* data, size_t size) {
    if (failed_) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const size_t n = std::min(size, kCancelStep - since_check_);
        if (to_stdout_) {
            held_.insert(held_.end(), p, p + n);
        } else if (std::fwrite(p, 1, n, file_) != n) {
            return fail("Cannot write file: ", errno);
        }
        p += n;
        size -= n;
        since_check_ += n;
        if (since_check_ == kCancelStep) {
            since_check_ = 0;
            if (!check_cancel()) return false;
            if (!to_stdout_ && (written_ += kCancelStep) - started_ >= kWritebackStep) {
                // The stream's buffer handed over first: a failure here is the write's.
                if (std::fflush(file_) != 0) return fail("Cannot write file: ", errno);
                start_writeback(fileno(file_), started_, written_);
                started_ = written_;
            }
        }
    }
    return true;
}

bool SafeFile::begin_stretch(uint64_t size) {
    if (failed_ || !check_cancel()) return false;
    stretch_error_ = 0;
    stretch_size_ = size;
    if (to_stdout_) {
        stretch_start_ = held_.size();
        held_.resize(held_.size() + size);  // std::bad_alloc as write() would
        return true;
    }
    if (std::fflush(file_) != 0) return fail("Cannot write file: ", errno);
#ifdef _WIN32
    const int64_t at = _ftelli64(file_);
#else
    const off_t at = ::ftello(file_);
#endif
    if (at < 0) return fail("Cannot write file: ", errno);
    stretch_start_ = uint64_t(at);
    return true;
}

void SafeFile::write_in_stretch(uint64_t offset, const void* data, size_t size) {
    if (stretch_error_.load(std::memory_order_relaxed) != 0) return;
    if (offset > stretch_size_ || size > stretch_size_ - offset) {
        stretch_error_ = EINVAL;
        return;
    }
    if (to_stdout_) {
        std::memcpy(held_.data() + stretch_start_ + offset, data, size);
        return;
    }
    const char* p = static_cast<const char*>(data);
    uint64_t at = stretch_start_ + offset;
#ifdef _WIN32
    std::lock_guard<std::mutex> lock(stretch_mutex_);
    const int fd = _fileno(file_);
    if (_lseeki64(fd, int64_t(at), SEEK_SET) < 0) {
        stretch_error_ = errno ? errno : EIO;
        return;
    }
    while (size > 0) {
        const int n = _write(fd, p, unsigned(std::min<size_t>(size, size_t(1) << 30)));
        if (n <= 0) {
            stretch_error_ = errno ? errno : EIO;
            return;
        }
        p += n, size -= size_t(n);
    }
#else
    const int fd = fileno(file_);
    const uint64_t first = at;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int expected = 0;
            stretch_error_.compare_exchange_strong(expected, n < 0 ? errno : EIO);
            return;
        }
        p += n, at += uint64_t(n), size -= size_t(n);
    }
    start_writeback(fd, first, at);
#endif
}

bool SafeFile::end_stretch() {
    if (failed_) return false;
    if (const int err = stretch_error_.load()) return fail(to_stdout_ ? "Cannot write: " : "Cannot write file: ", err);
    if (!check_cancel()) return false;
    if (to_stdout_) return true;
#ifdef _WIN32
    const bool placed = _fseeki64(file_, int64_t(stretch_start_ + stretch_size_), SEEK_SET) == 0;
#else
    const bool placed = ::fseeko(file_, off_t(stretch_start_ + stretch_size_), SEEK_SET) == 0;
#endif
    return placed || fail("Cannot write file: ", errno);
}

bool SafeFile::start_flush() {
    if (failed_) return false;
    if (to_stdout_) return true;
    if (std::fflush(file_) != 0) return fail("Cannot write file: ", errno);
    // Past every write so far, whole steps and the part of one.
    start_writeback(fileno(file_), started_, written_ + since_check_);
    return true;
}

void SafeFile::close_file() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool SafeFile::commit() {
    if (failed_ || !check_cancel()) {
        discard();
        return false;
    }
    if (to_stdout_) {
        // Past this point nothing stops the write: a reader of the pipe gets
        // the whole picture.
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        std::fflush(stdout);
        const bool ok = std::fwrite(held_.data(), 1, held_.size(), stdout) == held_.size() && std::fflush(stdout) == 0;
        const int err = errno;
        held_.clear();
        held_.shrink_to_fit();
        return ok || fail("Cannot write: ", err);
    }
#ifndef _WIN32
    // Named before the rename: past it, nothing may fail for want of memory.
    const size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
#endif
    errno = 0;
    bool ok = std::fflush(file_) == 0 && flush_to_disk(file_);
    int err = errno;
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    file_ = nullptr;
    if (ok) ok = rename_over_target(&err);
    if (!ok) {
        if (!cancelled_) fail("Cannot write file: ", err);
        discard();
        return false;
    }
#ifndef _WIN32
    flush_folder(folder);
#endif
    return true;
}

// Under the lock, so that the exit handler either sees the temporary file or
// stops the rename, and not after a cancel.
bool SafeFile::rename_over_target(int* err) {
#ifdef _WIN32
    // A rename that another process holds up (it has the target open) is
    // tried again for a while, the lock let go in between.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, 50)) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_closing || !check_cancel()) {
                *err = ECANCELED;
                return false;
            }
            if (MoveFileExA(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                unlink_node();
                temp_.clear();
                return true;
            }
            const DWORD e = GetLastError();
            *err = e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION ? EACCES : EIO;
            if (!rename_may_pass(e, path_) || std::chrono::steady_clock::now() >= give_up) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
#else
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_closing || !check_cancel()) {
        *err = ECANCELED;
        return false;
    }
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        *err = errno;
        return false;
    }
    unlink_node();
    temp_.clear();
    return true;
#endif
}

void SafeFile::discard() {
    held_.clear();
    close_file();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (temp_.empty()) return;
    if (!g_closing) {
        remove_name(temp_);
        unlink_node();
    } else {
        prev_ = next_ = nullptr;  // the exit handler removed the name and emptied the list
    }
    temp_.clear();
}

FileId file_id(const std::string& path) {
    FileId id;
#ifdef _WIN32
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        id.known = true;
        id.device = info.dwVolumeSerialNumber;
        id.index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
    CloseHandle(h);
#else
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        id.known = true;
        id.device = uint64_t(st.st_dev);
        id.index = uint64_t(st.st_ino);
    }
#endif
    return id;
}

FileId standard_input_id() {
    FileId id;
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(GetStdHandle(STD_INPUT_HANDLE), &info)) {
        id.known = true;
        id.device = info.dwVolumeSerialNumber;
        id.index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
#else
    struct stat st;
    if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
        id.known = true;
        id.device = uint64_t(st.st_dev);
        id.index = uint64_t(st.st_ino);
    }
#endif
    return id;
}

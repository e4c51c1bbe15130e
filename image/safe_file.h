// Output files replaced whole or not at all: every file the programs write
// goes through SafeFile.
//
// The bytes go to a new temporary file beside the target, "<target>.<16 hex
// digits>.tmp", created exclusively (nothing that exists there, a file or a
// link, is ever opened or followed, and two writers of one target never
// share one), and commit() renames it over the target, so that a reader sees
// the old file or the whole new one. The bytes reach the disk before the
// rename and the rename after it, so that a power cut too leaves the old file
// or the whole new one. A replaced file keeps its mode, and its owner and
// group where the process may give them; it is a new file all the same, so
// that other hard links of the old one keep the old bytes. Every way out short of commit() removes
// the temporary file: a failure, a cancel, the object's end, and the process's
// normal end while another thread still writes (the window program ends
// without waiting for its job). Only a kill that no program can catch
// (SIGKILL, a power cut) leaves one behind; the target is whole even then.
//
// The path "-" is standard output: the bytes are held until commit(), then
// written there in one go, so that a cancel leaves it untouched too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#ifdef _WIN32
#include <mutex>
#endif
#include <string>
#include <vector>

class SafeFile {
public:
    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // The largest buffer an open file holds, which the memory checks count.
    static constexpr size_t kBufferBytes = size_t(1) << 20;
    // The buffer of a file of `expected` bytes: no more than the file.
    static size_t buffer_bytes(uint64_t expected) {
        return size_t(expected < 4096 ? 4096 : expected < kBufferBytes ? expected : kBufferBytes);
    }

    // When set and it turns true, write() and commit() fail with cancelled()
    // and the target stays as it was. Looked at every MiB of output.
    const std::atomic<bool>* cancel = nullptr;

    // Makes the temporary file for `path`; false with error() when none can
    // be made (a missing or read-only folder, a name too long, ...).
    // `expected`: the bytes to be written, where known, which sizes the buffer.
    bool create(const std::string& path, uint64_t expected = UINT64_MAX);
    // Appends bytes; false with error() (or cancelled()) once anything failed.
    bool write(const void* data, size_t size);
    // A stretch of `size` bytes after what is written so far, laid out by
    // several threads at once: begin_stretch(), then write_in_stretch() for
    // each piece (any thread, any order, each byte once), then
    // end_stretch(), after which write() goes on behind the stretch. Each
    // piece is written to the file at its place, without the buffer, and
    // its way to the disk starts at once, so that the commit's flush has
    // less left to wait for.
    bool begin_stretch(uint64_t size);
    void write_in_stretch(uint64_t offset, const void* data, size_t size);
    bool end_stretch();
    // Hands what is written so far to the system and starts its way to the
    // disk, without waiting: called once the bytes are all written, so that
    // the disk works while the caller frees its memory, before commit().
    // False with error() when the hand-over fails.
    bool start_flush();

    // Puts the file in place of the target; false with error() or
    // cancelled(), the temporary file removed and the target untouched.
    bool commit();
    // Gives the file up: the temporary file removed, the target untouched.
    void discard();

    // For a writer that works between its writes: whether `cancel` is set
    // (then cancelled() from here on).
    bool cancel_requested() { return !check_cancel(); }
    // Fails the file with a reason of the writer's own (one line).
    void fail_with(const std::string& why) {
        if (!failed_) error_ = why;
        failed_ = true;
    }

    bool is_stdout() const { return to_stdout_; }
    bool cancelled() const { return cancelled_; }
    // One line, no newline: "Cannot create file: ...", "Cannot write file: ...",
    // for standard output "Cannot write: ...".
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    friend void remove_open_temporary_files();
    FILE* open_exclusive(std::string name, int mode);
    void link();
    void unlink_node();
    bool fail(const char* what, int err);
    bool check_cancel();
    bool rename_over_target(int* err);
    void close_file();

    std::string path_, temp_;
    FILE* file_ = nullptr;
    bool to_stdout_ = false;
    bool failed_ = false;
    bool cancelled_ = false;
    std::string error_;
    std::vector<uint8_t> held_;  // standard output's bytes until commit()
    std::unique_ptr<char[]> buffer_;
    size_t buffer_size_ = 0;
    size_t since_check_ = 0;
    uint64_t stretch_start_ = 0, stretch_size_ = 0;
    std::atomic<int> stretch_error_{0};  // the first piece's failure (errno)
#ifdef _WIN32
    std::mutex stretch_mutex_;  // one piece at a time: the file has one position
#endif
    // Bytes written in whole steps of the cancel check, and of those the
    // ones whose writing to the disk is started.
    uint64_t written_ = 0, started_ = 0;
    // The process's open temporary files, a list through the objects
    // themselves, so that neither keeping nor removing one allocates.
    SafeFile* prev_ = nullptr;
    SafeFile* next_ = nullptr;
};

// Removes every temporary file still open in the process, and lets no new one
// be made: for the process's end (it is also registered with atexit).
void remove_open_temporary_files();

// A file's identity: the same for two paths naming one file (by links, "./",
// another spelling), whatever the spelling.
struct FileId {
    bool known = false;  // false: the path names nothing that can be examined
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileId& o) const { return known && o.known && device == o.device && index == o.index; }
};
FileId file_id(const std::string& path);  // links followed
FileId standard_input_id();

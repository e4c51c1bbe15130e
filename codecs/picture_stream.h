// The input file as the decoders read it: once, front to back, so that a
// pipe works like a file, and never further than the picture can need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PictureStream {
public:
    PictureStream() = default;
    ~PictureStream();
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;

    // False, with the reason in *why, when the file cannot be opened. The
    // path "-" is standard input.
    bool open(const std::string& path, std::string* why);

    // The first n bytes (fewer at the end of the file), read ahead: read()
    // gives them again.
    const std::vector<uint8_t>& peek(size_t n);

    // Up to n bytes; fewer only at the end of the file, on a read error or at
    // the limit. Then ended(), failed() or over_limit() tells which.
    size_t read(uint8_t* into, size_t n);
    bool skip(uint64_t n);

    // No byte past `total` bytes from the start of the file is read.
    void limit(uint64_t total) { limit_ = total; }
    uint64_t limit() const { return limit_; }
    uint64_t consumed() const { return consumed_; }
    bool ended() const { return ended_; }
    bool failed() const { return error_ != 0; }
    bool over_limit() const { return over_limit_; }
    std::string error_text() const;

    // A regular file (not a pipe or a device) of a known size; -1 otherwise.
    int64_t file_size() const { return size_; }

private:
    FILE* f_ = nullptr;
    bool owned_ = false;          // standard input stays open
    std::vector<uint8_t> ahead_;  // peeked bytes not yet given by read()
    size_t ahead_at_ = 0;
    uint64_t consumed_ = 0;
    uint64_t limit_ = UINT64_MAX;
    int64_t size_ = -1;
    bool ended_ = false, over_limit_ = false;
    int error_ = 0;
};

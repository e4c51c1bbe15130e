/*
 * Hands out a file's bytes in order and counts them against a limit. Peeked bytes wait in a buffer
 * that read() empties before it turns to the file, and skip() is a read whose bytes are dropped.
 * open() must succeed first, since the others use the file handle unchecked. The first read error
 * is kept and ends further reading from the file.
 */
#include "picture_stream.h"
#include "picture_faults.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

PictureStream::~PictureStream() {
    if (f_ && owned_) std::fclose(f_);
}

bool PictureStream::open(const std::string& path, std::string* why) {
    if (path == "-") {
        f_ = stdin;
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);  // no CR LF translation of the picture's bytes
#endif
    } else {
        f_ = std::fopen(path.c_str(), "rb");
        owned_ = f_ != nullptr;
    }
    if (!f_) {
        *why = picture_fault(PictureFault::cannot_open, "", system_reason(errno));
        return false;
    }
    struct stat st;
    // A failed fstat is no refusal: size_ stays -1, as for a pipe.
    if (fstat(fileno(f_), &st) != 0) return true;  // read on as a stream of unknown size
    if ((st.st_mode & S_IFMT) == S_IFREG) size_ = int64_t(st.st_size);
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
        *why = picture_fault(PictureFault::not_a_picture, "", "a folder");
        return false;
    }
    return true;
}

const std::vector<uint8_t>& PictureStream::peek(size_t n) {
    // fread may give less than asked, so this repeats until n bytes are held; only a read of
    // nothing decides between error and end.
    while (ahead_.size() < n && !ended_ && error_ == 0) {
        const size_t have = ahead_.size();
        ahead_.resize(n);
        const size_t got = std::fread(ahead_.data() + have, 1, n - have, f_);
        ahead_.resize(have + got);
        if (got == 0) {
            if (std::ferror(f_))
                error_ = errno ? errno : EIO;
            else
                ended_ = true;
        }
    }
    return ahead_;
}

size_t PictureStream::read(uint8_t* into, size_t n) {
    const bool capped = consumed_ + n > limit_;
    // With a limit of 100 and 90 consumed, a request for 20 becomes 10. If all 10 arrive,
    // over_limit_ is set; if the file ends after 5, ended_ is set instead.
    if (capped) n = consumed_ < limit_ ? size_t(limit_ - consumed_) : 0;
    size_t done = 0;
    if (ahead_at_ < ahead_.size()) {
        done = std::min(n, ahead_.size() - ahead_at_);
        std::memcpy(into, ahead_.data() + ahead_at_, done);
        ahead_at_ += done;
    }
    while (done < n && error_ == 0) {
        const size_t got = std::fread(into + done, 1, n - done, f_);
        done += got;
        if (got == 0) {
            if (std::ferror(f_))
                error_ = errno ? errno : EIO;
            else
                ended_ = true;
            break;
        }
    }
    consumed_ += done;
    // Only a read that reached the limit stopped there: a request past it
    // may find the file ended first.
    if (capped && done == n) over_limit_ = true;
    return done;
}

bool PictureStream::skip(uint64_t n) {
    uint8_t chunk[1 << 14];
    while (n > 0) {
        // Skipping 40000 bytes takes reads of 16384, 16384 and 7232, all counted in consumed_.
        const size_t want = size_t(std::min<uint64_t>(n, sizeof chunk));
        const size_t got = read(chunk, want);
        n -= got;
        if (got < want) return false;
    }
    return true;
}

std::string PictureStream::error_text() const {
    return picture_fault(PictureFault::cannot_read, "", system_reason(error_));
}

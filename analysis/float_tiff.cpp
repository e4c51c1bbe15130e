/*
 * Writes a spectrum's magnitudes as float32 TIFF pages in two passes over one layout. In the
 * first, lay_out drives libtiff with strips of zeros against a LayoutSink in memory, which keeps
 * libtiff's own bytes and notes only the place of the samples. In the second, write_in_order
 * merges both by file offset into the SafeFile and computes each sample as its place comes up. The
 * second pass relies on the checks made after the first. Layout and size estimates share
 * rows_per_strip and big_tiff, so they agree on strips and format.
 */
#include "float_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "safe_file.h"

namespace {

constexpr size_t kStripTarget = 64 * 1024;                                      // bytes of samples a strip, or one row
constexpr uint64_t kClassicLimit = (uint64_t(1) << 32) - (uint64_t(64) << 20);  // room for the tables
const char* const kPageNames[] = {"red", "green", "blue"};

// Strips hold whole rows. At width 1000 a row is 4000 bytes and 65536 / 4000 gives 16 rows; at
// width 20000 the quotient is 0 and the clamp makes it one row; a low picture is a single strip.
uint32_t rows_per_strip(uint32_t width, uint32_t height) {
    const uint64_t row = uint64_t(width) * 4;
    return uint32_t(std::clamp<uint64_t>(kStripTarget / row, 1, height));
}

// Rounded up, as the last strip may be short: 100 rows in strips of 16 make 115 / 16 = 7 strips,
// the last of 4 rows.
uint64_t strips(uint32_t width, uint32_t height) {
    const uint32_t rows = rows_per_strip(width, height);
    return (uint64_t(height) + rows - 1) / rows;
}

uint64_t sample_bytes(uint32_t width, uint32_t height, size_t planes) { return uint64_t(width) * height * 4 * planes; }

// Tests the samples alone against 4 GiB less 64 MiB. One plane of 32000 x 32000 is 4,096,000,000
// bytes and stays classic; three such planes need BigTIFF.
bool big_tiff(uint32_t width, uint32_t height, size_t planes) {
    return sample_bytes(width, height, planes) > kClassicLimit;
}

// What libtiff writes in the first pass: its own bytes kept, as disjoint
// stretches of the file, and where the samples go (their bytes dropped).
class LayoutSink {
public:
    // One unbroken run of sample bytes in the file. page_offset counts bytes from the page's first
    // sample, from which write_in_order finds the row and column to start at.
    struct Samples {
        uint64_t file_offset, length;
        uint32_t page;
        uint64_t page_offset;
    };

    // Set between TIFFWriteEncodedStrip calls: what libtiff writes now are
    // samples of `page`.
    void samples_of(int page) { page_ = page; }

    tmsize_t write(const void* data, tmsize_t size) {
        if (size < 0) return -1;
        const uint64_t n = uint64_t(size);
        if (page_ >= 0) {
            // A strip that follows the last one of its page directly extends that stretch: 64000
            // bytes at offset 8 and 64000 more at 64008 become one stretch of 128000. Anything
            // written in between starts a new one.
            if (!samples_.empty() && samples_.back().page == uint32_t(page_) &&
                samples_.back().file_offset + samples_.back().length == position_)
                samples_.back().length += n;
            else
                samples_.push_back({position_, n, uint32_t(page_), written_[page_]});
            // Raised only after the push above, which needs the count before this write as its
            // page_offset.
            written_[page_] += n;
        } else {
            overlay(position_, static_cast<const uint8_t*>(data), n);
        }
        // Dropped samples move the position as well, so that libtiff sees the offsets of the real
        // file and records them in its strip tables.
        position_ += n;
        end_ = std::max(end_, position_);
        return size;
    }

    // libtiff reads back only its own bytes (when it links directories).
    tmsize_t read(void* data, tmsize_t size) {
        if (size < 0) return -1;
        // Cut short at the end of what was written, down to 0 bytes from there on.
        const uint64_t n = std::min<uint64_t>(uint64_t(size), end_ > position_ ? end_ - position_ : 0);
        auto* out = static_cast<uint8_t*>(data);
        // Whatever lies in no kept stretch, dropped samples included, reads as zero.
        std::memset(out, 0, n);
        for (const auto& [start, bytes] : own_) {
            const uint64_t a = std::max(start, position_), b = std::min(start + bytes.size(), position_ + n);
            if (a < b) std::memcpy(out + (a - position_), bytes.data() + (a - start), b - a);
        }
        position_ += n;
        return tmsize_t(n);
    }

    toff_t seek(toff_t offset, int whence) {
        // The sum is taken modulo 2^64, so a negative offset handed over as unsigned still steps
        // back. Seeking past the end leaves end_ alone; only a write moves it.
        const uint64_t base = whence == SEEK_CUR ? position_ : whence == SEEK_END ? end_ : 0;
        position_ = base + offset;
        return position_;
    }
    toff_t size() const { return end_; }

    const std::map<uint64_t, std::vector<uint8_t>>& own_bytes() const { return own_; }
    const std::vector<Samples>& samples() const { return samples_; }
    uint64_t samples_written(int page) const { return written_[page]; }
    uint64_t end() const { return end_; }

private:
    // Puts bytes over [at, at + n), merging every stretch they touch.
    void overlay(uint64_t at, const uint8_t* data, uint64_t n) {
        if (n == 0) return;
        uint64_t start = at, stop = at + n;
        auto first = own_.upper_bound(at);
        // The stretch before may cover `at` or end exactly there; both count as touching. With [0,
        // 8) kept, 10 bytes at 8 give the single stretch [0, 18).
        if (first != own_.begin() && std::prev(first)->first + std::prev(first)->second.size() >= at) --first;
        auto last = first;
        // Stretches are disjoint and sorted by start, so those that touch the new bytes are
        // neighbours and the loop can stop at the first that begins beyond them.
        while (last != own_.end() && last->first <= stop) {
            start = std::min(start, last->first);
            stop = std::max(stop, last->first + last->second.size());
            ++last;
        }
        std::vector<uint8_t> merged(stop - start, 0);
        for (auto it = first; it != last; ++it)
            std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
        // Copied after the old stretches, so that the new bytes win where libtiff patches
        // something it wrote before, such as a link between directories.
        std::memcpy(merged.data() + (at - start), data, n);
        own_.erase(first, last);
        own_.emplace(start, std::move(merged));
    }

    uint64_t position_ = 0, end_ = 0;
    // -1 means that libtiff is writing its own bytes, which are kept; 0 and up is the page whose
    // samples are being dropped.
    int page_ = -1;
    uint64_t written_[3] = {0, 0, 0};
    std::map<uint64_t, std::vector<uint8_t>> own_;
    std::vector<Samples> samples_;
};

LayoutSink& sink(thandle_t h) { return *static_cast<LayoutSink*>(h); }
tmsize_t read_proc(thandle_t h, void* data, tmsize_t size) { return sink(h).read(data, size); }
tmsize_t write_proc(thandle_t h, void* data, tmsize_t size) { return sink(h).write(data, size); }
toff_t seek_proc(thandle_t h, toff_t offset, int whence) { return sink(h).seek(offset, whence); }
// Nothing to close: the sink belongs to lay_out's caller, who reads it after TIFFClose.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return sink(h).size(); }
// 0 refuses the mapping, which leaves libtiff with read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// libtiff's first error becomes ours; its warnings are not for the user.
int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* text = static_cast<std::string*>(user);
    // Later errors are ignored once there is a text. A message longer than 511 characters is cut,
    // and line breaks become spaces to keep it to one line.
    if (text->empty()) {
        char line[512];
        std::vsnprintf(line, sizeof line, format, args);
        *text = line;
        std::replace(text->begin(), text->end(), '\n', ' ');
    }
    // Nonzero tells libtiff that the message is dealt with, so its global handler does not print
    // it too.
    return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first pass: the whole file through libtiff, its samples dropped.
bool lay_out(const CentredSpectrum& spectrum, LayoutSink& layout, std::string& why) {
    const uint32_t w = spectrum.width, h = spectrum.height;
    const size_t planes = spectrum.planes.size();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return why = "out of memory", false;
    // `why` is held by address and must outlive the TIFF handle, as errors can arrive up to
    // TIFFClose.
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &why);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, nullptr);
    // Little-endian, no memory mapping; BigTIFF only where it must be.
    TIFF* tif = TIFFClientOpenExt("spectrum.tif", big_tiff(w, h, planes) ? "wl8m" : "wlm", &layout, read_proc,
                                  write_proc, seek_proc, close_proc, size_proc, map_proc, unmap_proc, options);
    // The handle has its own copy of the handlers by now, so the options can go whether or not the
    // open succeeded.
    TIFFOpenOptionsFree(options);
    if (!tif) {
        if (why.empty()) why = "libtiff could not start the file";
        return false;
    }
    const uint32_t rows = rows_per_strip(w, h);
    // One strip of zeros serves for every strip: without compression only its length affects the
    // layout, and the sink drops the contents.
    std::vector<uint8_t> strip(size_t(rows) * w * 4, 0);
    bool ok = true;
    for (size_t p = 0; ok && p < planes; ++p) {
        // Set afresh for each page, since TIFFWriteDirectory leaves an empty directory behind it.
        ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h) &&
             TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
             TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) &&
             TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
             TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
             TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
             TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        // Only a file of several pages carries page numbers and names. kPageNames has three
        // entries, which the caller's limit of one or three planes respects.
        if (ok && planes > 1)
            ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
                 TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(p), uint16_t(planes)) &&
                 TIFFSetField(tif, TIFFTAG_PAGENAME, kPageNames[p]);
        const uint64_t count = strips(w, h);
        for (uint64_t s = 0; ok && s < count; ++s) {
            // The last strip takes what is left: with 100 rows in strips of 16, strip 6 has
            // min(16, 100 - 96) = 4.
            const uint32_t in_strip = uint32_t(std::min<uint64_t>(rows, h - s * rows));
            layout.samples_of(int(p));
            ok = TIFFWriteEncodedStrip(tif, uint32_t(s), strip.data(), tmsize_t(in_strip) * w * 4) >= 0;
            // Reset before the directory is written, or its bytes would be dropped as samples and
            // be absent from the second pass.
            layout.samples_of(-1);
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    // Closed on failure too, and ahead of the checks below, because closing may still write
    // through the sink.
    TIFFClose(tif);
    if (ok) {
        // The file is what the second pass can rebuild: every sample once,
        // and libtiff's own bytes nowhere among them.
        for (size_t p = 0; p < planes; ++p) ok = ok && layout.samples_written(int(p)) == uint64_t(w) * h * 4;
        const auto& own = layout.own_bytes();
        for (const auto& s : layout.samples()) {
            // As the kept stretches are sorted and disjoint, two neighbours decide: the first one
            // starting at or after the samples must not begin inside them, and the one before must
            // not reach into them.
            auto next = own.lower_bound(s.file_offset);
            if (next != own.end() && next->first < s.file_offset + s.length) ok = false;
            if (next != own.begin() && std::prev(next)->first + std::prev(next)->second.size() > s.file_offset)
                ok = false;
        }
        if (!ok) why = "libtiff laid the file out in an unexpected way";
    }
    // A libtiff call can fail without having reported a message.
    if (!ok && why.empty()) why = "libtiff could not lay the file out";
    return ok;
}

// The second pass: the file in order, libtiff's bytes as it wrote them and
// the samples converted on the way, little-endian float32.
bool write_in_order(const CentredSpectrum& spectrum, const LayoutSink& layout, SafeFile& file,
                    const std::function<void(double)>& progress) {
    const auto& own = layout.own_bytes();
    const auto& samples = layout.samples();
    std::vector<uint8_t> zeros(4096, 0), chunk(kStripTarget);
    uint64_t at = 0, chunks = 0;
    auto gap_to = [&](uint64_t offset) {  // bytes nobody wrote (alignment): zero
        while (at < offset) {
            const size_t n = size_t(std::min<uint64_t>(zeros.size(), offset - at));
            if (!file.write(zeros.data(), n)) return false;
            at += n;
        }
        return true;
    };
    // A merge of two lists: the map is sorted by offset, and the sample stretches stand in the
    // order of writing, which has to be ascending too, as the output cannot step back.
    auto own_it = own.begin();
    auto sample_it = samples.begin();
    while (own_it != own.end() || sample_it != samples.end()) {
        const bool own_next =
            sample_it == samples.end() || (own_it != own.end() && own_it->first < sample_it->file_offset);
        if (own_next) {
            if (!gap_to(own_it->first) || !file.write(own_it->second.data(), own_it->second.size())) return false;
            at += own_it->second.size();
            ++own_it;
            continue;
        }
        const auto& s = *sample_it++;
        if (!gap_to(s.file_offset)) return false;
        // The samples' byte offsets are whole samples: libtiff flushes strips
        // of whole rows, and its buffer holds whole strips.
        const uint64_t first = s.page_offset / 4;
        // At width 1000 a stretch at page_offset 128000 starts with sample 32000, which is row 32,
        // column 0.
        uint32_t y = uint32_t(first / spectrum.width), x = uint32_t(first % spectrum.width);
        const double* row = spectrum.row(s.page, y);
        for (uint64_t left = s.length / 4; left;) {
            const size_t n = size_t(std::min<uint64_t>(left, chunk.size() / 4));
            for (size_t i = 0; i < n; ++i) {
                uint32_t bits = std::bit_cast<uint32_t>(float(spectrum.magnitude_at(row, x)));
                // Taken from the low end by shifts, so the host's byte order does not matter: 1.0f
                // is 0x3F800000 and becomes 00 00 80 3F.
                for (int b = 0; b < 4; ++b, bits >>= 8) chunk[4 * i + b] = uint8_t(bits);
                // Position carries over from chunk to chunk, which need not end with a row. After
                // the last row nothing is advanced, so no row past the picture is asked for.
                if (++x == spectrum.width && y + 1 < spectrum.height) {
                    x = 0;
                    row = spectrum.row(s.page, ++y);
                }
            }
            if (!file.write(chunk.data(), n * 4)) return false;
            left -= n;
            // `at` stands at the stretch's start until the stretch is done, hence the sum. With
            // full chunks of 64 KiB this reports about every 4 MiB.
            if (progress && ++chunks % 64 == 0) progress(double(at + s.length - 4 * left) / double(layout.end()));
        }
        at += s.length;
    }
    return gap_to(layout.end());
}

}  // namespace

bool write_float_tiff(SafeFile& file, const std::string& path, const CentredSpectrum& spectrum,
                      const std::function<void(double)>& progress) {
    const size_t planes = spectrum.planes.size();
    if (!file.create(path, float_tiff_file_bytes(spectrum.width, spectrum.height, planes))) return false;
    if (spectrum.width == 0 || spectrum.height == 0 || (planes != 1 && planes != 3)) {
        file.fail_with("Cannot write file: the spectrum is empty or has neither one nor three planes");
        return false;
    }
    LayoutSink layout;
    std::string why;
    if (!lay_out(spectrum, layout, why)) {
        file.fail_with("Cannot write file: " + (why.empty() ? std::string("libtiff failed") : why));
        return false;
    }
    // write_in_order divides these by 4; a remainder would be lost and put the samples out of step
    // with their places.
    for (const auto& s : layout.samples())
        if (s.length % 4 || s.page_offset % 4) {
            file.fail_with("Cannot write file: libtiff laid the file out in an unexpected way");
            return false;
        }
    return write_in_order(spectrum, layout, file, progress);
}

bool write_float_tiff(const std::string& path, const CentredSpectrum& spectrum, std::string& error,
                      const std::atomic<bool>* cancel) {
    SafeFile file;
    file.cancel = cancel;
    // commit is reached only when the writing succeeded. The calls share one SafeFile, which is
    // why cancel is set on it first.
    if (!write_float_tiff(file, path, spectrum) || !file.commit()) {
        error = file.cancelled() ? "Cancelled: " + path + " not written" : file.error();
        return false;
    }
    return true;
}

uint64_t float_tiff_file_bytes(uint32_t width, uint32_t height, size_t planes) {
    // At most: the header, and a page's directory: its entries, the strip tables and the
    // values that do not fit an entry.
    const bool big = big_tiff(width, height, planes);
    // For 1000 x 1000 and one plane: 63 strips, a directory of 8 + 192 + 504 + 16 = 720 bytes, and
    // 8 + 720 + 4,000,000 in all. Sixteen entries cover the 13 tags set in lay_out and the two
    // strip tables.
    const uint64_t header = big ? 16 : 8, entry = big ? 20 : 12, offset = big ? 8 : 4;
    const uint64_t directory = 2 * offset + 16 * entry + 2 * strips(width, height) * offset + 16;
    return header + planes * directory + sample_bytes(width, height, planes);
}

uint64_t float_tiff_bytes(uint32_t width, uint32_t height, size_t planes) {
    // About 64 KiB at most until a single row is longer; from there it grows with the width,
    // 400,000 bytes at width 100,000.
    const uint64_t strip = uint64_t(rows_per_strip(width, height)) * width * 4;
    // Two tables a page, offsets and byte counts, reckoned at 8 bytes an entry even for a classic
    // file.
    const uint64_t tables = planes * 2 * strips(width, height) * 8;
    // The strip of zeros and libtiff's buffer of one strip; the tables as
    // libtiff holds them, as its directory's bytes and as our copy (twice
    // while merged); the conversion chunk; the file's buffer; libtiff's
    // fixed state, the directories' entries and the sample stretches.
    return 2 * std::max<uint64_t>(strip, 8192) + 4 * tables + kStripTarget + 4096 +
           SafeFile::buffer_bytes(float_tiff_file_bytes(width, height, planes)) + 65536 +
           strips(width, height) * planes * 64;
}

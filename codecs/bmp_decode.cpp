// BMP: our own header reading (every field checked before it sizes
// anything) and colour table, our own decoding of the pixels that index it
// (1 to 8 bits, uncompressed, RLE8 and RLE4), and stb_image's for 16 to 32
// bits (masks, bit fields, both row orders). A pixel that indexes past the
// table is black: stb's own table would leave such entries unset.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <stb_image.h>

#include "picture_decoder.h"

namespace {

constexpr const char* kFormat = "BMP";
// Colour tables and masks lie between the headers and the pixels; a gap of
// more than this is no BMP that a program wrote.
constexpr uint32_t kMostOffset = uint32_t(64) << 20;
// RLE codes runs of up to 255 pixels in two bytes, and a few bytes can skip
// whole rows; a file that claims more than this many pixels a byte of its
// RLE data is not taken at its word.
constexpr uint64_t kMostRlePixelsPerByte = 1024;
// stb takes its input's length and its output's size as an int, and no side
// longer than this.
constexpr uint64_t kStbMostBytes = INT_MAX, kStbMostSide = uint64_t(1) << 24;

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

class BmpDecoder : public PictureDecoder {
public:
    explicit BmpDecoder(PictureStream& in) : in_(in) {}

    bool read_header(PictureHeader* header) override {
        if (!take(18, "in its file header")) return false;
        offset_ = le32(&head_[10]);
        const uint32_t dib = le32(&head_[14]);
        if (dib != 12 && dib != 40 && dib != 52 && dib != 56 && dib != 108 && dib != 124)
            return refuse(dib == 64
                              ? picture_fault(PictureFault::unsupported, kFormat, "has an OS/2 2.x header")
                              : picture_fault(PictureFault::damaged, kFormat,
                                              "its header has an unknown size (" + std::to_string(dib) + " bytes)"));
        if (!take(14 + dib, "in its header")) return false;
        const uint8_t* h = head_.data();
        int64_t stored_height;
        if (dib == 12) {
            width_ = le16(h + 18), stored_height = le16(h + 20), bits_ = le16(h + 24);
        } else {
            width_ = int32_t(le32(h + 18)), stored_height = int32_t(le32(h + 22));
            bits_ = le16(h + 28), compression_ = le32(h + 30), colours_ = le32(h + 46);
        }
        if (width_ <= 0 || stored_height == 0 || stored_height == INT32_MIN)
            return refuse(picture_fault(PictureFault::no_size, kFormat, size_in_pixels(width_, stored_height)));
        height_ = stored_height < 0 ? -stored_height : stored_height;
        top_down_ = stored_height < 0;
        header->width = width_, header->height = height_;
        if (offset_ < 14 + dib || offset_ > kMostOffset)
            return refuse(picture_fault(PictureFault::damaged, kFormat,
                                        "its pixel data would start at byte " + std::to_string(offset_)));
        const uint64_t pixels = uint64_t(width_) * uint64_t(height_);

        switch (compression_) {
        case 0:
        case 3:
            break;
        case 1:
        case 2:
            rle_ = true;
            if (bits_ != (compression_ == 1 ? 8u : 4u))
                return refuse(picture_fault(PictureFault::damaged, kFormat,
                                            "RLE" + std::to_string(compression_ == 1 ? 8 : 4) + " data of " +
                                                std::to_string(bits_) + " bits a pixel"));
            if (stored_height < 0)
                return refuse(picture_fault(PictureFault::damaged, kFormat, "RLE data in top-down rows"));
            break;
        case 4:
            return refuse(picture_fault(PictureFault::unsupported, kFormat, "holds a JPEG (compression 4)"));
        case 5:
            return refuse(picture_fault(PictureFault::unsupported, kFormat, "holds a PNG (compression 5)"));
        case 6:
            return refuse(picture_fault(PictureFault::unsupported, kFormat, "has alpha bit fields (compression 6)"));
        case 11:
        case 12:
        case 13:
            return refuse(picture_fault(PictureFault::unsupported, kFormat, "is a CMYK BMP"));
        default:
            return refuse(picture_fault(PictureFault::damaged, kFormat,
                                        "an unknown compression (" + std::to_string(compression_) + ")"));
        }
        if (!rle_ && bits_ != 1 && bits_ != 2 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32)
            return refuse(picture_fault(PictureFault::damaged, kFormat, std::to_string(bits_) + " bits a pixel"));
        if (compression_ == 3 && bits_ <= 8)
            return refuse(picture_fault(PictureFault::damaged, kFormat,
                                        "bit fields in pixels of " + std::to_string(bits_) + " bits"));
        if (!take(offset_, "before its pixel data")) return false;
        if (bits_ <= 8 && !read_table(dib))
            return refuse(picture_fault(PictureFault::damaged, kFormat, "it has no colour table"));

        const int64_t held = in_.file_size() < 0 ? -1 : in_.file_size() - int64_t(offset_);
        if (rle_) {
            // Two bytes a pixel at the most (runs of one), an end of line a
            // row and the end of the picture.
            header->data_bytes = 2 * pixels + 4 * uint64_t(height_) + 16;
            header->work_bytes = 1 << 16;
            if (held >= 0 && uint64_t(held) * kMostRlePixelsPerByte < pixels)
                return refuse(picture_fault(PictureFault::cut_short, kFormat,
                                            "its " + std::to_string(held) + " bytes of RLE data cannot code " +
                                                size_in_pixels(width_, height_)));
            return true;
        }
        // Every row but the last's padding must be there: the decoder would
        // read what is missing as black.
        row_ = (uint64_t(width_) * bits_ + 31) / 32 * 4;
        needed_ = row_ * uint64_t(height_ - 1) + (uint64_t(width_) * bits_ + 7) / 8;
        header->data_bytes = row_ * uint64_t(height_);
        if (bits_ <= 8) {
            header->work_bytes = row_;
        } else {
            // stb decodes the file whole, from a copy in memory.
            const std::string size = size_in_pixels(width_, height_) + " at " + std::to_string(bits_) + " bits";
            if (uint64_t(width_) > kStbMostSide || uint64_t(height_) > kStbMostSide)
                return refuse(
                    picture_fault(PictureFault::unsupported, kFormat,
                                  "of " + size + " is over " + std::to_string(kStbMostSide) + " pixels a side"));
            if (4 * pixels > kStbMostBytes || offset_ + header->data_bytes > kStbMostBytes)
                return refuse(picture_fault(PictureFault::unsupported, kFormat, "of " + size + " is over 2 GB"));
            header->work_bytes = uint64_t(offset_) + header->data_bytes + 8 * pixels;
        }
        if (held >= 0 && uint64_t(held) < needed_) return refuse(pixels_cut_short(uint64_t(held)));
        return true;
    }

    bool read_pixels(uint8_t* rgba) override {
        if (!(rle_ ? read_rle(rgba) : bits_ <= 8 ? read_indexed(rgba) : read_plain(rgba))) return false;
        if (past_table_ > 0)
            warning = std::to_string(past_table_) + " of its pixels index past its colour table of " +
                      std::to_string(entries_) + (entries_ == 1 ? " entry" : " entries") + ": they are black";
        return true;
    }

private:
    bool refuse(std::string why) {
        error = std::move(why);
        return false;
    }

    // Reads the file on to `size` bytes from its start.
    // The buffer grows as the bytes arrive, never by what the header
    // claims: a short file with a far offset takes no more than its length.
    bool take(size_t size, const char* where) {
        while (head_.size() < size) {
            const size_t have = head_.size(), want = std::min(size - have, std::max<size_t>(have, 1 << 16));
            head_.resize(have + want);
            const size_t got = in_.read(head_.data() + have, want);
            head_.resize(have + got);
            if (got != want) return refuse(stream_stopped(in_, kFormat, std::string("it ends ") + where));
        }
        return true;
    }

    // The table as the header states it (biClrUsed entries, or one for each
    // index), as far as the file holds it before its pixel data; every entry
    // past it black. False when the file holds none.
    bool read_table(uint32_t dib) {
        const size_t size = dib == 12 ? 3 : 4, held = (offset_ - 14 - dib) / size;
        entries_ = std::min<size_t>({colours_ ? colours_ : size_t(1) << bits_, held, 256});
        for (size_t i = 0; i < entries_; ++i) {
            const uint8_t* e = &head_[14 + dib + size * i];
            table_[i][0] = e[2], table_[i][1] = e[1], table_[i][2] = e[0];
        }
        for (auto& e : table_) e[3] = 255;
        return entries_ > 0;
    }

    void colour(unsigned index, uint8_t* rgba) {
        past_table_ += index >= entries_;
        std::memcpy(rgba, table_[index], 4);
    }

    std::string pixels_cut_short(uint64_t held) {
        return picture_fault(PictureFault::cut_short, kFormat,
                             "it holds " + std::to_string(held) + " of the " + std::to_string(needed_) +
                                 " bytes of its " + size_in_pixels(width_, height_));
    }

    // 1, 2, 4 or 8 bits a pixel, the leftmost pixel in the high bits.
    bool read_indexed(uint8_t* rgba) {
        const size_t w = size_t(width_), h = size_t(height_), least = (w * bits_ + 7) / 8;
        const unsigned mask = (1u << bits_) - 1;
        std::vector<uint8_t> row(row_);
        uint64_t held = 0;
        for (size_t s = 0; s < h; ++s) {
            if (stopped()) return false;
            const size_t got = in_.read(row.data(), row.size());
            held += got;
            if (got < row.size() && (s + 1 < h || got < least)) {
                if (in_.failed()) return refuse(in_.error_text());
                return refuse(pixels_cut_short(held));
            }
            uint8_t* out = rgba + 4 * w * (top_down_ ? s : h - 1 - s);
            for (size_t x = 0, bit = 0; x < w; ++x, bit += bits_)
                colour((row[bit / 8] >> (8 - bits_ - bit % 8)) & mask, out + 4 * x);
        }
        return true;
    }

    bool read_plain(uint8_t* rgba) {
        std::vector<uint8_t> file(head_);
        const size_t want = size_t(row_) * size_t(height_);
        file.resize(head_.size() + want);
        const size_t got = in_.read(file.data() + head_.size(), want);
        if (got < needed_) {
            if (in_.failed()) return refuse(in_.error_text());
            return refuse(pixels_cut_short(got));
        }
        file.resize(head_.size() + got);
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4);
        if (!pixels) {
            const char* why = stbi_failure_reason();
            if (why && std::strcmp(why, "outofmem") == 0) {
                status = kExitMemory;
                return refuse(picture_fault(PictureFault::out_of_memory));
            }
            // stb's reasons, in words.
            static const char* const words[][2] = {
                {"bad BMP", "its header is malformed"},           {"bad bpp", "its bits a pixel are invalid"},
                {"bad masks", "its colour masks are invalid"},    {"invalid", "its colour table is invalid"},
                {"too large", "it is too large for the decoder"}, {"bad offset", "its pixel data offset is invalid"}};
            std::string what = std::string("the decoder's reason: ") + (why ? why : "unknown");
            for (const auto& w : words)
                if (why && std::strcmp(why, w[0]) == 0) what = w[1];
            return refuse(picture_fault(PictureFault::damaged, kFormat, what));
        }
        if (w != width_ || h != height_) {
            stbi_image_free(pixels);
            return refuse(picture_fault(PictureFault::damaged, kFormat, "its size is not its header's"));
        }
        std::memcpy(rgba, pixels, size_t(w) * size_t(h) * 4);
        stbi_image_free(pixels);
        return true;
    }

    // RLE8 and RLE4, rows bottom-up: a count and a colour index (RLE4: two,
    // alternating), or 0 and an escape: 0 the end of a row, 1 the end of the
    // picture, 2 a move right and up, 3 or more that many indices as they
    // are (padded to an even number of bytes). Pixels that the data leaves
    // out keep colour 0, pixels past a row's end are dropped.
    bool read_rle(uint8_t* rgba) {
        const size_t w = size_t(width_), h = size_t(height_);
        for (size_t i = 0; i < w * h; ++i) std::memcpy(rgba + 4 * i, table_[0], 4);

        const bool four = compression_ == 2;
        size_t x = 0, row = 0;  // row counts from the bottom
        auto put = [&](unsigned index) {
            if (x < w && row < h) colour(index, rgba + 4 * ((h - 1 - row) * w + x));
            ++x;
        };
        uint8_t buffer[1 << 14];
        size_t at = 0, end = 0;
        bool stopped = false;
        auto next = [&](uint8_t* byte) {
            if (at == end) {
                end = in_.read(buffer, sizeof buffer), at = 0;
                if (end == 0) return stopped = true, false;
            }
            *byte = buffer[at++];
            return true;
        };
        size_t used = 0;  // bytes of data taken, for the word alignment of absolute runs
        while (row < h) {
            uint8_t a, b;
            if (!next(&a) || !next(&b)) break;
            used += 2;
            if (a > 0) {
                for (unsigned i = 0; i < a && x < w; ++i) put(four ? (i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
                continue;
            }
            if (b == 0) {
                x = 0, ++row;
            } else if (b == 1) {
                break;
            } else if (b == 2) {
                uint8_t dx, dy;
                if (!next(&dx) || !next(&dy)) break;
                used += 2;
                x += dx, row += dy;
            } else {
                const size_t bytes = four ? (size_t(b) + 1) / 2 : size_t(b);
                for (size_t i = 0, pixel = 0; i < bytes; ++i) {
                    uint8_t v;
                    if (!next(&v)) break;
                    if (four) {
                        put(v >> 4);
                        if (++pixel < b) put(v & 0x0F), ++pixel;
                    } else {
                        put(v);
                    }
                }
                if (stopped) break;
                used += bytes;
                if (used % 2 != 0) {
                    uint8_t pad;
                    if (!next(&pad)) break;
                    ++used;
                }
            }
        }
        if (stopped && row < h) {
            if (in_.failed()) return refuse(in_.error_text());
            if (in_.over_limit())
                return refuse(picture_fault(PictureFault::damaged, kFormat, "more RLE data than its pixels can need"));
            return refuse(picture_fault(PictureFault::cut_short, kFormat,
                                        "its RLE data ends at row " + std::to_string(row + 1) + " of " +
                                            std::to_string(h) + " from the bottom, before its end mark"));
        }
        return true;
    }

    PictureStream& in_;
    std::vector<uint8_t> head_;  // the file up to its pixel data
    uint32_t offset_ = 0, bits_ = 0, compression_ = 0, colours_ = 0;
    int64_t width_ = 0, height_ = 0;
    uint64_t row_ = 0, needed_ = 0;
    bool rle_ = false, top_down_ = false;
    uint8_t table_[256][4] = {};  // red, green, blue, alpha
    size_t entries_ = 0;          // of them the file's own
    uint64_t past_table_ = 0;     // pixels that index past them
};

}  // namespace

std::unique_ptr<PictureDecoder> open_bmp(PictureStream& in) { return std::make_unique<BmpDecoder>(in); }

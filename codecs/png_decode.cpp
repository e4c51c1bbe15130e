// PNG by libpng: every colour type and depth expanded to 8-bit RGBA (16-bit
// samples by their high byte, as PIL reads them; a tRNS chunk as alpha), or
// for a 16-bit PNG to 16-bit RGBA at full precision, as numpy has it; no
// gamma applied. The file is read through our stream, so that a pipe works
// and no more is read than the picture's rows; libpng's errors come back as
// a jump out of it, its warnings (about metadata) are dropped.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "exif_orientation.h"
#include "picture_decoder.h"

namespace {

constexpr const char* kFormat = "PNG";

class PngDecoder : public PictureDecoder {
public:
    explicit PngDecoder(PictureStream& in) : in_(in) {}
    ~PngDecoder() override { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }

    bool read_header(PictureHeader* header) override {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
        if (!png_ || !(info_ = png_create_info_struct(png_))) return fail_memory();
        if (!header_steps(header)) return refused("in its header");
        return true;
    }

    bool read_pixels(uint8_t* rgba) override {
        if (!pixel_steps(rgba, false)) return cancelled || refused("in its pixel data");
        return true;
    }

    bool read_pixels16(uint16_t* rgba) override {
        if (!sixteen_) return PictureDecoder::read_pixels16(rgba);
        if (!pixel_steps(reinterpret_cast<uint8_t*>(rgba), true)) return cancelled || refused("in its pixel data");
        // libpng hands the samples over as stored, most significant byte first.
        uint8_t* b = reinterpret_cast<uint8_t*>(rgba);
        const size_t samples = size_t(height_) * (row_bytes_ / 4) * 4;
        for (size_t i = 0; i < samples; ++i) rgba[i] = uint16_t(uint16_t(b[2 * i]) << 8 | b[2 * i + 1]);
        return true;
    }

private:
    // The steps that libpng may jump out of: nothing here has a destructor.
    bool header_steps(PictureHeader* header) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_read_fn(png_, this, on_read);
        // Sizes are our memory check's to judge, up to what a PNG can state.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
        png_read_info(png_, info_);
        png_uint_32 w = 0, h = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(png_, info_, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
        header->width = w, header->height = h;
        header->grey = (colour & PNG_COLOR_MASK_COLOR) == 0;
        sixteen_ = depth == 16;
        header->bits = sixteen_ ? 16 : 8;
        const uint64_t raw_row = (uint64_t(w) * png_get_channels(png_, info_) * uint64_t(depth) + 7) / 8 + 1;
        // Rows as stored (interlaced: each pass's rows, at most 7 bytes
        // more a row); compressed, they can only grow by deflate's few
        // bytes a block, the chunks' framing and ancillary chunks.
        // (In doubles: a row of 2^34 bytes times 2^31 rows does not fit 64
        // bits; such a picture is refused by the memory check anyway.)
        const double raw = double(raw_row) * h + (interlace ? 8.0 * h + 64 : 0);
        header->data_bytes = raw < 1e18 ? 2 * uint64_t(raw) + (uint64_t(64) << 20) : UINT64_MAX / 2;
        header->work_bytes = 4 * raw_row + (uint64_t(1) << 20);
#ifdef PNG_eXIf_SUPPORTED
        png_uint_32 exif_size = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(png_, info_, &exif_size, &exif) && exif)
            header->orientation = exif_orientation(exif, exif_size);
#endif
        height_ = h;
        row_bytes_ = size_t(w) * 4;
        return true;
    }

    // rows: width x 4 samples of 8 bits, or of 16 bits (stored order) when wide.
    bool pixel_steps(uint8_t* rgba, bool wide) {
        if (setjmp(png_jmpbuf(png_))) return false;
        // libpng sizes and clears its row buffers here, from the declared
        // width: only once the memory check has taken that width.
        png_set_expand(png_);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
        if (!wide) png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        png_set_add_alpha(png_, wide ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        const size_t row_bytes = wide ? 2 * row_bytes_ : row_bytes_;
        if (png_get_rowbytes(png_, info_) != row_bytes) png_error(png_, "unexpected row layout");
        // Interlaced passes fill the rows in place, so every row is the
        // picture's own from the start.
        for (int pass = 0; pass < passes_; ++pass)
            for (png_uint_32 y = 0; y < height_; ++y) {
                if (stopped()) return false;
                png_read_row(png_, rgba + size_t(y) * row_bytes, nullptr);
            }
        return true;
    }

    bool refused(const char* where) {
        if (stream_stopped_) {
            error = stream_stopped(in_, kFormat, std::string("it ends ") + where);
        } else if (out_of_memory_) {
            return fail_memory();
        } else if (std::strcmp(message_, "Not enough image data") == 0) {
            error = picture_fault(PictureFault::cut_short, kFormat, "its image data ends before its last row");
        } else if (std::strstr(message_, "exceeds user limit") || std::strstr(message_, "Image width is too large") ||
                   std::strstr(message_, "Image height is too large")) {
            error = picture_fault(PictureFault::unsupported, kFormat,
                                  std::string("is of a size beyond what PNG allows (") + message_ + ")");
        } else {
            error = picture_fault(PictureFault::damaged, kFormat, message_);
        }
        return false;
    }

    bool fail_memory() {
        status = kExitMemory;
        error = picture_fault(PictureFault::out_of_memory);
        return false;
    }

    static void on_read(png_structp png, png_bytep data, size_t size) {
        auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
        if (self->in_.read(data, size) != size) {
            self->stream_stopped_ = true;
            png_error(png, "the file ends");
        }
    }

    static void on_error(png_structp png, png_const_charp message) {
        auto* self = static_cast<PngDecoder*>(png_get_error_ptr(png));
        if (!self->stream_stopped_) {
            std::strncpy(self->message_, message ? message : "unknown fault", sizeof self->message_ - 1);
            if (std::strstr(self->message_, "Out of memory") || std::strstr(self->message_, "out of memory"))
                self->out_of_memory_ = true;
        }
        png_longjmp(png, 1);
    }

    static void on_warning(png_structp, png_const_charp) {}

    PictureStream& in_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int passes_ = 1;
    png_uint_32 height_ = 0;
    size_t row_bytes_ = 0;  // of 8-bit RGBA
    bool sixteen_ = false;
    bool stream_stopped_ = false, out_of_memory_ = false;
    char message_[200] = {};
};

}  // namespace

std::unique_ptr<PictureDecoder> open_png(PictureStream& in) { return std::make_unique<PngDecoder>(in); }

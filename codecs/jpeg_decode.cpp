// JPEG by libjpeg-turbo with its default decoding (the accurate integer
// inverse DCT, smooth upsampling), as PIL, ImageMagick and browsers decode:
// YCbCr and RGB to RGB by libjpeg, grey replicated, CMYK (and YCCK, which
// libjpeg turns into CMYK) to RGB as PIL converts it, Adobe's inverted CMYK
// inverted back first. libjpeg's errors come back as a jump out of it, and
// so do its warnings of missing or garbled pixels; the others become part
// of the note.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "exif_orientation.h"
#include "picture_decoder.h"

namespace {

constexpr const char* kFormat = "JPEG";
// Each scan of a progressive JPEG passes over every block of the picture: a
// small file of many scans would cost minutes. Encoders write about ten;
// libjpeg-turbo's own tools, asked to limit scans, stop at 500 too.
constexpr int kMostScans = 500;

enum class Stop { none, libjpeg, stream, scans, corrupt };

struct ErrorManager {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    Stop stop = Stop::none;
    int code = 0;
    char message[JMSG_LENGTH_MAX] = {};
    char warning[JMSG_LENGTH_MAX] = {};
};

struct SourceManager {
    jpeg_source_mgr mgr;
    PictureStream* in;
    JOCTET buffer[1 << 16];
};

void on_error(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (e->stop == Stop::none) {
        e->stop = Stop::libjpeg;
        e->code = e->mgr.msg_code;
        (*e->mgr.format_message)(cinfo, e->message);
    }
    longjmp(e->jump, 1);
}

void stop_with(j_common_ptr cinfo, Stop why) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->stop = why;
    on_error(cinfo);
}

// Warnings. Those that mean pixels are missing or garbled (the coded data
// ends early, a code that no table has) refuse the picture: libjpeg would
// make the rest grey. The others (stray bytes between segments, an unknown
// revision number) are said in the note.
void on_message(j_common_ptr cinfo, int level) {
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level >= 0) return;  // trace messages
    switch (e->mgr.msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
        e->code = e->mgr.msg_code;
        (*e->mgr.format_message)(cinfo, e->message);
        stop_with(cinfo, Stop::corrupt);
        return;
    default:
        break;
    }
    if (e->mgr.num_warnings++ == 0) (*e->mgr.format_message)(cinfo, e->warning);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// The end of the file is an error here, not the fake end-of-image marker
// that libjpeg's own file source inserts (which decodes the rest as grey).
boolean fill_input_buffer(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<SourceManager*>(cinfo->src);
    const size_t got = s->in->read(s->buffer, sizeof s->buffer);
    if (got == 0) stop_with(reinterpret_cast<j_common_ptr>(cinfo), Stop::stream);
    s->mgr.next_input_byte = s->buffer;
    s->mgr.bytes_in_buffer = got;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
    auto* s = reinterpret_cast<SourceManager*>(cinfo->src);
    if (count <= 0) return;
    size_t left = size_t(count);
    while (left > s->mgr.bytes_in_buffer) {
        left -= s->mgr.bytes_in_buffer;
        s->mgr.bytes_in_buffer = 0;
        fill_input_buffer(cinfo);
    }
    s->mgr.next_input_byte += left;
    s->mgr.bytes_in_buffer -= left;
}

void count_scans(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMostScans) stop_with(cinfo, Stop::scans);
}

// PIL's conversion of CMYK to RGB: each channel (255 - K) less its share
// C * (255 - K) / 255, the product rounded as PIL rounds it.
inline uint8_t cmyk_channel(unsigned c, unsigned k) {
    const unsigned nk = 255 - k, t = c * nk + 128;
    const int v = int(nk) - int(((t >> 8) + t) >> 8);
    return uint8_t(v < 0 ? 0 : v);
}

class JpegDecoder : public PictureDecoder {
public:
    explicit JpegDecoder(PictureStream& in) : in_(in) {
        cinfo_.err = jpeg_std_error(&errors_.mgr);
        errors_.mgr.error_exit = on_error;
        errors_.mgr.emit_message = on_message;
        source_.in = &in;
        source_.mgr.init_source = init_source;
        source_.mgr.fill_input_buffer = fill_input_buffer;
        source_.mgr.skip_input_data = skip_input_data;
        source_.mgr.resync_to_restart = jpeg_resync_to_restart;
        source_.mgr.term_source = term_source;
        source_.mgr.bytes_in_buffer = 0;
        source_.mgr.next_input_byte = nullptr;
        progress_.progress_monitor = count_scans;
    }
    ~JpegDecoder() override {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }

    bool read_header(PictureHeader* header) override {
        if (!header_steps(header)) return refused("in its header");
        warn();
        return true;
    }

    bool read_pixels(uint8_t* rgba) override {
        if (!pixel_steps(rgba)) return cancelled || refused(nullptr);
        warn();
        return true;
    }

private:
    bool header_steps(PictureHeader* header) {
        if (setjmp(errors_.jump)) return false;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        cinfo_.src = &source_.mgr;
        cinfo_.progress = &progress_;
        jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&cinfo_, TRUE);
        header->width = cinfo_.image_width, header->height = cinfo_.image_height;
        for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next) {
            if (m->marker != JPEG_APP0 + 1) continue;
            const int o = exif_orientation_of_app1(m->data, m->data_length);
            if (m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
                header->orientation = o;
                break;
            }
        }
        header->grey = cinfo_.num_components == 1;
        cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
        cinfo_.out_color_space = cmyk_ ? JCS_CMYK : JCS_RGB;
        // Every block of every component: a progressive picture holds all of
        // them (64 coefficients of 2 bytes) until its last scan; the file
        // codes each block in at most 64 codes of 27 bits and their stuffing.
        uint64_t blocks = 0;
        const int hmax = cinfo_.max_h_samp_factor, vmax = cinfo_.max_v_samp_factor;
        for (int c = 0; c < cinfo_.num_components; ++c) {
            const jpeg_component_info& comp = cinfo_.comp_info[c];
            const uint64_t cw =
                (uint64_t(cinfo_.image_width) * comp.h_samp_factor + uint64_t(hmax) - 1) / uint64_t(hmax);
            const uint64_t ch =
                (uint64_t(cinfo_.image_height) * comp.v_samp_factor + uint64_t(vmax) - 1) / uint64_t(vmax);
            blocks += ((cw + 7) / 8 + uint64_t(hmax)) * ((ch + 7) / 8 + uint64_t(vmax));
        }
        header->data_bytes = 512 * blocks + (uint64_t(64) << 20);
        // Huffman coding gives each block of the first component a DC code
        // of a bit at least: a file far too small for its size is refused
        // before its pixels cost memory and time (the rest would be made
        // grey). Arithmetic coding can spend less than a bit on a block.
        const jpeg_component_info& first = cinfo_.comp_info[0];
        const uint64_t first_w =
            (uint64_t(cinfo_.image_width) * first.h_samp_factor + uint64_t(hmax) - 1) / uint64_t(hmax);
        const uint64_t first_h =
            (uint64_t(cinfo_.image_height) * first.v_samp_factor + uint64_t(vmax) - 1) / uint64_t(vmax);
        const uint64_t least = (first_w + 7) / 8 * ((first_h + 7) / 8);
        if (!cinfo_.arith_code && in_.file_size() >= 0 && uint64_t(in_.file_size()) * 8 < least) {
            too_small_ = true;
            return false;
        }
        const uint64_t row = uint64_t(cinfo_.image_width) * 4;
        header->work_bytes =
            (cinfo_.progressive_mode || cinfo_.buffered_image ? 128 * blocks : 0) + 64 * row + (uint64_t(1) << 20);
        return true;
    }

    bool pixel_steps(uint8_t* rgba) {
        if (setjmp(errors_.jump)) return false;
        jpeg_start_decompress(&cinfo_);
        started_ = true;
        const JDIMENSION w = cinfo_.output_width;
        const int channels = cinfo_.output_components;
        JSAMPARRAY row = (*cinfo_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_IMAGE,
                                                     w * JDIMENSION(channels), 1);
        const bool adobe = cinfo_.saw_Adobe_marker;
        while (cinfo_.output_scanline < cinfo_.output_height) {
            uint8_t* out = rgba + size_t(cinfo_.output_scanline) * w * 4;
            if (stopped()) {
                jpeg_abort_decompress(&cinfo_);
                return false;
            }
            jpeg_read_scanlines(&cinfo_, row, 1);
            const JSAMPLE* s = row[0];
            if (cmyk_) {
                for (JDIMENSION x = 0; x < w; ++x, s += 4, out += 4) {
                    // Adobe's writers store CMYK inverted: 255 is no ink.
                    const unsigned k = adobe ? 255u - s[3] : s[3];
                    for (int i = 0; i < 3; ++i) out[i] = cmyk_channel(adobe ? 255u - s[i] : s[i], k);
                    out[3] = 255;
                }
            } else {
                for (JDIMENSION x = 0; x < w; ++x, s += 3, out += 4)
                    out[0] = s[0], out[1] = s[1], out[2] = s[2], out[3] = 255;
            }
        }
        // Whatever follows the last row (the end marker, trailing bytes)
        // is not read.
        jpeg_abort_decompress(&cinfo_);
        return true;
    }

    bool refused(const char* where) {
        char place[96];
        if (where) {
            std::snprintf(place, sizeof place, "%s", where);
        } else if (started_) {
            std::snprintf(place, sizeof place, "in its pixel data, at row %u of %u", unsigned(cinfo_.output_scanline),
                          unsigned(cinfo_.output_height));
        } else {
            // A progressive picture's scans are all read before its first row.
            std::snprintf(place, sizeof place, "in its pixel data, in scan %d", cinfo_.input_scan_number);
        }
        if (too_small_) {
            error = picture_fault(PictureFault::cut_short, kFormat,
                                  "its " + std::to_string(in_.file_size()) + " bytes cannot code " +
                                      size_in_pixels(cinfo_.image_width, cinfo_.image_height));
            return false;
        }
        switch (errors_.stop) {
        case Stop::stream:
            error = stream_stopped(in_, kFormat, std::string("it ends ") + place);
            return false;
        case Stop::corrupt:
            error = picture_fault(PictureFault::damaged, kFormat, std::string(errors_.message) + ", " + place);
            return false;
        case Stop::scans:
            error = picture_fault(PictureFault::damaged, kFormat, "more than " + std::to_string(kMostScans) + " scans");
            return false;
        default:
            break;
        }
        const std::string m = errors_.message;
        char text[160];
        switch (errors_.code) {
        case JERR_OUT_OF_MEMORY:
            status = kExitMemory;
            error = picture_fault(PictureFault::out_of_memory);
            return false;
        case JERR_NO_QUANT_TABLE:
            std::snprintf(text, sizeof text, "it uses a quantisation table (%d) that it does not define",
                          errors_.mgr.msg_parm.i[0]);
            error = picture_fault(PictureFault::damaged, kFormat, text);
            return false;
        case JERR_NO_HUFF_TABLE:
            std::snprintf(text, sizeof text, "it uses a Huffman table (%d) that it does not define",
                          errors_.mgr.msg_parm.i[0] & 0x0F);
            error = picture_fault(PictureFault::damaged, kFormat, text);
            return false;
        case JERR_BAD_PRECISION:
            error = picture_fault(PictureFault::unsupported, kFormat,
                                  "has " + std::to_string(errors_.mgr.msg_parm.i[0]) + "-bit samples");
            return false;
        case JERR_SOF_UNSUPPORTED: {
            const int sof = errors_.mgr.msg_parm.i[0];
            const bool lossless = sof == 0xC3 || sof == 0xC7 || sof == 0xCB || sof == 0xCF;
            std::snprintf(text, sizeof text, "is %s (SOF%d)", lossless ? "lossless" : "hierarchical", sof - 0xC0);
            error = picture_fault(PictureFault::unsupported, kFormat, text);
            return false;
        }
        case JERR_SOF_NO_SOS:
            error = picture_fault(PictureFault::damaged, kFormat, "it has no scan: its pixel data is missing");
            return false;
        case JERR_IMAGE_TOO_BIG:
            error = picture_fault(PictureFault::unsupported, kFormat, "is wider or taller than 65500 pixels");
            return false;
        case JERR_EMPTY_IMAGE:
            error = picture_fault(PictureFault::unsupported, kFormat, "gives its height only after its data (DNL)");
            return false;
        case JERR_BAD_J_COLORSPACE:
        case JERR_CONVERSION_NOTIMPL:
            std::snprintf(text, sizeof text, "has %d components in a colour space other than grey, YCbCr, RGB or CMYK",
                          cinfo_.num_components);
            error = picture_fault(PictureFault::unsupported, kFormat, text);
            return false;
        default:
            error = picture_fault(PictureFault::damaged, kFormat, m);
            return false;
        }
    }

    void warn() {
        if (errors_.mgr.num_warnings > 0 && warning.empty())
            warning = std::string("decoded past a fault in its data (") + errors_.warning + ")";
    }

    PictureStream& in_;
    jpeg_decompress_struct cinfo_ = {};
    ErrorManager errors_;
    SourceManager source_;
    jpeg_progress_mgr progress_ = {};
    bool created_ = false, cmyk_ = false, too_small_ = false, started_ = false;
};

}  // namespace

std::unique_ptr<PictureDecoder> open_jpeg(PictureStream& in) { return std::make_unique<JpegDecoder>(in); }

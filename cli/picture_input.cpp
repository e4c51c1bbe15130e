#include "picture_input.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "exif_orientation.h"
#include "exit_status.h"
#include "picture_decoder.h"
#include "picture_limits.h"
#include "worker_pool.h"

namespace {

// A refusal, as InputPicture or InputSamples.
template <typename Input = InputPicture>
Input refuse(int status, std::string why) {
    Input p;
    p.status = status;
    p.error = std::move(why);
    return p;
}

// What was done to the picture, for the run's note: "" when nothing was.
std::string fit_note(const char* size_text, int orientation, size_t uw, size_t uh, size_t ow, size_t oh, Fit fit,
                     const std::string& warning) {
    std::string note = size_text;
    if (const char* turn = orientation_text(orientation)) note += std::string(", ") + turn + " (its EXIF orientation)";
    if (ow != uw || oh != uh) {
        char fitted[64];
        std::snprintf(fitted, sizeof fitted, ", %s to %zu x %zu", fit == Fit::pad ? "padded" : "cropped", ow, oh);
        note += fitted;
    }
    if (!warning.empty()) note += "; " + warning;
    return note != size_text ? note : "";
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A 24-bit BMP that the engine's own reader takes as it is, as the window
// program does: square and of even side, or with a header too short or
// broken to tell (the reader's refusals say what is wrong). Only a file can
// be read again by the engine; a pipe goes through the decoder.
bool for_the_engines_reader(const std::vector<uint8_t>& b) {
    if (b.size() < 32) return true;
    if (le32(&b[28]) != 24) return false;
    const int32_t w = int32_t(le32(&b[18])), stored = int32_t(le32(&b[22]));
    if (w <= 0 || stored == 0 || stored == INT32_MIN) return true;
    const int32_t h = stored < 0 ? -stored : stored;
    return w == h && w % 2 == 0;
}

// The engine reads the 24-bit BMP itself; the views' memory is asked for
// here, with the engine's own need, so that a refusal states what the whole
// run needs. A file too short for its pixels is left to the reader's own
// refusal.
std::string engine_bmp_refusal(const std::vector<uint8_t>& b, int64_t file_size, uint64_t (*view_bytes)(uint64_t)) {
    if (b.size() < 32) return "";
    const int64_t side = int32_t(le32(&b[18])), offset = int32_t(le32(&b[10]));
    const uint64_t views = view_bytes(uint64_t(side));
    if (views == 0) return "";
    const int64_t row = bmpfile::stored_row_size(int32_t(side)), padding = row - 3 * side;
    // Both factors are below 2^33: doubles decide where the product may not fit.
    if (offset < 0 || double(file_size - offset) < double(row) * double(side) - double(padding)) return "";
    std::string why;
    transform_fits_memory(uint64_t(side), views, &why);
    return why;
}

std::string chomp(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// What decoding a w x h picture into a square of `side` holds beside the
// transform: the decoded picture (4 bytes a pixel), the decoder's own
// buffers (`work`) and the square (3 bytes a pixel).
uint64_t decoding_bytes(int64_t w, int64_t h, uint64_t work, uint64_t side) {
    return 4 * uint64_t(w) * uint64_t(h) + work + 3 * side * side;
}

}  // namespace

int fitted_side(int w, int h, Fit fit) {
    if (fit == Fit::none) return 0;
    if (fit == Fit::pad) {
        const int64_t longer = w > h ? w : h;
        return int((longer + 1) / 2 * 2);
    }
    const int shorter = w < h ? w : h;
    return shorter / 2 * 2;
}

void fit_picture(const uint8_t* rgba, int w, int h, Fit fit, int side, uint8_t* rgb, int orientation) {
    // The upright picture's size; its pixels are found in the stored one.
    const int uw = orientation_swaps_sides(orientation) ? h : w, uh = orientation_swaps_sides(orientation) ? w : h;
    // Offsets of the picture in the square (pad) or of the square in the
    // picture (crop); the odd pixel left over goes to the right and bottom.
    const int dx = (fit == Fit::pad ? side - uw : uw - side) / 2;
    const int dy = (fit == Fit::pad ? side - uh : uh - side) / 2;
    std::memset(rgb, 0, size_t(side) * size_t(side) * 3);
    for (int y = 0; y < side; ++y) {
        const int uy = fit == Fit::pad ? y - dy : y + dy;
        if (uy < 0 || uy >= uh) continue;
        for (int x = 0; x < side; ++x) {
            const int ux = fit == Fit::pad ? x - dx : x + dx;
            if (ux < 0 || ux >= uw) continue;
            int sx, sy;
            stored_position(orientation, w, h, ux, uy, &sx, &sy);
            const uint8_t* s = rgba + (size_t(sy) * size_t(w) + size_t(sx)) * 4;
            uint8_t* d = rgb + (size_t(y) * size_t(side) + size_t(x)) * 3;
            // Over black: c * alpha / 255, rounded to nearest.
            for (int k = 0; k < 3; ++k) d[k] = uint8_t((unsigned(s[k]) * s[3] + 127) / 255);
        }
    }
}

InputPicture open_picture(const std::string& path, Fit fit, uint64_t (*view_bytes)(uint64_t),
                          const std::atomic<bool>* cancel) {
    PictureStream in;
    std::string why;
    const InputFormat* format = open_input(in, path, &why);
    if (!format) return refuse(kExitInput, why);
    const std::vector<uint8_t>& first = in.peek(64);

    // The engine's own reader opens the file by its name, so standard input
    // (read once, already begun) always goes through the decoder.
    if (format->open == open_bmp && path != "-" && in.file_size() >= 0 && for_the_engines_reader(first)) {
        const std::string refusal = engine_bmp_refusal(first, in.file_size(), view_bytes);
        if (!refusal.empty()) return refuse(kExitMemory, chomp(refusal));
        InputPicture p;
        p.own_reader = true;
        return p;
    }

    // The header alone: nothing is decoded until the memory is known to suffice.
    in.limit(kMostHeaderBytes);
    std::unique_ptr<PictureDecoder> decoder = format->open(in);
    PictureHeader header;
    if (!decoder->read_header(&header)) return refuse(decoder->status, decoder->error);
    const int64_t w = header.width, h = header.height;
    if (w <= 0 || h <= 0 || w >= INT32_MAX || h >= INT32_MAX)
        return refuse(kExitInput, std::string("this ") + format->name + " is damaged: no size in its header");
    const int orientation = header.orientation;
    const int uw = int(orientation_swaps_sides(orientation) ? h : w),
              uh = int(orientation_swaps_sides(orientation) ? w : h);
    const int side = fitted_side(uw, uh, fit);
    char size_text[64];
    std::snprintf(size_text, sizeof size_text, "%lld x %lld %s", (long long)w, (long long)h, format->name);
    if (side < 2) return refuse(kExitInput, std::string(size_text) + ": no even square to crop to");
    {
        const uint64_t decoding = decoding_bytes(w, h, header.work_bytes, uint64_t(side));
        if (!transform_fits_memory(uint64_t(side), decoding + view_bytes(uint64_t(side)), &why)) {
            why = chomp(why);
            const int crop = fitted_side(uw, uh, Fit::crop);
            if (fit == Fit::pad && crop >= 2 && crop < side) {
                // The crop's need, as the same check counts it.
                const uint64_t need =
                    transform_need_bytes(uint64_t(crop), decoding_bytes(w, h, header.work_bytes, uint64_t(crop)) +
                                                             view_bytes(uint64_t(crop)));
                char more[128];
                std::snprintf(more, sizeof more, "; --fit crop (%d x %d) would need %.1f GB", crop, crop,
                              double((need + 99999999) / 100000000) / 10);
                why += more;
            }
            return refuse(kExitMemory, why);
        }
    }

    in.limit(in.consumed() + header.data_bytes);
    const size_t pixel_bytes = size_t(w) * size_t(h) * 4;
    std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[pixel_bytes]);
    if (!rgba) return refuse(kExitMemory, picture_fault(PictureFault::out_of_memory));
    // Between the steps too, each a pass over the picture: a stop is heard
    // within one of them.
    auto stopped = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    auto stop = [] {
        InputPicture p;
        p.cancelled = true;
        return p;
    };
    decoder->cancel = cancel;
    if (!decoder->read_pixels(rgba.get())) return decoder->cancelled ? stop() : refuse(decoder->status, decoder->error);
    const std::string warning = decoder->warning;
    decoder.reset();
    if (stopped()) return stop();

    InputPicture p;
    p.side = side;
    std::vector<uint8_t> square(size_t(side) * size_t(side) * 3);
    fit_picture(rgba.get(), int(w), int(h), fit, side, square.data(), orientation);
    rgba.reset();
    if (stopped()) return stop();
    p.picture.reset(new bmpfile());
    if (p.picture->assign(side, square.data()) != 0) return refuse(kExitInput, p.picture->error_text());
    if (stopped()) return stop();
    p.note = fit_note(size_text, orientation, size_t(uw), size_t(uh), size_t(side), size_t(side), fit, warning);
    return p;
}

namespace {

InputSamples refuse_samples(int status, std::string why) { return refuse<InputSamples>(status, std::move(why)); }

// The upright picture laid into the fitted frame (ow x oh): as fit_picture
// does for the square, at the samples' own precision, black around it. Rows
// are shared by a team: each sample is set once, by one thread.
template <class S>
void fit_samples(const S* rgba, int w, int h, int orientation, Fit fit, unsigned max_level, bool one_plane,
                 unsigned threads, InputSamples& out) {
    analysis::SamplePlanes& planes = out.planes;
    const size_t ow = planes.width, oh = planes.height;
    const int uw = orientation_swaps_sides(orientation) ? h : w, uh = orientation_swaps_sides(orientation) ? w : h;
    const int64_t dx = fit == Fit::pad ? (int64_t(ow) - uw) / 2 : fit == Fit::crop ? -((uw - int64_t(ow)) / 2) : 0;
    const int64_t dy = fit == Fit::pad ? (int64_t(oh) - uh) / 2 : fit == Fit::crop ? -((uh - int64_t(oh)) / 2) : 0;
    const size_t area = ow * oh;
    const bool square = !out.square.empty(), with_planes = !planes.data.empty();
    WorkerPool team(resolve_threads(threads));
    team.run(oh, nullptr, [&](size_t y, unsigned) {
        const int64_t uy = int64_t(y) - dy;
        for (size_t x = 0; x < ow; ++x) {
            const int64_t ux = int64_t(x) - dx;
            uint64_t c[3] = {0, 0, 0};
            if (uy >= 0 && uy < uh && ux >= 0 && ux < uw) {
                int sx, sy;
                stored_position(orientation, w, h, int(ux), int(uy), &sx, &sy);
                const S* s = rgba + (size_t(sy) * size_t(w) + size_t(sx)) * 4;
                for (int k = 0; k < 3; ++k)
                    c[k] = s[3] == max_level ? s[k] : (uint64_t(s[k]) * s[3] + max_level / 2) / max_level;
            }
            const size_t at = y * ow + x;
            if (!with_planes) {
            } else if (one_plane) {
                planes.data[at] = double(c[0]);
            } else {
                for (int k = 0; k < 3; ++k) planes.data[size_t(k) * area + at] = double(c[k]);
            }
            if (square)
                for (int k = 0; k < 3; ++k)
                    out.square[3 * at + size_t(k)] = uint8_t(max_level == 255 ? c[k] : c[k] >> 8);
        }
    });
}

}  // namespace

InputSamples open_samples(const std::string& path, Fit fit, bool engine_square, const SampleCheck& check,
                          const std::atomic<bool>* cancel, const std::function<bool(unsigned max_level)>& wants_planes,
                          unsigned threads) {
    PictureStream in;
    std::string why;
    const InputFormat* format = open_input(in, path, &why);
    if (!format) return refuse_samples(kExitInput, why);

    in.limit(kMostHeaderBytes);
    std::unique_ptr<PictureDecoder> decoder = format->open(in);
    PictureHeader header;
    if (!decoder->read_header(&header)) return refuse_samples(decoder->status, decoder->error);
    const int64_t w = header.width, h = header.height;
    if (w <= 0 || h <= 0 || w >= INT32_MAX || h >= INT32_MAX)
        return refuse_samples(kExitInput, picture_fault(PictureFault::no_size, format->name, size_in_pixels(w, h)));
    const int orientation = header.orientation;
    const bool swaps = orientation_swaps_sides(orientation);
    const int uw = int(swaps ? h : w), uh = int(swaps ? w : h);
    char size_text[64];
    std::snprintf(size_text, sizeof size_text, "%lld x %lld %s%s", (long long)w, (long long)h,
                  header.bits == 16 ? "16-bit " : "", format->name);
    size_t ow = size_t(uw), oh = size_t(uh);
    if (fit != Fit::none) {
        const int side = fitted_side(uw, uh, fit);
        if (side < 2) return refuse_samples(kExitInput, std::string(size_text) + ": no even square to crop to");
        ow = oh = size_t(side);
    }
    const bool one_plane = header.grey;
    const size_t planes = one_plane ? 1 : 3;
    const unsigned max_level = header.bits == 16 ? 65535 : 255;
    const bool with_planes = !wants_planes || wants_planes(max_level);
    const uint64_t raw = uint64_t(w) * uint64_t(h) * 4 * (header.bits == 16 ? 2 : 1);
    const SampleShape shape{ow, oh, planes, max_level,
                            raw + header.work_bytes +
                                (with_planes ? uint64_t(analysis::sample_planes_bytes(ow, oh, planes)) : 0) +
                                (engine_square ? 3 * uint64_t(ow) * oh : 0)};
    int status = kExitMemory;
    if (std::string refusal = check(shape, &status); !refusal.empty()) return refuse_samples(status, refusal);

    in.limit(in.consumed() + header.data_bytes);
    InputSamples p;
    p.max_level = max_level;
    auto stop = [] {
        InputSamples s;
        s.cancelled = true;
        return s;
    };
    try {
        p.planes.width = ow, p.planes.height = oh, p.planes.planes = planes;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> words;
        decoder->cancel = cancel;
        if (header.bits == 16) {
            words.resize(size_t(w) * size_t(h) * 4);
            if (!decoder->read_pixels16(words.data()))
                return decoder->cancelled ? stop() : refuse_samples(decoder->status, decoder->error);
        } else {
            bytes.resize(size_t(w) * size_t(h) * 4);
            if (!decoder->read_pixels(bytes.data()))
                return decoder->cancelled ? stop() : refuse_samples(decoder->status, decoder->error);
        }
        const std::string warning = decoder->warning;
        decoder.reset();
        if (cancel && cancel->load()) return stop();
        if (with_planes) p.planes.data.resize(ow * oh * planes);  // each set by fit_samples
        if (engine_square) p.square.assign(ow * oh * 3, 0);
        if (header.bits == 16)
            fit_samples(words.data(), int(w), int(h), orientation, fit, max_level, one_plane, threads, p);
        else
            fit_samples(bytes.data(), int(w), int(h), orientation, fit, max_level, one_plane, threads, p);
        if (cancel && cancel->load()) return stop();
        p.note = fit_note(size_text, orientation, size_t(uw), size_t(uh), ow, oh, fit, warning);
    } catch (const std::bad_alloc&) {
        return refuse_samples(kExitMemory, picture_fault(PictureFault::out_of_memory));
    }
    return p;
}

bool may_hold_deep_samples(const std::string& path) {
    if (path == "-") return true;
    PictureStream in;
    std::string why;
    const InputFormat* format = open_input(in, path, &why);
    if (!format || format->open != open_png) return false;
    // The IHDR chunk's bit depth, right after the signature, length, type,
    // width and height.
    const std::vector<uint8_t>& first = in.peek(25);
    return first.size() >= 25 && first[24] == 16;
}

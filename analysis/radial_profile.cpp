/*
 * Averages the power of a centred spectrum over rings of whole radius, then turns the result into
 * CSV or SVG text held in memory and writes such a text to disk. radial_profile makes the counts
 * and means that both formatters read, and radii() fixes how long those arrays are. The byte
 * estimates are built from the same line and point constants as the formatters' reserve calls, so
 * a change to a text's layout has to be carried into the constants too. Radii that hold no values
 * stay in the arrays with count 0, and both formatters pass over them.
 */
#include "radial_profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "frequency_radius.h"
#include "safe_file.h"

namespace {

// The shortest text that reads back as the same double, whatever the locale.
constexpr size_t kNumberChars = 24;  // "-2.2250738585072014e-308"
void append_number(std::string& out, double value) {
    char text[kNumberChars + 8];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}
// The largest 64-bit value has 20 digits, so the buffer cannot overflow.
void append_number(std::string& out, uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// to_chars writes a point as the decimal mark in every locale, which SVG attributes need. The 64
// characters are ample for the coordinates and tick labels passed here; the fixed form of a value
// like 1e100 would need more.
std::string fixed(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

// Indexed by plane number, and read only when there are exactly three planes.
const char* const kPlaneNames[] = {"red", "green", "blue"};

// Radii run from 0 to the largest inclusive, hence the + 1. An empty picture has none, and is
// answered before its sides reach the radius formula.
uint64_t radii(uint32_t width, uint32_t height) {
    return width && height ? uint64_t(largest_frequency_radius(width, height)) + 1 : 0;
}

// The title as XML text: markup characters escaped, bytes that are not
// UTF-8 (and characters XML does not allow) as U+FFFD.
constexpr size_t kEscapedBytesPerByte = 6;  // '"' as "&quot;"
// Each step takes one byte, or one whole UTF-8 sequence copied as it is, so the output is at most
// kEscapedBytesPerByte times the input; the SVG's reserve counts on that.
std::string xml_text(const std::string& text) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Tab, line feed and carriage return are the only characters below 0x20 that XML
                // 1.0 allows.
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += "\xEF\xBF\xBD";
                else
                    out += char(c);
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence (no overlong form, surrogate or value
        // past U+10FFFF), or one replacement character for its first byte.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // The lead byte's payload bits; the loop below shifts in six more from each continuation
        // byte. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        // The length is checked against the end of the text first, so the loop never reads past
        // it. Lead bytes above F4 could only start values past U+10FFFF.
        bool ok = len != 0 && c <= 0xF4 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Overlong forms show up as values too small for their length: E0 80 80 decodes to 0,
        // below 0x800. U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters.
        ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            // Only one byte is skipped, so the scan picks up again at the very next one. A text
            // cut off after E2 82 ends in two replacement characters, since 82 cannot start a
            // sequence either.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Tick values from lo to hi, about `wanted` of them, at 1, 2 or 5 times a
// power of ten.
double tick_step(double range, int wanted) {
    // The step returned is at least raw, so the range holds at most about `wanted` steps. Range
    // 0.5 with 8 wanted gives raw 0.0625 and decade 0.01; 0.01, 0.02 and 0.05 are too small, so
    // the step is 0.1. The range must be above zero for the logarithm.
    const double raw = range / wanted;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * decade >= raw) return m * decade;
    return 10 * decade;
}

}  // namespace

// The centre lies at H/2, W/2 in whole numbers, so row 0 and column 0 are at least as far from it
// as the last row and column, for even and odd sides alike.
uint32_t largest_frequency_radius(uint32_t width, uint32_t height) {
    return analysis::centred_whole_radius(0, 0, width, height);
}

// mean_power first collects plain sums and becomes means only in the last loop. The counts depend
// on the geometry alone, so one count array serves all planes.
RadialProfile radial_profile(const CentredSpectrum& spectrum) {
    RadialProfile profile;
    profile.width = spectrum.width;
    profile.height = spectrum.height;
    const uint64_t n = radii(spectrum.width, spectrum.height);
    profile.count.assign(n, 0);
    profile.mean_power.reserve(spectrum.planes.size());
    for (size_t p = 0; p < spectrum.planes.size(); ++p) profile.mean_power.emplace_back(n, 0.0);
    // Sums in row order, one value after another, as numpy's bincount adds;
    // a row's radii taken once for every plane.
    std::vector<uint32_t> radius(spectrum.width);
    for (uint32_t y = 0; y < spectrum.height; ++y) {
        for (uint32_t x = 0; x < spectrum.width; ++x) {
            // No value lies further out than the corner that sized the arrays, so this index stays
            // within them.
            radius[x] = analysis::centred_whole_radius(y, x, spectrum.width, spectrum.height);
            ++profile.count[radius[x]];
        }
        for (size_t p = 0; p < spectrum.planes.size(); ++p) {
            const double* row = spectrum.row(p, y);
            std::vector<double>& sum = profile.mean_power[p];
            for (uint32_t x = 0; x < spectrum.width; ++x) sum[radius[x]] += spectrum.power_at(row, x);
        }
    }
    // A radius without values keeps its 0; dividing would make it NaN.
    for (std::vector<double>& mean : profile.mean_power)
        for (uint64_t r = 0; r < n; ++r)
            if (profile.count[r]) mean[r] /= double(profile.count[r]);
    return profile;
}

// The count array, one array of means a plane with its vector object, and the row of radii used
// while summing.
uint64_t radial_profile_bytes(uint32_t width, uint32_t height, size_t planes) {
    return radii(width, height) * (sizeof(uint64_t) + planes * sizeof(double)) + planes * sizeof(std::vector<double>) +
           uint64_t(width) * sizeof(uint32_t);
}

namespace {
// Ten digits hold any 32-bit radius; then come a comma, the frequency, a comma and a number for
// each plane, and the newline. Three planes make 10 + 1 + 24 + 75 + 1 = 111 bytes.
uint64_t csv_line_bytes(size_t planes) { return 10 + 1 + kNumberChars + planes * (1 + kNumberChars) + 1; }
// "radius,frequency" and its newline take 17 of the 20 bytes. Twelve a plane cover ",green" as
// well as ",plane" with up to six digits.
uint64_t csv_header_bytes(size_t planes) { return 20 + planes * 12; }
}  // namespace

std::string radial_profile_csv(const RadialProfile& profile) {
    const size_t planes = profile.mean_power.size();
    std::string out;
    // Room for every radius, including those skipped below, so the string does not grow while it
    // is filled. Growing would hold the old and the new buffer at once, more than
    // radial_profile_csv_bytes counts.
    out.reserve(size_t(csv_header_bytes(planes) + profile.count.size() * csv_line_bytes(planes)));
    out += "radius,frequency";
    for (size_t p = 0; p < planes; ++p)
        out += planes == 3   ? std::string(",") + kPlaneNames[p]
               : planes == 1 ? std::string(",power")
                             : ",plane" + std::to_string(p + 1);
    out += '\n';
    for (size_t r = 0; r < profile.count.size(); ++r) {
        // Radius numbers in the table can therefore have gaps; a row's index is not its radius.
        if (!profile.count[r]) continue;
        // The cast picks the integer overload of append_number, so the radius is written as a
        // whole number.
        append_number(out, uint64_t(r));
        out += ',';
        append_number(out, analysis::whole_radius_frequency(uint32_t(r), profile.width, profile.height));
        for (size_t p = 0; p < planes; ++p) {
            out += ',';
            append_number(out, profile.mean_power[p][r]);
        }
        out += '\n';
    }
    return out;
}

uint64_t radial_profile_csv_bytes(uint32_t width, uint32_t height, size_t planes) {
    // The same sum as the reserve in radial_profile_csv; the two have to change together.
    const uint64_t text = csv_header_bytes(planes) + radii(width, height) * csv_line_bytes(planes);
    return text + SafeFile::buffer_bytes(text);
}

namespace {

// The plot's frame, in SVG user units (pixels).
constexpr double kWidth = 800, kHeight = 500;
// The margins leave a plot area of 800 - 90 - 24 = 686 by 500 - 56 - 64 = 380 units.
constexpr double kLeft = 90, kRight = 24, kTop = 56, kBottom = 64;
constexpr uint64_t kSvgFixedBytes = 16384;  // the frame, ticks, labels and legend
// A point " 123.45,678.90" (14), and a polyline opened and closed (40) at
// most every other point.
constexpr uint64_t kSvgPointBytes = 40;

}  // namespace

// Fixes both axis ranges first, since every coordinate depends on them, then appends the elements
// from back to front: SVG paints in document order, so the curves cover the grid and the legend
// covers the curves.
std::string radial_profile_svg(const RadialProfile& profile, const std::string& title) {
    const size_t planes = profile.mean_power.size();
    const size_t n = profile.count.size();
    // The ranges: frequency from 0 to the largest, in tenths; log10 power
    // over every positive mean, in whole decades.
    double fmax = n ? analysis::whole_radius_frequency(uint32_t(n - 1), profile.width, profile.height) : 0.5;
    // A largest frequency of 0.707 gives an axis up to 0.8. The 1e-9 keeps a value a rounding
    // error above 0.5 from being pushed to 0.6, and the floor of 0.1 keeps px from dividing by
    // zero for a 1 x 1 spectrum.
    fmax = std::max(0.1, std::ceil(fmax * 10 - 1e-9) / 10);
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& mean : profile.mean_power)
        for (size_t r = 0; r < n; ++r)
            if (profile.count[r] && mean[r] > 0 && std::isfinite(mean[r])) {
                lo = std::min(lo, std::log10(mean[r]));
                hi = std::max(hi, std::log10(mean[r]));
            }
    // With no positive finite mean, lo and hi are still at their opposite infinities and the test
    // fails; the axis then falls back to one decade.
    const bool any = lo <= hi;
    if (!any) lo = 0, hi = 1;
    lo = std::floor(lo);
    hi = std::ceil(hi);
    // If every mean is exactly 100, both ends are 2; widening to 2..3 keeps py from dividing by
    // zero.
    if (hi <= lo) hi = lo + 1;
    const double plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;
    auto px = [&](double f) { return kLeft + f / fmax * plot_w; };
    // SVG's y grows downwards, so hi maps to the top edge. With decades 0 to 4, a mean of 10 lies
    // at 56 + 3/4 * 380 = 341.
    auto py = [&](double l) { return kTop + (hi - l) / (hi - lo) * plot_h; };

    std::string out;
    out.reserve(size_t(kSvgFixedBytes + title.size() * kEscapedBytesPerByte + planes * n * kSvgPointBytes));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(kWidth, 0) + "\" height=\"" +
           fixed(kHeight, 0) + "\" viewBox=\"0 0 " + fixed(kWidth, 0) + " " + fixed(kHeight, 0) +
           "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"13\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text x=\"" + fixed(kWidth / 2, 1) + "\" y=\"30\" text-anchor=\"middle\" font-size=\"16\">" +
           xml_text(title) + "</text>\n";
    // Grid and ticks.
    out += "<g stroke=\"#d8d8d8\" stroke-width=\"1\">\n";
    const double fstep = tick_step(fmax, 8);
    // The 1e-9 keeps the last tick when the division lands just below a whole number.
    const int fticks = int(std::floor(fmax / fstep + 1e-9));
    // Steps under one decade are raised to 1, because the labels print whole exponents. Twenty
    // decades give raw 2.5 and so a tick at every fifth.
    const double lstep = std::max(1.0, tick_step(hi - lo, 8));
    const int lticks = int(std::floor((hi - lo) / lstep + 1e-9));
    for (int i = 0; i <= fticks; ++i)
        out += "<line x1=\"" + fixed(px(i * fstep), 2) + "\" y1=\"" + fixed(kTop, 2) + "\" x2=\"" +
               fixed(px(i * fstep), 2) + "\" y2=\"" + fixed(kTop + plot_h, 2) + "\"/>\n";
    for (int i = 0; i <= lticks; ++i)
        out += "<line x1=\"" + fixed(kLeft, 2) + "\" y1=\"" + fixed(py(lo + i * lstep), 2) + "\" x2=\"" +
               fixed(kLeft + plot_w, 2) + "\" y2=\"" + fixed(py(lo + i * lstep), 2) + "\"/>\n";
    out += "</g>\n";
    out += "<rect x=\"" + fixed(kLeft, 2) + "\" y=\"" + fixed(kTop, 2) + "\" width=\"" + fixed(plot_w, 2) +
           "\" height=\"" + fixed(plot_h, 2) + "\" fill=\"none\" stroke=\"black\"/>\n";
    out += "<g text-anchor=\"middle\">\n";
    for (int i = 0; i <= fticks; ++i) {
        const double x = px(i * fstep);
        out += "<line x1=\"" + fixed(x, 2) + "\" y1=\"" + fixed(kTop + plot_h, 2) + "\" x2=\"" + fixed(x, 2) +
               "\" y2=\"" + fixed(kTop + plot_h + 5, 2) + "\" stroke=\"black\"/>";
        out += "<text x=\"" + fixed(x, 2) + "\" y=\"" + fixed(kTop + plot_h + 20, 2) + "\">" +
               fixed(i * fstep, fstep < 0.1 ? 2 : 1) + "</text>\n";
    }
    out += "</g>\n<g text-anchor=\"end\">\n";
    for (int i = 0; i <= lticks; ++i) {
        const double y = py(lo + i * lstep);
        out += "<line x1=\"" + fixed(kLeft - 5, 2) + "\" y1=\"" + fixed(y, 2) + "\" x2=\"" + fixed(kLeft, 2) +
               "\" y2=\"" + fixed(y, 2) + "\" stroke=\"black\"/>";
        // The exponent is a smaller tspan shifted up by 7 units, which makes it a superscript of
        // the 10.
        out += "<text x=\"" + fixed(kLeft - 8, 2) + "\" y=\"" + fixed(y + 5, 2) +
               "\">10<tspan dy=\"-7\" font-size=\"10\">" + fixed(lo + i * lstep, 0) + "</tspan></text>\n";
    }
    out += "</g>\n";
    out += "<text x=\"" + fixed(kLeft + plot_w / 2, 2) + "\" y=\"" + fixed(kHeight - 18, 2) +
           "\" text-anchor=\"middle\">frequency (cycles per pixel)</text>\n";
    out += "<text transform=\"translate(22 " + fixed(kTop + plot_h / 2, 2) +
           ") rotate(-90)\" text-anchor=\"middle\">mean power |X|\xC2\xB2 (log scale)</text>\n";
    if (!any)
        out += "<text x=\"" + fixed(kLeft + plot_w / 2, 2) + "\" y=\"" + fixed(kTop + plot_h / 2, 2) +
               "\" text-anchor=\"middle\">no power above zero</text>\n";

    // One line a plane, broken where a mean is zero (no logarithm there);
    // radii that hold no value are passed over.
    const char* const colours[] = {"#d62728", "#2ca02c", "#1f77b4"};
    out += "<g fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\">\n";
    for (size_t p = 0; p < planes; ++p) {
        // Without exactly three planes every curve is the same grey, which is why the legend then
        // needs one entry only.
        const char* colour = planes == 3 ? colours[p] : "#555555";
        // True while a polyline's points attribute is still unfinished. Each path that leaves the
        // line, a break or the end of the plane, has to close it, or the XML is malformed.
        bool open = false;
        for (size_t r = 0; r < n; ++r) {
            if (!profile.count[r]) continue;
            const double m = profile.mean_power[p][r];
            // Written as a negation so that NaN ends the line too. An empty radius was skipped
            // above without touching `open`, so the line runs straight across it.
            if (!(m > 0 && std::isfinite(m))) {
                if (open) out += "\"/>\n";
                open = false;
                continue;
            }
            if (!open)
                out += std::string("<polyline stroke=\"") + colour + "\" points=\"";
            else
                out += ' ';
            open = true;
            out += fixed(px(analysis::whole_radius_frequency(uint32_t(r), profile.width, profile.height)), 2) + "," +
                   fixed(py(std::log10(m)), 2);
        }
        if (open) out += "\"/>\n";
    }
    out += "</g>\n";
    // The legend, top right inside the frame.
    const size_t entries = planes == 3 ? 3 : 1;
    // The box begins 10 units left of lx, at 656, and is 112 wide, so it ends at 768, inside the
    // frame's right edge at 776.
    const double lx = kLeft + plot_w - 110, ly = kTop + 12;
    out += "<rect x=\"" + fixed(lx - 10, 2) + "\" y=\"" + fixed(ly - 6, 2) + "\" width=\"112\" height=\"" +
           fixed(20.0 * entries + 4, 2) + "\" fill=\"white\" fill-opacity=\"0.85\" stroke=\"#999999\"/>\n";
    for (size_t e = 0; e < entries; ++e) {
        const double y = ly + 20.0 * e + 8;
        out += "<line x1=\"" + fixed(lx, 2) + "\" y1=\"" + fixed(y, 2) + "\" x2=\"" + fixed(lx + 28, 2) + "\" y2=\"" +
               fixed(y, 2) + "\" stroke=\"" + (planes == 3 ? colours[e] : "#555555") + "\" stroke-width=\"2\"/>";
        out += "<text x=\"" + fixed(lx + 36, 2) + "\" y=\"" + fixed(y + 4.5, 2) + "\">" +
               (planes == 3 ? kPlaneNames[e] : "grey") + "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

uint64_t radial_profile_svg_bytes(uint32_t width, uint32_t height, size_t planes, size_t title_bytes) {
    // Mirrors the reserve in radial_profile_svg, with the title at its worst-case escaped length.
    const uint64_t text =
        kSvgFixedBytes + title_bytes * kEscapedBytesPerByte + planes * radii(width, height) * kSvgPointBytes;
    return text + SafeFile::buffer_bytes(text);
}

// The steps are chained by ||, so the first failure skips the rest, and commit is reached only
// after the whole text was written.
bool write_text_file(const std::string& path, const std::string& text, std::string& error,
                     const std::atomic<bool>* cancel) {
    SafeFile file;
    // Set before the first step, so that create, write and commit all run with the flag in place.
    file.cancel = cancel;
    if (!file.create(path, text.size()) || !file.write(text.data(), text.size()) || !file.commit()) {
        // A cancelled write gets its own message instead of the file's error text.
        error = file.cancelled() ? "Cancelled: " + path + " not written" : file.error();
        return false;
    }
    return true;
}

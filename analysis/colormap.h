// Colour maps for the views of a spectrum: a level 0..255 to an 8-bit RGB
// colour, each map matplotlib's of the same name sampled at 256 points.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// gray, viridis, inferno and magma run from dark to light; twilight is
// cyclic (its ends meet), for phase.
enum class ColourMap { gray, viridis, inferno, magma, twilight };

struct Rgb8 {
    uint8_t red, green, blue;
    bool operator==(const Rgb8&) const = default;
};

// Level k is matplotlib.colormaps[name].resampled(256)(k, bytes=True): the
// map at k / 255 with matplotlib's own conversion to bytes, floor(255 * c).
Rgb8 colour_of(ColourMap map, uint8_t level);

// "gray", "viridis", "inferno", "magma", "twilight".
std::string_view colour_map_name(ColourMap map);
// The map of that name (exactly as above), none for any other text.
std::optional<ColourMap> colour_map_named(std::string_view name);
// Every map, in the order above.
inline constexpr ColourMap kColourMaps[] = {ColourMap::gray, ColourMap::viridis, ColourMap::inferno, ColourMap::magma,
                                            ColourMap::twilight};

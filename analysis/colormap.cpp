/*
 * Looks a colour up by map and level, and finds a map from its name by comparing against
 * colour_map_name's own answers.
 */
#include "colormap.h"

#include "colormap_tables.h"

static_assert(std::size(kColourMaps) == kColourMapCount);

Rgb8 colour_of(ColourMap map, uint8_t level) {
    // The enumerator's value is the table index, so the enum and the tables must keep one order.
    const uint8_t* c = kColourMapTables[int(map)][level];
    return {c[0], c[1], c[2]};
}

std::string_view colour_map_name(ColourMap map) {
    switch (map) {
    case ColourMap::gray:
        return "gray";
    case ColourMap::viridis:
        return "viridis";
    case ColourMap::inferno:
        return "inferno";
    case ColourMap::magma:
        return "magma";
    case ColourMap::twilight:
        return "twilight";
    }
    return "";
}

std::optional<ColourMap> colour_map_named(std::string_view name) {
    for (ColourMap map : kColourMaps)
        if (colour_map_name(map) == name) return map;
    return std::nullopt;
}

// The glow image, built into the program: a 64 x 36 RGBA PNG whose rows 0-31 hold the upper
// half of a round glow centred on (32, 32), rows 32-33 nothing, and row 35 the cross-section of
// a line (row 34 repeats row 31, so that bilinear sampling of row 35 blends into a like row).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

/// The name the glow image is registered under, as the address "incbin::part6.png" opens it.
inline constexpr std::string_view GLOW_NAME = "part6.png";

/// The PNG file's bytes, exactly as committed in assets/part6.png.
std::span<const uint8_t> GlowPng();

}  // namespace assets

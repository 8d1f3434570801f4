// Files carried inside the program, opened through addresses "incbin::NAME".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

inline constexpr std::string_view EMBEDDED_PREFIX = "incbin::";

/// Registers bytes under a name; registering a name a second time changes nothing.
void RegisterEmbeddedFile(std::string_view name, const uint8_t* bytes, std::size_t size);
/// The bytes behind "incbin::NAME", or nothing for another address or an unknown name.
std::optional<std::span<const uint8_t>> OpenEmbedded(std::string_view address);

}  // namespace platform

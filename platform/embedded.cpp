// The registry of files built into the program.
#include "platform/embedded.h"

#include <string>
#include <unordered_map>

namespace platform {
namespace {

// Function-local, so registering from a static initialiser in another file finds it built.
std::unordered_map<std::string, std::span<const uint8_t>>& Registry() {
  static std::unordered_map<std::string, std::span<const uint8_t>> files;
  return files;
}

}  // namespace

void RegisterEmbeddedFile(std::string_view name, const uint8_t* bytes, std::size_t size) {
  // try_emplace keeps the first registration: a second one under the same name changes nothing.
  Registry().try_emplace(std::string(name), bytes, size);
}

std::optional<std::span<const uint8_t>> OpenEmbedded(std::string_view address) {
  if (!address.starts_with(EMBEDDED_PREFIX)) return std::nullopt;
  auto& files = Registry();
  const auto found = files.find(std::string(address.substr(EMBEDDED_PREFIX.size())));
  if (found == files.end()) return std::nullopt;
  return found->second;
}

}  // namespace platform

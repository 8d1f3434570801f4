#include "tools/trace_options.h"

#include <charconv>
#include <string_view>

namespace trace {

namespace {

// The whole text must be one decimal Int: no sign but '-', no spaces, no trailing characters.
bool ParseInt(std::string_view text, int32_t* value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, *value);
  return result.ec == std::errc() && result.ptr == end && !text.empty();
}

}  // namespace

bool ParseOptions(std::span<const char* const> args, Options* options, std::string* error) {
  *options = Options();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    if (option != "--frames" && option != "--pointer" && option != "--shot") {
      *error = "unknown argument '" + std::string(option) + "'";
      return false;
    }
    if (i + 1 == args.size()) {
      *error = std::string(option) + " needs a value";
      return false;
    }
    const std::string_view value = args[++i];
    if (option == "--frames") {
      if (!ParseInt(value, &options->frames) || options->frames < 0) {
        *error = "--frames needs a whole number of at least 0, not '" + std::string(value) + "'";
        return false;
      }
    } else if (option == "--pointer") {
      const size_t comma = value.find(',');
      if (comma == std::string_view::npos ||
          !ParseInt(value.substr(0, comma), &options->pointerX) ||
          !ParseInt(value.substr(comma + 1), &options->pointerY)) {
        *error = "--pointer needs X,Y in whole pixels, not '" + std::string(value) + "'";
        return false;
      }
    } else {
      if (value.empty()) {
        *error = "--shot needs a file name";
        return false;
      }
      options->shot = value;
    }
  }
  // The shot shows a frame as the demo draws it; the start-up state has never been drawn.
  if (!options->shot.empty() && options->frames == 0) {
    *error = "--shot needs at least one frame";
    return false;
  }
  return true;
}

}  // namespace trace

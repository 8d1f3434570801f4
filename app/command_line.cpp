/*
 * Splits an argument list into option names and values, and turns value text into range-checked
 * numbers. Value and NoValue work on what the latest Next stored, and Value may move the shared
 * position past one more argument.
 */
#include "app/command_line.h"

#include <charconv>

namespace command_line {

bool Options::Next(std::string_view* name) {
  if (next_ == args_.size()) return false;
  const std::string_view arg = args_[next_++];
  // Only the first '=' after a leading "--" splits: "--a=b=c" gives "--a" and "b=c".
  const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
  hasInlineValue_ = equals != std::string_view::npos;
  name_ = hasInlineValue_ ? arg.substr(0, equals) : arg;
  inlineValue_ = hasInlineValue_ ? arg.substr(equals + 1) : std::string_view();
  *name = name_;
  return true;
}

bool Options::Value(std::string_view* value, std::string* error) {
  if (hasInlineValue_) {
    *value = inlineValue_;
  } else if (next_ < args_.size()) {
    *value = args_[next_++];
  } else {
    *error = std::string(name_) + " needs a value";
    return false;
  }
  return true;
}

bool Options::NoValue(std::string* error) const {
  if (!hasInlineValue_) return true;
  *error = std::string(name_) + " takes no value";
  return false;
}

bool ParseWhole(std::string_view text, int32_t* value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, *value);
  // "12x" fails because from_chars stops before end, yet 12 is already stored in *value; a number
  // beyond int32_t sets ec.
  return result.ec == std::errc() && result.ptr == end && !text.empty();
}

bool ParseCount(std::string_view name, std::string_view text, int32_t low, int32_t high,
                int32_t* value, std::string* error) {
  // Parsing into a local leaves the caller's *value untouched when the text is rejected.
  int32_t parsed = 0;
  if (ParseWhole(text, &parsed) && parsed >= low && parsed <= high) {
    *value = parsed;
    return true;
  }
  *error = std::string(name) + " needs a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not '" + std::string(text) + "'";
  return false;
}

}  // namespace command_line

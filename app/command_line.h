// The command lines of the demo and its tools: options of the form "--name value" or
// "--name=value", read one by one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace command_line {

/// Walks the arguments after the program name, one option at a time.
class Options {
 public:
  explicit Options(std::span<const char* const> args) : args_(args) {}

  /// Reads the next option's name ("--frames" of both "--frames 5" and "--frames=5"); false
  /// when none is left.
  bool Next(std::string_view* name);
  /// The value of the option just read: the text after its '=', else the next argument. False
  /// with a one-line reason when there is none (or the '=' is followed by nothing).
  bool Value(std::string_view* value, std::string* error);
  /// For an option that takes no value: false with a one-line reason when "=value" came with it.
  bool NoValue(std::string* error) const;

 private:
  std::span<const char* const> args_;
  size_t next_ = 0;
  std::string_view name_;
  std::string_view inlineValue_;
  bool hasInlineValue_ = false;
};

/// The whole text as one decimal number: an optional '-', digits, nothing else.
bool ParseWhole(std::string_view text, int32_t* value);

/// `text` as a whole number from `low` to `high`; false with a one-line reason naming `name`.
bool ParseCount(std::string_view name, std::string_view text, int32_t low, int32_t high,
                int32_t* value, std::string* error);

}  // namespace command_line

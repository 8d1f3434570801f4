// A small strict JSON reader for checking the trace's output: objects keep their keys in the
// order written, and numbers keep their text so that floats can be read back exactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace json {

struct Member;

struct Value {
  enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
  bool boolean = false;
  std::string text;  ///< a number's text, or a string's decoded UTF-8
  std::vector<Value> items;
  /// An object's members, in the order written. A struct declared after Value rather than a
  /// pair: a pair of an incomplete Value may not be named inside Value itself (clang refuses).
  std::vector<Member> members;

  /// The member of that name; fails the calling test's expectations through a null value.
  const Value& operator[](std::string_view name) const;
  const Value& operator[](size_t index) const { return items.at(index); }
  std::vector<std::string> Keys() const;
};

struct Member {
  std::string name;
  Value value;
};

/// Parses one JSON text (RFC 8259, no extensions, nothing after the value but spaces).
/// False with the offset and a reason in `error` when the text is not JSON.
bool Parse(std::string_view text, Value* out, std::string* error);

}  // namespace json

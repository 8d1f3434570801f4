/*
 * Turns JSON text into a tree of Values by recursive descent, and looks members up in that tree.
 * Parse clears the result and hands the text to a Parser made for that one call. The parsing
 * methods share pos_, the offset of the next unread byte: each starts on the first byte of its
 * construct and, on success, leaves pos_ just past it. A failure stores its reason and returns
 * false through all the callers, so pos_ still marks where reading stopped when Document writes
 * both into the error.
 */
#include "tests/tools/json_check.h"

#include <cstdint>

namespace json {

const Value& Value::operator[](std::string_view name) const {
  // One static null Value serves every miss, so the returned reference stays valid. It has no
  // members itself, so a chained lookup such as v["a"]["b"] also ends here when "a" is missing.
  static const Value NONE;
  for (const auto& [key, value] : members) {
    // ParseObject keeps duplicate names, and the first one written is the one found here; Keys
    // lists them all.
    if (key == name) return value;
  }
  return NONE;
}

std::vector<std::string> Value::Keys() const {
  std::vector<std::string> keys;
  for (const auto& member : members) keys.push_back(member.name);
  return keys;
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // On failure `out` may hold the part of the tree built so far, so callers should use it only
  // after a true result.
  bool Document(Value* out, std::string* error) {
    if (!ParseValue(out, 0)) {
      *error = "at " + std::to_string(pos_) + ": " + reason_;
      return false;
    }
    SkipSpace();
    if (pos_ != text_.size()) {
      *error = "at " + std::to_string(pos_) + ": text after the value";
      return false;
    }
    return true;
  }

 private:
  // Returns false so that a caller can record the reason and leave in one statement.
  bool Fail(const char* reason) {
    reason_ = reason;
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool Literal(std::string_view word) {
    // Only the word itself is compared. In "[truex]" the literal is accepted, and ParseArray then
    // fails on the 'x' because it wants ',' or ']'.
    if (text_.substr(pos_, word.size()) != word) return Fail("unknown literal");
    pos_ += word.size();
    return true;
  }

  bool ParseValue(Value* out, int depth) {
    // Bounds the recursion, and so the stack. The outermost value has depth 0 and each array or
    // object adds one, so 65 nested empty arrays pass and a 66th fails.
    if (depth > 64) return Fail("nested too deeply");
    SkipSpace();
    if (pos_ == text_.size()) return Fail("value expected");
    const char c = text_[pos_];
    if (c == '{') return ParseObject(out, depth);
    if (c == '[') return ParseArray(out, depth);
    if (c == '"') {
      out->kind = Value::STRING;
      return ParseString(&out->text);
    }
    if (c == 't' || c == 'f') {
      out->kind = Value::BOOL;
      out->boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      out->kind = Value::NUL;
      return Literal("null");
    }
    // Any other character lands here too, so a stray one is reported as "number expected".
    return ParseNumber(out);
  }

  bool ParseObject(Value* out, int depth) {
    out->kind = Value::OBJECT;
    ++pos_;
    SkipSpace();
    // The empty object is handled before the loop because the loop insists on a member each time
    // round. That is also what rejects a trailing comma, as in {"a":1,}.
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipSpace();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("member name expected");
      if (!ParseString(&key)) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("':' expected");
      ++pos_;
      Value value;
      if (!ParseValue(&value, depth + 1)) return false;
      out->members.push_back({std::move(key), std::move(value)});
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return Fail("',' or '}' expected");
    }
  }

  bool ParseArray(Value* out, int depth) {
    out->kind = Value::ARRAY;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      Value item;
      // After a trailing comma, as in "[1,]", this call meets the ']' and fails in ParseNumber.
      if (!ParseValue(&item, depth + 1)) return false;
      out->items.push_back(std::move(item));
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Fail("',' or ']' expected");
    }
  }

  bool Digits() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // ParseValue has already checked that a character is left, so the first read needs no bounds
  // test.
  bool ParseNumber(Value* out) {
    const size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    // A leading zero stands alone: "012" is read as 0, and the "12" left over makes the caller
    // fail.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return Fail("number expected");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!Digits()) return Fail("digits expected after '.'");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!Digits()) return Fail("digits expected in the exponent");
    }
    out->kind = Value::NUMBER;
    out->text = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  bool Hex4(uint32_t* unit) {
    // Checking all four digits up front lets the loop read without a bounds test.
    if (pos_ + 4 > text_.size()) return Fail("four hex digits expected");
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      *unit <<= 4;
      if (c >= '0' && c <= '9') {
        *unit |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        *unit |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        *unit |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return Fail("hex digit expected");
      }
    }
    return true;
  }

  // Writes one code point in one to four bytes. For 0xE9 the top bits give 0xC0 | 3 = 0xC3 and the
  // low six give 0x80 | 0x29 = 0xA9.
  static void PutUtf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Escapes are decoded; a lone surrogate escape is kept as its three-byte form so that the
  // caller can see it.
  bool ParseString(std::string* out) {
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) return Fail("unterminated string");
      // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative
      // and fail the control character test below.
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      if (pos_ >= text_.size()) return Fail("unterminated escape");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t unit;
          if (!Hex4(&unit)) return false;
          // A high surrogate is only half a character, so the next escape is read ahead to look
          // for its other half.
          if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const size_t back = pos_;
            pos_ += 2;
            uint32_t low;
            if (!Hex4(&low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = back;
            }
          }
          PutUtf8(out, unit);
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
  }

  // Only a view: the caller's text must outlive the Parser.
  std::string_view text_;
  size_t pos_ = 0;
  std::string reason_;
};

}  // namespace

bool Parse(std::string_view text, Value* out, std::string* error) {
  *out = Value();
  return Parser(text).Document(out, error);
}

}  // namespace json

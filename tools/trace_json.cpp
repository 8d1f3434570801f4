#include "tools/trace_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"

using namespace polyglow;

namespace trace {

void AppendFloat(std::string* out, float value) {
  if (!std::isfinite(value)) {
    out->append("null");
    return;
  }
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
  AppendShortestFloat(out, value);
#else
  // Without a format argument to_chars gives the shortest text that reads back to the same
  // float, which is what lets a reader compare traces bit for bit.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
#endif
}

namespace {

// A decimal d.ddd x 10^exponent, its digits without the point.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The value correctly rounded to `count` significant digits, as printf's %e rounds it.
Decimal RoundedDecimal(float value, int count) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.*e", count - 1, static_cast<double>(value));
  const std::string_view text(buffer);
  const size_t e = text.find('e');
  Decimal decimal;
  for (const char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') decimal.digits.push_back(c);
  }
  decimal.exponent = std::atoi(buffer + e + 1);
  return decimal;
}

// The neighbour of `decimal` one unit in its last digit up or down, with the same count of
// digits: below 1.000 lies 9.999 of the decade beneath, above 9.999 lies 1.000 of the one above.
Decimal Neighbour(Decimal decimal, bool up) {
  std::string& digits = decimal.digits;
  size_t k = digits.size();
  if (up) {
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0) {
      digits[0] = '1';
      ++decimal.exponent;
    } else {
      ++digits[k - 1];
    }
    return decimal;
  }
  while (k > 0 && digits[k - 1] == '0') digits[--k] = '9';
  --digits[k - 1];
  if (digits[0] == '0') {
    // Only 1.000 reaches here: the decade beneath holds 9.999.
    digits.assign(digits.size(), '9');
    --decimal.exponent;
  }
  return decimal;
}

bool ReadsBackAs(const Decimal& decimal, float value) {
  std::string text = decimal.digits;
  text += 'e';
  text += std::to_string(decimal.exponent - static_cast<int>(decimal.digits.size()) + 1);
  return std::strtof(text.c_str(), nullptr) == value;
}

// The decimal of `count` digits closest to the value that reads back to it, if there is one.
bool ShortestWith(float value, int count, Decimal* decimal) {
  Decimal rounded = RoundedDecimal(value, count);
  if (ReadsBackAs(rounded, value)) {
    *decimal = rounded;
    return true;
  }
  const double near =
      std::strtod((rounded.digits + "e" +
                   std::to_string(rounded.exponent - static_cast<int>(rounded.digits.size()) + 1))
                      .c_str(),
                  nullptr);
  const Decimal other = Neighbour(rounded, near < static_cast<double>(value));
  if (!ReadsBackAs(other, value)) return false;
  *decimal = other;
  return true;
}

}  // namespace

// The shortest count of significant digits that reads back to the value, and of those the
// closest: the correctly rounded decimal when it reads back, else its neighbour on the value's
// other side (the decimals that read back form an interval around the value, so if any of that
// many digits does, one of the two does). Then whichever of the fixed and the scientific forms
// is shorter, fixed on a tie, as to_chars writes them.
void AppendShortestFloat(std::string* out, float value) {
  if (std::signbit(value)) out->push_back('-');
  const float magnitude = std::fabs(value);
  if (magnitude == 0.0f) {
    out->push_back('0');
    return;
  }
  // Whether some decimal of a count of digits reads back only grows with the count (a decimal
  // that does is one with a trailing zero more), and nine digits always do: a binary search.
  Decimal decimal;
  int fails = 0, holds = 9;
  while (holds - fails > 1) {
    const int count = (fails + holds) / 2;
    Decimal found;
    if (ShortestWith(magnitude, count, &found)) {
      holds = count;
      decimal = found;
    } else {
      fails = count;
    }
  }
  if (decimal.digits.empty()) ShortestWith(magnitude, 9, &decimal);
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();

  const std::string& digits = decimal.digits;
  const int count = static_cast<int>(digits.size());
  const int exponent = decimal.exponent;
  std::string fixed;
  if (exponent >= count - 1) {
    // A whole number: fixed notation writes all its digits, the exact ones (a float this far
    // from zero is a whole number itself).
    char whole[48];
    std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(magnitude));
    fixed = whole;
  } else if (exponent >= 0) {
    fixed = digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
            digits.substr(static_cast<size_t>(exponent + 1));
  } else {
    fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  std::string scientific = digits.substr(0, 1);
  if (count > 1) scientific += "." + digits.substr(1);
  char power[16];
  std::snprintf(power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  scientific += power;
  out->append(fixed.size() <= scientific.size() ? fixed : scientific);
}

void AppendInt(std::string* out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
}

namespace {

void AppendEscape(std::string* out, uint32_t unit) {
  static constexpr char HEX[] = "0123456789abcdef";
  const char escape[] = {
      '\\',          'u', HEX[(unit >> 12) & 15], HEX[(unit >> 8) & 15], HEX[(unit >> 4) & 15],
      HEX[unit & 15]};
  out->append(escape, sizeof escape);
}

void AppendUtf8(std::string* out, uint32_t code) {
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

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void AppendString(std::string* out, TextView text) {
  out->push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t unit = text[i];
    if (unit == '"' || unit == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(unit));
    } else if (unit < 0x20) {
      AppendEscape(out, unit);
    } else if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const uint32_t low = text[++i];
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendEscape(out, unit);
    } else {
      AppendUtf8(out, unit);
    }
  }
  out->push_back('"');
}

void AppendFrame(std::string* out, int64_t frame, float intersectX, float intersectY,
                 const THashTable& zones, const iPoly* head, std::span<const uint8_t> hits) {
  out->append("{\"frame\":");
  AppendInt(out, frame);
  out->append(",\"intersect\":[");
  AppendFloat(out, intersectX);
  out->push_back(',');
  AppendFloat(out, intersectY);
  out->append("],\"zones\":{\"last\":");
  AppendInt(out, zones.last());
  out->append(",\"count\":");
  AppendInt(out, zones.count());
  out->append(",\"dummies\":");
  AppendInt(out, zones.dummies());
  out->append(",\"keys\":[");
  // The key walk hands out the live slots in ascending slot order; reading the slots directly
  // gives the same order without making a walk object and a text object per key.
  const TEntry* dummy = THashTable::Dummy();
  bool first = true;
  for (const Ref<TEntry>& slot : zones.slots()) {
    if (!slot || slot.get() == dummy) continue;
    if (!first) out->push_back(',');
    first = false;
    AppendString(out, slot->_key);
  }
  out->append("]},\"shapes\":[");
  size_t index = 0;
  for (const iPoly* s = head; s; s = s->nextiPoly.get(), ++index) {
    if (index != 0) out->push_back(',');
    out->append("{\"x\":");
    AppendFloat(out, s->x);
    out->append(",\"y\":");
    AppendFloat(out, s->y);
    out->append(",\"angle\":");
    AppendFloat(out, s->angle);
    out->append(",\"color\":");
    AppendInt(out, s->color);
    out->append(",\"hit\":");
    out->push_back(index < hits.size() && hits[index] != 0 ? '1' : '0');
    out->append(",\"key\":");
    AppendString(out, s->key);
    out->append(",\"v\":[");
    for (int32_t k = 0; k < s->count; ++k) {
      if (k != 0) out->push_back(',');
      out->push_back('[');
      AppendFloat(out, s->vx[k]);
      out->push_back(',');
      AppendFloat(out, s->vy[k]);
      out->push_back(']');
    }
    out->append("]}");
  }
  out->append("]}\n");
}

}  // namespace trace

#include "tools/trace_json.h"

#include <charconv>
#include <cmath>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"

using namespace polyglow;

namespace trace {

void AppendFloat(std::string* out, float value) {
  if (!std::isfinite(value)) {
    out->append("null");
    return;
  }
  // Without a format argument to_chars gives the shortest text that reads back to the same
  // float, which is what lets a reader compare traces bit for bit.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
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

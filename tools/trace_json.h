// The trace's JSON Lines: one line per frame describing the zone table and every shape.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/object.h"

namespace polyglow {
class THashTable;
}  // namespace polyglow
namespace polyglow {
class iPoly;
}  // namespace polyglow

namespace trace {

/// Appends the shortest decimal text that reads back to the same 32-bit float ("0.1", "-0",
/// "1e+20"); JSON has no NaN or infinity, so a non-finite value is written as null.
void AppendFloat(std::string* out, float value);
/// The same text as AppendFloat for a finite value, made with printf and strtof alone, for
/// standard libraries whose to_chars has no floating-point form (libc++ before version 14).
void AppendShortestFloat(std::string* out, float value);
void AppendInt(std::string* out, int64_t value);
/// Appends a JSON string: quotes, backslashes and control characters escaped, other code
/// units as UTF-8; a lone surrogate, which UTF-8 cannot carry, as a \u escape.
void AppendString(std::string* out, polyglow::TextView text);

/// One trace line, ended by a newline:
///   {"frame":K,"intersect":[X,Y],"zones":{"last":L,"count":C,"dummies":D,"keys":[...]},
///    "shapes":[{"x":X,"y":Y,"angle":A,"color":C,"hit":H,"key":K,"v":[[OX,OY],...]},...]}
/// The keys in the order of the table's key walk (ascending slot order), the shapes in chain
/// order from `head`, `v` the stored offsets of the drawn outline. `hits` gives each shape's
/// hit flag in chain order; a shorter span (empty before the first frame) gives 0 for the rest.
void AppendFrame(std::string* out, int64_t frame, float intersectX, float intersectY,
                 const polyglow::THashTable& zones, const polyglow::iPoly* head,
                 std::span<const uint8_t> hits);

}  // namespace trace

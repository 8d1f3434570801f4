// The text font, pulled into the program by the assembler so that nothing is read at run time,
// or from a generated array where the assembler has no .incbin (WebAssembly).
#include <cstdint>
#include <span>

#include "platform/render_internal.h"

#if defined(POLYGLOW_FONT_BYTES)

namespace platform::detail {

namespace {
alignas(16) constexpr uint8_t FONT_BYTES[] = {
#include POLYGLOW_FONT_BYTES
};
}  // namespace

std::span<const uint8_t> EmbeddedFont() { return FONT_BYTES; }

}  // namespace platform::detail

#else

#ifndef POLYGLOW_FONT_PATH
#error "POLYGLOW_FONT_PATH must name the TrueType file to build in"
#endif

__asm__(
    ".section .rodata.polyglow_font,\"a\",@progbits\n"
    ".balign 16\n"
    ".global polyglow_font_begin\n"
    ".hidden polyglow_font_begin\n"
    "polyglow_font_begin:\n"
    ".incbin \"" POLYGLOW_FONT_PATH
    "\"\n"
    ".global polyglow_font_end\n"
    ".hidden polyglow_font_end\n"
    "polyglow_font_end:\n"
    ".previous\n");

extern "C" {
extern const uint8_t polyglow_font_begin[];
extern const uint8_t polyglow_font_end[];
}

namespace platform::detail {

std::span<const uint8_t> EmbeddedFont() { return {polyglow_font_begin, polyglow_font_end}; }

}  // namespace platform::detail

#endif

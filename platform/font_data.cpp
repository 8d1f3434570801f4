// The text font, pulled into the program by the assembler so that nothing is read at run time.
#include <cstdint>
#include <span>

#include "platform/render_internal.h"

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

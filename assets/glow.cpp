// The glow image's bytes, pulled in by the assembler at build time, or from a generated array
// where the assembler has no .incbin (WebAssembly).
#include "assets/glow.h"

#if defined(POLYGLOW_GLOW_BYTES)

namespace assets {

namespace {
alignas(16) constexpr uint8_t GLOW_BYTES[] = {
#include POLYGLOW_GLOW_BYTES
};
}  // namespace

std::span<const uint8_t> GlowPng() { return GLOW_BYTES; }

}  // namespace assets

#else

#ifndef POLYGLOW_GLOW_PATH
#error "POLYGLOW_GLOW_PATH must name the glow PNG to build in"
#endif

__asm__(
    ".section .rodata.polyglow_glow,\"a\",@progbits\n"
    ".balign 16\n"
    ".global polyglow_glow_begin\n"
    ".hidden polyglow_glow_begin\n"
    "polyglow_glow_begin:\n"
    ".incbin \"" POLYGLOW_GLOW_PATH
    "\"\n"
    ".global polyglow_glow_end\n"
    ".hidden polyglow_glow_end\n"
    "polyglow_glow_end:\n"
    ".previous\n");

extern "C" {
extern const uint8_t polyglow_glow_begin[];
extern const uint8_t polyglow_glow_end[];
}

namespace assets {

std::span<const uint8_t> GlowPng() { return {polyglow_glow_begin, polyglow_glow_end}; }

}  // namespace assets

#endif

// The demo's start-up and frame steps, shared by the window program and the headless tools.
#pragma once

#include <cstdint>
#include <string>

#include "platform/object.h"
#include "shapes/ipoly.h"

namespace demo {

inline constexpr int WIDTH = 1024;
inline constexpr int HEIGHT = 768;
inline constexpr int CROWD_SIZE = 301;

/// The darkest colour a copy can draw, 0xFF222222: opaque, every channel at least 0x22 when
/// read as one 24-bit number (so a single channel may still fall below 0x22).
inline constexpr int32_t DARKEST_COLOR = -14540254;

/// Registers the embedded glow PNG under "part6.png" with its real size. A second call (or a
/// name registered before by someone else) changes nothing.
void RegisterGlowImage();

/// Registers the embedded glow image under "part6.png" and loads it as "incbin::part6.png"
/// into glowImage, which keeps it for the rest of the run. False with a one-line reason when it
/// does not decode.
bool LoadGlowImage(std::string* error);

/// Forgets the glow image (and its texture); glowImage becomes null. Before the graphics close.
void UnloadGlowImage();

/// The 20 x 20 square centred on its origin: five vertices, the last repeating the first.
Ref<iPoly> BuildPrototype();

/// `count` copies of the prototype, each drawing from the shared generator, in this order, a
/// colour, an angle in [0, 360), y in [0, height) and x in [0, width); chained through
/// nextiPoly with the newest at the head, which is returned.
Ref<iPoly> BuildCrowd(iPoly& prototype, int count, int width, int height);

/// Every shape moves right and down by a random step under 2 pixels (dy drawn first), wraps to
/// 0 once strictly past the right or bottom edge, and turns one degree further.
void Drift(iPoly* head, int width, int height);

/// Cuts the zone chains of every shape from `head` and empties the zone table. A zone chain
/// runs backwards along the shape chain, so the two links form counted cycles: without this a
/// partitioned crowd outlives its last reference.
void ReleaseZones(iPoly* head);

/// Places the head of the chain at the pointer.
void Pin(iPoly* head, float pointerX, float pointerY);

/// Reads the pointer (y first, then x, as the window's events are pumped by each query) and
/// pins the head there.
void PinToPointer(iPoly* head);

/// Milliseconds since a Millisecs() reading; exact across the clock's wrap-around.
int32_t MillisecsSince(int32_t start);

/// The black box, the crossing marker and the two text lines; raises memoryPeak.
void DrawOverlay(int32_t workMs, int64_t* memoryPeak);

/// The whole program: start-up, frame loop until Escape. Returns the exit status: 0 after
/// Escape, 1 with one line on stderr when the glow image or the window cannot be had.
int Run();

}  // namespace demo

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

/// Registers the embedded glow image under "part6.png" and loads it as "incbin::part6.png"
/// into glowImage. False with a one-line reason when it does not decode.
bool LoadGlowImage(std::string* error);

/// The 20 x 20 square centred on its origin: five vertices, the last repeating the first.
Ref<iPoly> BuildPrototype();

/// `count` copies of the prototype, each drawing from the shared generator, in this order, a
/// colour, an angle in [0, 360), y in [0, height) and x in [0, width); chained through
/// nextiPoly with the newest at the head, which is returned.
Ref<iPoly> BuildCrowd(iPoly& prototype, int count, int width, int height);

/// Every shape moves right and down by a random step under 2 pixels (dy drawn first), wraps to
/// 0 once strictly past the right or bottom edge, and turns one degree further.
void Drift(iPoly* head, int width, int height);

/// Places the head of the chain at the pointer.
void Pin(iPoly* head, float pointerX, float pointerY);

/// The black box, the crossing marker and the two text lines; raises memoryPeak.
void DrawOverlay(int32_t workMs, int64_t* memoryPeak);

/// The whole program: start-up, frame loop until Escape. Returns the exit status.
int Run();

}  // namespace demo

// Keys and pointer. Events are taken from SDL only inside these queries, so the window reacts
// where the program asks, and nowhere else.
#include "platform/input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "platform/memory_internal.h"

namespace platform {
namespace {

struct InputState {
  // Key-down counts since each key's last query, by SDL key code (27 is Escape, as in ASCII).
  std::unordered_map<int, int> presses;
  int mouseX = 0;
  int mouseY = 0;
  int wheel = 0;
  // Held buttons, one bit per SDL button number.
  uint32_t buttons = 0;
};

InputState input;

constexpr int64_t MAX_WHEEL_STEPS = 1 << 20;

void PumpEvents() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  const detail::UncountedScope uncounted;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_KEYDOWN:
        // Holding a key repeats its key-down events; only the first one is a press.
        if (event.key.repeat == 0) ++input.presses[event.key.keysym.sym];
        break;
      case SDL_MOUSEMOTION:
        input.mouseX = event.motion.x;
        input.mouseY = event.motion.y;
        break;
      case SDL_MOUSEWHEEL:
        // Held to a range no caller needs more of, so that no pile of events can overflow it.
        input.wheel = static_cast<int>(std::clamp<int64_t>(
            int64_t{input.wheel} + (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED
                                        ? -int64_t{event.wheel.y}
                                        : int64_t{event.wheel.y}),
            -MAX_WHEEL_STEPS, MAX_WHEEL_STEPS));
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button < 32) input.buttons |= 1u << event.button.button;
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button < 32) input.buttons &= ~(1u << event.button.button);
        break;
      default:
        // SDL_QUIT and the window's close request are dropped: only Escape ends the program,
        // and SDL never closes a window by itself.
        break;
    }
  }
}

}  // namespace

int KeyHit(int key) {
  PumpEvents();
  const auto found = input.presses.find(key);
  if (found == input.presses.end()) return 0;
  const int count = found->second;
  found->second = 0;
  return count;
}

int MouseX() {
  PumpEvents();
  return input.mouseX;
}

int MouseY() {
  PumpEvents();
  return input.mouseY;
}

int MouseWheel() {
  PumpEvents();
  const int steps = input.wheel;
  input.wheel = 0;
  return steps;
}

bool MouseDown(int button) {
  PumpEvents();
  return button >= 0 && button < 32 && (input.buttons & (1u << button)) != 0;
}

}  // namespace platform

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
  // Movement with the right button held, since the last query.
  int dragX = 0;
  int dragY = 0;
};

InputState input;

// A sum of wheel steps or pointer movements, held to a range no caller needs more of, so that
// no pile of events can overflow it.
int Held(int64_t sum) {
  constexpr int64_t LIMIT = 1 << 24;
  return static_cast<int>(std::clamp(sum, -LIMIT, LIMIT));
}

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
        if ((event.motion.state & SDL_BUTTON_RMASK) != 0) {
          input.dragX = Held(int64_t{input.dragX} + event.motion.xrel);
          input.dragY = Held(int64_t{input.dragY} + event.motion.yrel);
        }
        break;
      case SDL_MOUSEWHEEL:
        input.wheel = Held(int64_t{input.wheel} + (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED
                                                       ? -int64_t{event.wheel.y}
                                                       : int64_t{event.wheel.y}));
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

void RightButtonDrag(int* dx, int* dy) {
  PumpEvents();
  *dx = input.dragX;
  *dy = input.dragY;
  input.dragX = 0;
  input.dragY = 0;
}

}  // namespace platform

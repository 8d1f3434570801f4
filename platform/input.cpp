// Keys and pointer. Events are taken from SDL only inside these queries, so the window reacts
// where the program asks, and nowhere else.
#include "platform/input.h"

#include <SDL.h>

#include <unordered_map>

#include "platform/memory_internal.h"

namespace platform {
namespace {

struct InputState {
  // Key-down counts since each key's last query, by SDL key code (27 is Escape, as in ASCII).
  std::unordered_map<int, int> presses;
  int mouseX = 0;
  int mouseY = 0;
};

InputState input;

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

}  // namespace platform

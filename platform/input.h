// Keyboard and pointer queries. Window events are processed only inside these queries.
#pragma once

namespace platform {

inline constexpr int KEY_ESCAPE = 27;
inline constexpr int KEY_SPACE = 32;
inline constexpr int KEY_0 = 48;
// The arrow keys' codes, SDL's: a key without a character gets its scancode with bit 30 set.
inline constexpr int KEY_RIGHT = 0x4000004F;
inline constexpr int KEY_LEFT = 0x40000050;
inline constexpr int KEY_DOWN = 0x40000051;
inline constexpr int KEY_UP = 0x40000052;

/// Processes pending window events, then returns how many times the key went down since the
/// last query for it (auto-repeat does not count), and resets that count. A request to close
/// the window is ignored.
int KeyHit(int key);
/// Pointer position of the last movement over the window, from its top-left corner; (0, 0)
/// before the first movement. Each query first processes pending events.
int MouseX();
int MouseY();
/// Wheel steps since the last query (away from the user positive, whatever the system's
/// "natural" setting), and resets that count. First processes pending events.
int MouseWheel();
/// How far the pointer moved with the right button held since the last query, in pixels; and
/// resets that count. Every movement counts, however quickly the button went down and up again.
/// First processes pending events.
void RightButtonDrag(int* dx, int* dy);

}  // namespace platform

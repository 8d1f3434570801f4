// Keyboard and pointer queries. Window events are processed only inside these queries.
#pragma once

namespace platform {

inline constexpr int KEY_ESCAPE = 27;
inline constexpr int KEY_SPACE = 32;

/// Processes pending window events, then returns how many times the key went down since the
/// last query for it (auto-repeat does not count), and resets that count. A request to close
/// the window is ignored.
int KeyHit(int key);
/// Pointer position of the last movement over the window, from its top-left corner; (0, 0)
/// before the first movement. Each query first processes pending events.
int MouseX();
int MouseY();

}  // namespace platform

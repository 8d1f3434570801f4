// Key and pointer queries over SDL's real event queue, fed with the events a window delivers.
#include "platform/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/graphics.h"

namespace {

void PushKey(SDL_Keycode key, Uint32 type, bool repeat) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = key;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushMotion(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushQuit() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = 1;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  event = {};
  event.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string error;
    ASSERT_TRUE(platform::Graphics(320, 240, 0, 60, 0, &error)) << error;
    // Whatever the window itself delivered on opening is not part of a test.
    for (int key : {platform::KEY_ESCAPE, int{SDLK_a}, int{SDLK_SPACE}}) platform::KeyHit(key);
  }
  void TearDown() override { platform::EndGraphics(); }
};

TEST_F(Input, KeyHitCountsPressesSinceTheLastQueryForThatKey) {
  // Escape held down: one press and its auto-repeats; then released and pressed again.
  PushKey(SDLK_ESCAPE, SDL_KEYDOWN, false);
  PushKey(SDLK_ESCAPE, SDL_KEYDOWN, true);
  PushKey(SDLK_ESCAPE, SDL_KEYDOWN, true);
  PushKey(SDLK_a, SDL_KEYDOWN, false);
  PushKey(SDLK_ESCAPE, SDL_KEYUP, false);
  PushKey(SDLK_ESCAPE, SDL_KEYDOWN, false);
  EXPECT_EQ(platform::KeyHit(platform::KEY_ESCAPE), 2);
  EXPECT_EQ(platform::KeyHit(platform::KEY_ESCAPE), 0) << "a query resets the count";
  // The query for Escape took the events for 'a' off the queue; their count waits for 'a'.
  EXPECT_EQ(platform::KeyHit(SDLK_a), 1);
  EXPECT_EQ(platform::KeyHit(SDLK_a), 0);
  EXPECT_EQ(platform::KeyHit(SDLK_SPACE), 0);
}

TEST_F(Input, HoldingAKeyCountsAsOnePress) {
  PushKey(SDLK_ESCAPE, SDL_KEYDOWN, false);
  EXPECT_EQ(platform::KeyHit(platform::KEY_ESCAPE), 1);
  for (int i = 0; i < 30; ++i) {
    PushKey(SDLK_ESCAPE, SDL_KEYDOWN, true);
    EXPECT_EQ(platform::KeyHit(platform::KEY_ESCAPE), 0);
  }
}

TEST_F(Input, CloseRequestsAreIgnored) {
  PushQuit();
  PushKey(SDLK_ESCAPE, SDL_KEYDOWN, false);
  EXPECT_EQ(platform::KeyHit(platform::KEY_ESCAPE), 1);
  EXPECT_TRUE(platform::GraphicsOpen());
  std::vector<uint32_t> pixels;
  EXPECT_TRUE(platform::ReadPixels(&pixels)) << "the window still draws";
}

TEST_F(Input, PointerIsZeroBeforeAnyMovementThenTheLastOne) {
  EXPECT_EQ(platform::MouseX(), 0);
  EXPECT_EQ(platform::MouseY(), 0);
  PushMotion(50, 60);
  PushMotion(70, 80);
  EXPECT_EQ(platform::MouseY(), 80);
  EXPECT_EQ(platform::MouseX(), 70);
  PushKey(SDLK_a, SDL_KEYDOWN, false);
  EXPECT_EQ(platform::MouseX(), 70) << "other events leave the pointer where it was";
  EXPECT_EQ(platform::KeyHit(SDLK_a), 1) << "a pointer query keeps the key presses it takes";
}

}  // namespace

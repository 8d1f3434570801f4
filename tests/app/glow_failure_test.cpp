// A glow image that does not decode: one line on stderr and a failing exit status, before any
// window is opened. The name is taken first by bytes that are not a PNG; registering it again,
// as start-up does, changes nothing, so the loader meets the broken bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/demo.h"
#include "platform/embedded.h"
#include "platform/graphics.h"

using namespace polyglow;

namespace {

const uint8_t NOT_A_PNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I'};

class GlowFailureTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::RegisterEmbeddedFile("part6.png", NOT_A_PNG, sizeof NOT_A_PNG);
  }
};

TEST_F(GlowFailureTest, LoadingReportsWhyAndKeepsNoImage) {
  std::string error;
  EXPECT_FALSE(demo::LoadGlowImage(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(glowImage, nullptr);
}

TEST_F(GlowFailureTest, TheProgramSaysSoInOneLineAndFails) {
  testing::internal::CaptureStderr();
  const int status = demo::Run();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.rfind("polyglow: cannot decode the glow image: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_FALSE(platform::GraphicsOpen());
}

}  // namespace

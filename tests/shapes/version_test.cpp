// The version macros, the version the library reports and the project's version agree.
#include "shapes/version.h"

#include <gtest/gtest.h>

#include <string>

#include "polyglow/polyglow.h"

namespace {

TEST(VersionTest, TheMacrosTheLibraryAndTheProjectAgree) {
  const polyglow::Version linked = polyglow::GetVersion();
  EXPECT_EQ(linked.major, POLYGLOW_VERSION_MAJOR);
  EXPECT_EQ(linked.minor, POLYGLOW_VERSION_MINOR);
  EXPECT_EQ(linked.patch, POLYGLOW_VERSION_PATCH);
  const std::string text = std::to_string(linked.major) + "." + std::to_string(linked.minor) + "." +
                           std::to_string(linked.patch);
  EXPECT_EQ(text, POLYGLOW_VERSION_STRING);
  // The project's version as CMake has it, "0.1" or "0.1.0".
  const std::string project = POLYGLOW_PROJECT_VERSION;
  EXPECT_EQ(text.compare(0, project.size(), project), 0) << project;
}

}  // namespace

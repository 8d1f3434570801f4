// The trace tool run as a program: its lines parse, frame 0 is the demo's crowd, the frames
// follow the demo's steps, runs repeat byte for byte, and screenshots decode.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/demo.h"
#include "platform/core.h"
#include "platform/image.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"
#include "tests/sanitizers.h"
#include "tests/tools/json_check.h"
#include "tests/tools/run_process.h"
#include "tools/trace_options.h"

using namespace polyglow;

namespace {

using tools_test::Outcome;
using tools_test::RunProgram;

const std::string TRACE = POLYGLOW_TRACE;

std::vector<json::Value> ParseLines(const std::string& out) {
  std::vector<json::Value> lines;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "last line not ended";
    if (end == std::string::npos) break;
    json::Value value;
    std::string error;
    EXPECT_TRUE(json::Parse(std::string_view(out).substr(start, end - start), &value, &error))
        << "line " << lines.size() << ": " << error;
    lines.push_back(std::move(value));
    start = end + 1;
  }
  return lines;
}

float AsFloat(const json::Value& v) {
  EXPECT_EQ(v.kind, json::Value::NUMBER);
  return std::strtof(v.text.c_str(), nullptr);
}

int64_t AsInt(const json::Value& v) {
  EXPECT_EQ(v.kind, json::Value::NUMBER);
  EXPECT_EQ(v.text.find_first_of(".eE"), std::string::npos) << v.text;
  return std::strtoll(v.text.c_str(), nullptr, 10);
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

std::string KeyOf(float x, float y) {
  const ZoneKey key(ZoneIndex(x, zoneWidth), ZoneIndex(y, zoneHeight));
  return std::string(key.view().begin(), key.view().end());
}

TEST(TraceRunTest, EveryLineIsOneJsonObjectOfTheTraceLayout) {
  const Outcome run = RunProgram(TRACE, {"--frames", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<json::Value> lines = ParseLines(run.out);
  ASSERT_EQ(lines.size(), 4u);
  for (size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(k);
    const json::Value& line = lines[k];
    EXPECT_EQ(line.Keys(), (std::vector<std::string>{"frame", "intersect", "zones", "shapes"}));
    EXPECT_EQ(AsInt(line["frame"]), static_cast<int64_t>(k));
    ASSERT_EQ(line["intersect"].items.size(), 2u);
    EXPECT_EQ(line["zones"].Keys(), (std::vector<std::string>{"last", "count", "dummies", "keys"}));
    const json::Value& shapes = line["shapes"];
    ASSERT_EQ(shapes.items.size(), static_cast<size_t>(demo::CROWD_SIZE));
    for (const json::Value& s : shapes.items) {
      ASSERT_EQ(s.Keys(),
                (std::vector<std::string>{"x", "y", "angle", "color", "hit", "key", "v"}));
      const int64_t color = AsInt(s["color"]);
      EXPECT_TRUE(color >= INT32_MIN && color <= INT32_MAX);
      const int64_t hit = AsInt(s["hit"]);
      EXPECT_TRUE(hit == 0 || hit == 1);
      EXPECT_EQ(s["key"].kind, json::Value::STRING);
      ASSERT_EQ(s["v"].items.size(), 5u);
      for (const json::Value& pair : s["v"].items) ASSERT_EQ(pair.items.size(), 2u);
    }
  }
}

TEST(TraceRunTest, FrameZeroIsTheDemoCrowdOnAFreshTable) {
  const Outcome run = RunProgram(TRACE, {"--frames", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json::Value> lines = ParseLines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  const json::Value& line = lines[0];
  EXPECT_EQ(line["intersect"][0].text, "0");
  EXPECT_EQ(line["intersect"][1].text, "0");
  EXPECT_EQ(AsInt(line["zones"]["last"]), 255);
  EXPECT_EQ(AsInt(line["zones"]["count"]), 0);
  EXPECT_EQ(AsInt(line["zones"]["dummies"]), 0);
  EXPECT_TRUE(line["zones"]["keys"].items.empty());

  platform::ResetSharedRandom();
  Ref<iPoly> prototype = demo::BuildPrototype();
  Ref<iPoly> crowd = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, demo::WIDTH, demo::HEIGHT);
  size_t i = 0;
  for (const iPoly* s = crowd.get(); s; s = s->nextiPoly.get(), ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(i, line["shapes"].items.size());
    const json::Value& traced = line["shapes"][i];
    EXPECT_TRUE(SameBits(AsFloat(traced["x"]), s->x)) << traced["x"].text << " " << s->x;
    EXPECT_TRUE(SameBits(AsFloat(traced["y"]), s->y));
    EXPECT_TRUE(SameBits(AsFloat(traced["angle"]), s->angle));
    EXPECT_EQ(AsInt(traced["color"]), s->color);
    EXPECT_EQ(AsInt(traced["hit"]), 0);
    EXPECT_EQ(traced["key"].text, "");
    ASSERT_EQ(traced["v"].items.size(), static_cast<size_t>(s->count));
    for (int32_t k = 0; k < s->count; ++k) {
      EXPECT_TRUE(SameBits(AsFloat(traced["v"][k][0]), s->vx[k]));
      EXPECT_TRUE(SameBits(AsFloat(traced["v"][k][1]), s->vy[k]));
    }
  }
  EXPECT_EQ(i, line["shapes"].items.size());
}

TEST(TraceRunTest, FramesFollowTheDemoSteps) {
  const Outcome run = RunProgram(TRACE, {"--frames", "30", "--pointer", "300,-20"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json::Value> lines = ParseLines(run.out);
  ASSERT_EQ(lines.size(), 31u);
  const json::Value& start = lines[0]["shapes"];
  int hits = 0;
  for (size_t k = 1; k < lines.size(); ++k) {
    SCOPED_TRACE(k);
    const json::Value& shapes = lines[k]["shapes"];
    // The head is pinned to the pointer after it drifted.
    EXPECT_EQ(shapes[0]["x"].text, "300");
    EXPECT_EQ(shapes[0]["y"].text, "-20");
    std::set<std::string> shapeKeys;
    for (size_t i = 0; i < shapes.items.size(); ++i) {
      const json::Value& s = shapes[i];
      // One degree per frame, summed in Float.
      float angle = AsFloat(start[i]["angle"]);
      for (size_t f = 0; f < k; ++f) angle = angle + 1.0f;
      EXPECT_TRUE(SameBits(AsFloat(s["angle"]), angle));
      // Filed under the zone of its position; colours are back to their own after the pass.
      EXPECT_EQ(s["key"].text, KeyOf(AsFloat(s["x"]), AsFloat(s["y"])));
      EXPECT_EQ(s["color"].text, start[i]["color"].text);
      const float x = AsFloat(s["x"]);
      const float y = AsFloat(s["y"]);
      if (i != 0) {
        EXPECT_TRUE(x >= 0 && x <= 1026 && y >= 0 && y <= 770) << x << ", " << y;
      }
      shapeKeys.insert(s["key"].text);
      hits += AsInt(s["hit"]) != 0;
    }
    // The table holds exactly the shapes' zones, freshly filled: no dummies.
    const json::Value& zones = lines[k]["zones"];
    std::set<std::string> tableKeys;
    for (const json::Value& key : zones["keys"].items) tableKeys.insert(key.text);
    EXPECT_EQ(tableKeys, shapeKeys);
    EXPECT_EQ(AsInt(zones["count"]), static_cast<int64_t>(zones["keys"].items.size()));
    EXPECT_EQ(AsInt(zones["dummies"]), 0);
  }
  // 301 squares on a 1024 x 768 field touch now and then: thirty frames see some hits, and a
  // hit leaves the crossing point somewhere on the field.
  EXPECT_GT(hits, 0);
  const float ix = AsFloat(lines.back()["intersect"][0]);
  EXPECT_TRUE(ix > -20 && ix < 1050) << ix;
}

TEST(TraceRunTest, TwoRunsGiveTheSameBytes) {
  const Outcome first = RunProgram(TRACE, {"--frames", "20", "--pointer", "512,384"});
  const Outcome second = RunProgram(TRACE, {"--frames", "20", "--pointer", "512,384"});
  // The same options written as --name=value are the same run.
  const Outcome third = RunProgram(TRACE, {"--frames=20", "--pointer=512,384"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_FALSE(first.out.empty());
  EXPECT_TRUE(first.out == second.out);
  EXPECT_TRUE(first.out == third.out);
}

// The frames' collision work spread over threads changes nothing the trace shows: a crowd large
// enough to be split, and the pinned demo crowd, give the same bytes for every thread count.
TEST(TraceRunTest, EveryThreadCountGivesTheSameBytes) {
  for (const char* shapes : {"301", "20000"}) {
    SCOPED_TRACE(shapes);
    const std::vector<std::string> args = {"--shapes", shapes,      "--frames",
                                           "3",        "--pointer", "512,384"};
    const Outcome one = RunProgram(TRACE, args);
    ASSERT_EQ(one.status, 0) << one.err;
    for (const char* threads : {"1", "2", "4", "7"}) {
      std::vector<std::string> threaded = args;
      threaded.insert(threaded.end(), {"--threads", threads});
      const Outcome run = RunProgram(TRACE, threaded);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(run.out == one.out) << threads << " threads";
    }
  }
}

TEST(TraceRunTest, HelpPrintsTheUsageAndRunsNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--frames", "5", "--help"}}) {
    const Outcome run = RunProgram(TRACE, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(trace::USAGE) + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// The crowd is built one copy after another from the one generator, newest first: a crowd of
// five has the colours and turns of the five oldest squares of the demo's crowd, at the end of
// its chain, and lies in its own, smaller world.
TEST(TraceRunTest, ShapesSetsTheCrowdSize) {
  const Outcome small = RunProgram(TRACE, {"--shapes", "5", "--frames", "2"});
  const Outcome demoCrowd = RunProgram(TRACE, {"--frames", "0"});
  ASSERT_EQ(small.status, 0) << small.err;
  ASSERT_EQ(demoCrowd.status, 0) << demoCrowd.err;
  const std::vector<json::Value> lines = ParseLines(small.out);
  ASSERT_EQ(lines.size(), 3u);
  for (const json::Value& line : lines) EXPECT_EQ(line["shapes"].items.size(), 5u);
  const std::vector<json::Value> demoLines = ParseLines(demoCrowd.out);
  ASSERT_EQ(demoLines.size(), 1u);
  const json::Value& all = demoLines[0]["shapes"];
  ASSERT_EQ(all.items.size(), static_cast<size_t>(demo::CROWD_SIZE));
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const json::Value& mine = lines[0]["shapes"][i];
    const json::Value& theirs = all[demo::CROWD_SIZE - 5 + i];
    for (const char* field : {"angle", "color"})
      EXPECT_EQ(mine[field].text, theirs[field].text) << field;
    const demo::WorldSize world = demo::ScaledWorld(5);
    EXPECT_LT(std::stof(mine["x"].text), static_cast<float>(world.width));
    EXPECT_LT(std::stof(mine["y"].text), static_cast<float>(world.height));
  }
}

// The trace builds its crowd in the demo's world for that size, the benchmark's: every square
// lies inside it, and the crowd reaches across the whole of it.
TEST(TraceRunTest, TheCrowdFillsItsScaledWorld) {
  for (int shapes : {3010, 30100}) {
    SCOPED_TRACE(shapes);
    const Outcome run = RunProgram(TRACE, {"--shapes", std::to_string(shapes), "--frames", "0"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json::Value> lines = ParseLines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    const demo::WorldSize world = demo::ScaledWorld(shapes);
    float right = 0, bottom = 0;
    for (const json::Value& s : lines[0]["shapes"].items) {
      const float x = AsFloat(s["x"]), y = AsFloat(s["y"]);
      ASSERT_TRUE(x >= 0 && x < static_cast<float>(world.width)) << x;
      ASSERT_TRUE(y >= 0 && y < static_cast<float>(world.height)) << y;
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
    EXPECT_GT(right, 0.98f * static_cast<float>(world.width));
    EXPECT_GT(bottom, 0.98f * static_cast<float>(world.height));
  }
}

// Drawing memory is bounded by the screen, not by the crowd: a shot of 301,000 squares holds
// about the crowd's own data (a few hundred megabytes) and the renderer's, where queuing the
// whole frame's geometry before submitting it took gigabytes.
TEST(TraceRunTest, AShotOfALargeCrowdStaysUnderItsMemoryBound) {
  int64_t boundMb = 600;
  // AddressSanitizer's shadow and red zones roughly double what every allocation costs.
  if (tests::ADDRESS_SANITIZER) boundMb *= 3;
  char dir[] = "/tmp/polyglow-bound-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/shot.png";
  const Outcome run = RunProgram(TRACE, {"--shapes", "301000", "--frames", "1", "--shot", path});
  std::remove(path.c_str());
  rmdir(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  // Each test runs in a process of its own, so the children's peak is the trace's.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  const int64_t peakMb = usage.ru_maxrss / 1024;
  RecordProperty("peak_rss_mb", std::to_string(peakMb));
  EXPECT_LT(peakMb, boundMb);
}

uint64_t Fnv1a64(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

TEST(TraceRunTest, SixtyFramesArePinned) {
  // This value pins today's behaviour of the whole frame loop: the crowd, the drift, the
  // partition into the zone table, the collision pass and the trace's text. Any change to
  // any of them changes it. When a change is meant, check the new trace and put its hash here.
  constexpr uint64_t PINNED_HASH = 0xeee18074c6e75805ull;
  const Outcome run = RunProgram(TRACE, {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ParseLines(run.out).size(), 61u);
  EXPECT_EQ(Fnv1a64(run.out), PINNED_HASH) << std::hex << Fnv1a64(run.out);
}

TEST(TraceRunTest, BadArgumentsPrintUsageAndExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--frames"},   {"--frames", "many"}, {"--pointer", "1;2"},
      {"--shot"},     {"--verbose"},        {"--shot", "x.png", "--frames", "0"},
      {"--frames=x"}, {"--shapes", "0"},    {"--shapes=1000001"},
      {"--threads"},  {"--threads", "0"},   {"--threads=65"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const Outcome run = RunProgram(TRACE, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: polyglow-trace"), std::string::npos) << run.err;
  }
}

class TraceShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/polyglow-shot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::remove((dir_ + "/shot.png").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(TraceShotTest, WritesTheLastFrameAsAPngWithoutChangingTheTrace) {
  const std::string path = dir_ + "/shot.png";
  const Outcome shot = RunProgram(TRACE, {"--frames", "5", "--pointer", "512,384", "--shot", path});
  ASSERT_EQ(shot.status, 0) << shot.err;
  // Drawing draws no random numbers: the drawn run is the same run.
  const Outcome plain = RunProgram(TRACE, {"--frames", "5", "--pointer", "512,384"});
  EXPECT_TRUE(shot.out == plain.out);

  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  platform::DecodedImage image;
  std::string error;
  ASSERT_TRUE(platform::DecodePng(bytes, &image, &error)) << error;
  EXPECT_EQ(image.width, demo::WIDTH);
  EXPECT_EQ(image.height, demo::HEIGHT);
  auto pixel = [&](int x, int y) {
    return &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  };
  int lit = 0;
  int grid = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = pixel(x, y);
      lit += p[0] + p[1] + p[2] > 0;
      grid += p[0] == 30 && p[1] == 30 && p[2] == 30;
    }
  }
  // Shapes cover a good part of the field; bare grid shows between them.
  EXPECT_GT(lit, image.width * image.height / 10);
  EXPECT_GT(grid, 1000);
  // The overlay box is opaque black where its text and the marker are not.
  const uint8_t* corner = pixel(199, 39);
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
}

TEST_F(TraceShotTest, UnwritableShotFailsInOneLine) {
  const Outcome run = RunProgram(TRACE, {"--frames", "1", "--shot", dir_ + "/missing/shot.png"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("missing/shot.png"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

}  // namespace

// The trace's text: floats that read back exactly, escaped strings, the line layout, and the
// command line.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "tools/trace_json.h"
#include "tools/trace_options.h"

using namespace polyglow;

namespace {

std::string FloatText(float value) {
  std::string out;
  trace::AppendFloat(&out, value);
  return out;
}

TEST(TraceFloatTest, ShortestTextThatReadsBackAndNullForNonFinite) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  // The sign of -0 has to survive. The smallest subnormal is about 1.4e-45, but "1e-45" already
  // reads back as the same float, so one digit is enough. JSON has no NaN or infinity, hence null.
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {0.1f, "0.1"},
      {-10.0f, "-10"},
      {359.99997f, "359.99997"},
      {16777216.0f, "16777216"},
      {1e20f, "1e+20"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {INF, "null"},
      {-INF, "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatText(value), text) << text;
}

TEST(TraceFloatTest, EveryFiniteFloatReadsBackBitForBit) {
  // A spread of bit patterns over all exponents, both signs and subnormals.
  uint32_t bits = 1;
  for (int i = 0; i < 200000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32. With an odd increment and a multiplier that is 1
    // modulo 4 the sequence has full period, so no pattern comes twice in these rounds.
    bits = bits * 1664525u + 1013904223u;
    const float value = std::bit_cast<float>(bits);
    const std::string text = FloatText(value);
    // Patterns with all exponent bits set are infinities or NaNs, which have no number to read
    // back.
    if (!std::isfinite(value)) {
      ASSERT_EQ(text, "null");
      continue;
    }
    const float back = std::strtof(text.c_str(), nullptr);
    // Compared as bits because 0.0f == -0.0f would hide a lost sign.
    ASSERT_EQ(std::bit_cast<uint32_t>(back), bits) << text;
  }
}

// The printf-and-strtof form that stands in for to_chars where the standard library lacks it
// (the WebAssembly build) must write the very same text: the two traces are compared byte for
// byte. Checked against to_chars on the trace's kinds of numbers, the edges of the forms (powers
// of ten, where fixed and scientific trade places, decades' edges) and a spread of bit patterns.
TEST(TraceFloatTest, PortableShortestTextEqualsToChars) {
  const auto same = [](float value) {
    std::string portable;
    trace::AppendShortestFloat(&portable, value);
    char buffer[32];
    // to_chars writes no terminating null, so the string is built from the range up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return portable == std::string(buffer, result.ptr);
  };
  const float cases[] = {
      0.0f,   -0.0f,           0.1f,       1.0f,        9.999999f,  10.0f,   512.0f,
      384.5f, 1e-5f,           1e-4f,      123456.0f,   1e16f,      1.5e17f, 3.4028235e38f,
      1e-45f, 1.17549435e-38f, 359.99997f, 0.30000001f, 16777216.0f};
  for (const float value : cases) EXPECT_TRUE(same(value)) << value;
  const float INF = std::numeric_limits<float>::infinity();
  // The range runs from 1e-45, which reads as the smallest subnormal, to 1e38, the last power of
  // ten a float can hold. Stepping down from the smallest subnormal gives 0, so both zeros are
  // compared as well.
  for (int power = -45; power <= 38; ++power) {
    const float value = std::strtof(("1e" + std::to_string(power)).c_str(), nullptr);
    for (const float near : {value, std::nextafter(value, 0.0f), std::nextafter(value, INF)}) {
      ASSERT_TRUE(same(near)) << near;
      ASSERT_TRUE(same(-near)) << -near;
    }
  }
  uint32_t bits = 7;
  for (int i = 0; i < 200000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    const float value = std::bit_cast<float>(bits);
    // AppendShortestFloat is called directly here, without AppendFloat's null for such values, and
    // to_chars would write words like "inf".
    if (!std::isfinite(value)) continue;
    ASSERT_TRUE(same(value)) << bits;
  }
  // The squares' own figures: positions on the screen and angles in degrees.
  for (int i = 0; i < 100000; ++i) {
    // The products run up to about 1370 and the quotients below to about 14286. Most sevenths have
    // no finite decimal form, so they need many digits.
    ASSERT_TRUE(same(static_cast<float>(i) * 0.0137f)) << i;
    ASSERT_TRUE(same(static_cast<float>(i) / 7.0f)) << i;
  }
}

TEST(TraceStringTest, EscapesWhatJsonRequires) {
  const std::pair<Text, std::string> cases[] = {
      {u"12:-7", "\"12:-7\""},
      {u"", "\"\""},
      {u"a\"b\\c", "\"a\\\"b\\\\c\""},
      {Text(u"\u0001\n\u001f", 3), "\"\\u0001\\u000a\\u001f\""},
      {u"\u00e9\u4e2d", "\"\xc3\xa9\xe4\xb8\xad\""},
      {u"\U0001F600", "\"\xf0\x9f\x98\x80\""},
      {Text(1, char16_t(0xD800)) + u"x", "\"\\ud800x\""},
      {u"x" + Text(1, char16_t(0xDC00)), "\"x\\udc00\""},
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    trace::AppendString(&out, text);
    EXPECT_EQ(out, json);
  }
}

TEST(TraceFrameTest, LineLayout) {
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<iPoly> tail = MakeRef<iPoly>();
  Ref<iPoly> head = MakeRef<iPoly>();
  head->nextiPoly = tail;
  head->x = 1.5f;
  head->y = -2;
  head->angle = 361;
  head->color = -1;
  head->key = u"0:-1";
  // Only the first two vertices count, so the 9s in the arrays below must not show up in the
  // output.
  head->count = 2;
  head->vx = {1, 0.25f, 9, 9};
  head->vy = {-1, std::numeric_limits<float>::quiet_NaN(), 9, 9};
  // Colours are written as signed numbers: 0xFF222222 is 4280427042, and minus 2^32 that is
  // -14540254.
  tail->color = static_cast<int32_t>(0xFF222222);
  table->Insert(u"0:-1", head);
  // One flag for two shapes: the head takes it, and the tail, past the end of the span, is
  // expected to show 0.
  const uint8_t hits[] = {1};
  std::string out;
  trace::AppendFrame(&out, 7, 5, 0.5f, *table, head.get(), hits);
  EXPECT_EQ(
      out,
      "{\"frame\":7,\"intersect\":[5,0.5],\"zones\":{\"last\":255,\"count\":1,\"dummies\":0,"
      "\"keys\":[\"0:-1\"]},\"shapes\":["
      "{\"x\":1.5,\"y\":-2,\"angle\":361,\"color\":-1,\"hit\":1,\"key\":\"0:-1\","
      "\"v\":[[1,-1],[0.25,null]]},"
      "{\"x\":0,\"y\":0,\"angle\":0,\"color\":-14540254,\"hit\":0,\"key\":\"\",\"v\":[]}]}\n");
}

TEST(TraceFrameTest, KeysInSlotOrderWithoutTheDummies) {
  Ref<THashTable> table = MakeRef<THashTable>();
  const Text keys[] = {u"3:4", u"0:0", u"-1:0", u"25:18", u"7:7"};
  for (const Text& k : keys) table->Insert(k, nullptr);
  // Removing a key leaves a dummy in its slot, which the trace must count but not list among the
  // keys.
  table->Remove(u"0:0");
  std::string out;
  // With no shapes and no hits, only the table's part of the line matters.
  trace::AppendFrame(&out, 1, 0, 0, *table, nullptr, {});
  std::string expected = "\"keys\":[";
  bool first = true;
  // The expected order is taken from the table's own slots, so the test does not depend on how the
  // keys hash.
  for (const Ref<TEntry>& slot : table->slots()) {
    if (!slot || slot.get() == THashTable::Dummy()) continue;
    expected += std::string(first ? "" : ",") + "\"";
    // The keys hold only digits, ':' and '-', so narrowing each unit to char loses nothing.
    for (char16_t unit : slot->_key) expected.push_back(static_cast<char>(unit));
    expected += "\"";
    first = false;
  }
  expected += "]";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_EQ(out.find("\"0:0\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"dummies\":1"), std::string::npos) << out;
}

TEST(TraceOptionsTest, AcceptsEachOptionOnceOrAgain) {
  struct Case {
    std::vector<const char*> args;
    int32_t frames, x, y;
    const char* shot;
    // Rows that end before this field expect the default crowd of 301 and no help.
    int32_t shapes = 301;
    bool help = false;
  };
  // The first row pins the defaults: 60 frames, the pointer at 0,0 and no shot.
  const Case cases[] = {
      {{}, 60, 0, 0, ""},
      {{"--frames", "0"}, 0, 0, 0, ""},
      {{"--frames", "120", "--pointer", "512,384"}, 120, 512, 384, ""},
      {{"--pointer", "-30,-1", "--shot", "a.png"}, 60, -30, -1, "a.png"},
      // The last value of a repeated option wins.
      {{"--frames", "5", "--frames", "9"}, 9, 0, 0, ""},
      {{"--shot", "a.png", "--pointer", "1,2", "--shot", "b.png", "--pointer", "3,4"},
       60,
       3,
       4,
       "b.png"},
      // Every option also as --name=value, the value taken whole after the first '='.
      {{"--frames=5", "--pointer=7,-8", "--shot=a=b.png"}, 5, 7, -8, "a=b.png"},
      {{"--frames=5", "--frames", "6"}, 6, 0, 0, ""},
      {{"--shapes", "1"}, 60, 0, 0, "", 1},
      {{"--shapes=1000000"}, 60, 0, 0, "", 1000000},
      {{"--help"}, 60, 0, 0, "", 301, true},
      {{"--frames", "3", "--help"}, 3, 0, 0, "", 301, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    trace::Options options;
    std::string error;
    ASSERT_TRUE(trace::ParseOptions(c.args, &options, &error)) << error;
    EXPECT_EQ(options.frames, c.frames);
    EXPECT_EQ(options.pointerX, c.x);
    EXPECT_EQ(options.pointerY, c.y);
    EXPECT_EQ(options.shot, c.shot);
    EXPECT_EQ(options.shapes, c.shapes);
    EXPECT_EQ(options.help, c.help);
  }
}

TEST(TraceOptionsTest, RejectsMalformedArguments) {
  // Signs and spaces that strtol would accept, as in "+5" and " 5", are refused, and 99999999999
  // is beyond int32_t. "--shot x.png --frames 0" fails only as a combination, since --shot with a
  // file name and --frames 0 are each accepted above.
  const std::vector<std::vector<const char*>> cases = {
      {"--frames"},
      {"--frames", ""},
      {"--frames", "-1"},
      {"--frames", "12x"},
      {"--frames", "+5"},
      {"--frames", " 5"},
      {"--frames", "99999999999"},
      {"--pointer", "5"},
      {"--pointer", "5,"},
      {"--pointer", ",5"},
      {"--pointer", "1.5,2"},
      {"--pointer", "1,2,3"},
      {"--shot"},
      {"--shot", ""},
      {"--shot", "x.png", "--frames", "0"},
      {"--bogus"},
      {"60"},
      {"-frames", "5"},
      {"--frames="},
      {"--frames=-1"},
      {"--pointer=5"},
      {"--shot="},
      {"--bogus=1"},
      {"--help=yes"},
      {"--shapes"},
      {"--shapes", "0"},
      {"--shapes", "-3"},
      {"--shapes", "1000001"},
      {"--shapes=many"},
  };
  for (const auto& args : cases) {
    trace::Options options;
    std::string error;
    // The argument count helps to tell apart the many rows that start with the same option.
    EXPECT_FALSE(trace::ParseOptions(args, &options, &error)) << args.size() << " " << args[0];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace

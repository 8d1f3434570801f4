// Faults of the programs around the demo that must get the sound behaviour: where a screenshot
// may be written and what a failed or stopped write leaves behind, a shot target checked before
// the first frame, closed standard descriptors, and run lengths the soak cannot check.
//
// Every write and every program runs in a child process with a time limit, so that a write
// that blocks (a FIFO nobody reads) or a run that would never end fails its case instead of
// stopping the suite. The demo itself with standard output closed is run in tests/window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "tests/tools/run_process.h"
#include "tools/png_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

using tools_test::Collect;
using tools_test::Command;
using tools_test::Ended;
using tools_test::RunFor;

// Of a run's standard output only the start is kept (all of it is counted): a run that should
// have stopped at once may otherwise write gigabytes before its time limit.
constexpr size_t kOutKept = 65536;

// Runs `body` in a child whose standard error comes back; the child exits with body's result.
Ended InChild(const std::function<int()>& body, int seconds) {
  int err[2];
  if (pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(err[0]);
    dup2(err[1], 2);
    std::fflush(stderr);
    _exit(body());
  }
  close(err[1]);
  return Collect(pid, -1, err[0], seconds);
}

std::string Describe(const Ended& e) {
  std::string text = e.status   ? "exit " + std::to_string(*e.status)
                     : e.signal ? "signal " + std::to_string(*e.signal)
                                : std::string("still running at the time limit");
  return text + "; stderr: [" + e.err + "]";
}

bool OneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

std::vector<uint32_t> Pixels() {
  // Noise, so that the image is a few hundred KiB and the writes many.
  std::vector<uint32_t> argb(static_cast<size_t>(kWidth) * kHeight);
  uint32_t state = 12345;
  for (uint32_t& p : argb) {
    state = state * 1664525u + 1013904223u;
    p = 0xFF000000u | (state >> 8);
  }
  return argb;
}

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool DecodesAsTheShot(const std::string& path) {
  const std::string bytes = Contents(path);
  platform::DecodedImage image;
  std::string error;
  return platform::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &image,
                             &error) &&
         image.width == kWidth && image.height == kHeight;
}

// The names in the folder other than those given.
std::vector<std::string> OtherEntries(const std::string& dir, std::vector<std::string> known) {
  std::vector<std::string> others;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

mode_t TypeOf(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

class ToolFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/polyglow-faults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

// Where a shot may go and what a failed or stopped write leaves. A write used to open the
// target truncating it and remove it on any error: it wrote into devices, blocked on a FIFO,
// deleted a device node (as root, a copy of /dev/full was gone after the run), destroyed an
// existing file when the disk filled, and a stopped run left a truncated image.
TEST_F(ToolFaultTest, ShotTargetsAreReplacedWholeOrLeftAlone) {
  const std::string old = "an older image";
  struct Case {
    const char* name;
    std::function<std::string()> make;  // makes what the path names; returns the path
    rlim_t fileLimit;                   // RLIMIT_FSIZE for the writer; 0 for none
    bool stopOnLimit;                   // SIGXFSZ ends the writer half-way, as a kill would
    const char* error;                  // part of the one-line error; null when it must work
    std::function<bool(const std::string&)> after;  // the target afterwards
    size_t leftovers;                               // other files the folder may keep
  };
  const auto unchanged = [&](const std::string& p) { return Contents(p) == old; };
  std::vector<Case> cases = {
      {"a new file", [&] { return dir_ + "/new.png"; }, 0, false, nullptr, DecodesAsTheShot, 0},
      {"an existing file is replaced by a whole image",
       [&] {
         Put(dir_ + "/keep.png", old);
         return dir_ + "/keep.png";
       },
       0, false, nullptr, DecodesAsTheShot, 0},
      {"a character device", [] { return std::string("/dev/null"); }, 0, false,
       "it is a character device, not a regular file",
       [](const std::string& p) { return TypeOf(p) == S_IFCHR; }, 0},
      {"a FIFO nobody reads",
       [&] {
         mkfifo((dir_ + "/fifo").c_str(), 0600);
         return dir_ + "/fifo";
       },
       0, false, "it is a FIFO, not a regular file",
       [](const std::string& p) { return TypeOf(p) == S_IFIFO; }, 0},
      {"a directory",
       [&] {
         fs::create_directory(dir_ + "/folder.png");
         return dir_ + "/folder.png";
       },
       0, false, "it is a directory, not a regular file",
       [](const std::string& p) { return TypeOf(p) == S_IFDIR; }, 0},
      {"a symbolic link to a file",
       [&] {
         Put(dir_ + "/real.png", old);
         fs::create_symlink(dir_ + "/real.png", dir_ + "/link.png");
         return dir_ + "/link.png";
       },
       0, false, "it is a symbolic link, not a regular file",
       [&](const std::string& p) { return TypeOf(p) == S_IFLNK && unchanged(dir_ + "/real.png"); },
       1},
      // A file-size limit fails the writes as a full disk does, with the system's own reason.
      {"an existing file when the writes fail",
       [&] {
         Put(dir_ + "/keep.png", old);
         return dir_ + "/keep.png";
       },
       64 * 1024, false, std::strerror(EFBIG), unchanged, 0},
      {"a run stopped half-way", [&] { return dir_ + "/stopped.png"; }, 64 * 1024, true, nullptr,
       [](const std::string& p) { return TypeOf(p) == 0; }, 1},
      {"a newline in the path", [&] { return dir_ + "/no\nsuch/shot.png"; }, 0, false,
       "/no\\nsuch/shot.png': No such file or directory",
       [](const std::string& p) { return TypeOf(p) == 0; }, 0},
  };
  // As root, a device node like /dev/full can be made, and was destroyed.
  const std::string probe = dir_ + "/probe";
  if (mknod(probe.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    unlink(probe.c_str());
    cases.push_back({"a copy of /dev/full",
                     [&] {
                       mknod((dir_ + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7));
                       return dir_ + "/full";
                     },
                     0, false, "it is a character device, not a regular file",
                     [](const std::string& p) { return TypeOf(p) == S_IFCHR; }, 0});
  }

  const std::vector<uint32_t> pixels = Pixels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const std::string path = c.make();
    const std::vector<std::string> before = OtherEntries(dir_, {});
    const Ended ended = InChild(
        [&] {
          if (c.fileLimit != 0) {
            const rlimit limit{c.fileLimit, c.fileLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, c.stopOnLimit ? SIG_DFL : SIG_IGN);
          }
          std::string error;
          if (trace::WritePng(path, kWidth, kHeight, pixels, &error)) return 0;
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        },
        10);
    if (c.stopOnLimit) {
      EXPECT_EQ(ended.signal, SIGXFSZ) << Describe(ended);
    } else if (c.error) {
      EXPECT_EQ(ended.status, 1) << Describe(ended);
      EXPECT_TRUE(OneLine(ended.err)) << ended.err;
      EXPECT_NE(ended.err.find(c.error), std::string::npos) << ended.err;
    } else {
      EXPECT_EQ(ended.status, 0) << Describe(ended);
    }
    EXPECT_TRUE(c.after(path));
    // A failed write takes its temporary file away; only a stopped one may leave it.
    const std::vector<std::string> others = OtherEntries(dir_, before);
    const std::string name = fs::path(path).filename();
    EXPECT_LE(others.size() - std::count(others.begin(), others.end(), name), c.leftovers);
  }
}

class TraceFaultTest : public ToolFaultTest {};

// The trace tool: a shot that cannot be written fails before the first frame (a run of
// INT32_MAX frames once wrote 11.8 GB of JSON before the path was looked at), with the path
// quoted on one line; with standard output closed the run goes on as usual; an empty
// SDL_VIDEODRIVER draws offscreen as an unset one does.
TEST_F(TraceFaultTest, ShotsAndDescriptorsAreCheckedBeforeTheFirstFrame) {
  struct Case {
    const char* name;
    Command run;
    int status;
    const char* error;  // part of the one-line error, or null
  };
  const std::string trace = POLYGLOW_TRACE;
  const Case cases[] = {
      {"a missing folder and INT32_MAX frames",
       {trace, {"--frames", "2147483647", "--shot", dir_ + "/missing/x.png"}, {}, false},
       1,
       "/missing/x.png': the folder"},
      {"a device as the shot",
       {trace, {"--frames", "2", "--shot", "/dev/null"}, {}, false},
       1,
       "'/dev/null': it is a character device"},
      {"a newline in the shot's folder",
       {trace, {"--frames", "2", "--shot", dir_ + "/a\nb/x.png"}, {}, false},
       1,
       "/a\\nb/x.png'"},
      {"standard output closed", {trace, {"--frames", "2"}, {}, true}, 0, nullptr},
      {"an empty SDL_VIDEODRIVER with a shot",
       {trace, {"--frames", "1", "--shot", dir_ + "/x.png"}, {{"SDL_VIDEODRIVER", ""}}, false},
       0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended = RunFor(c.run, 20, kOutKept);
    EXPECT_EQ(ended.status, c.status) << Describe(ended);
    if (c.error) {
      EXPECT_EQ(ended.outBytes, 0) << "frames ran before the shot was checked";
      EXPECT_TRUE(OneLine(ended.err)) << ended.err;
      EXPECT_NE(ended.err.find(c.error), std::string::npos) << ended.err;
    } else {
      EXPECT_EQ(ended.err, "");
    }
  }
  EXPECT_EQ(TypeOf("/dev/null"), S_IFCHR);
}

// The soak's memory rule starts after frame 1000; a shorter run passed without checking it and
// printed a memory figure of -1. Such runs are refused; the shortest checked one works.
TEST(SoakFaultTest, RunsTooShortForTheMemoryRuleAreRefused) {
  struct Case {
    const char* frames;
    int status;
  };
  const Case cases[] = {{"0", 2}, {"999", 2}, {"1000", 2}, {"1001", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const Command soak{POLYGLOW_SOAK, {"--frames", c.frames, "--max-rss-mb", "0"}, {}, false};
    const Ended ended = RunFor(soak, 60, kOutKept);
    EXPECT_EQ(ended.status, c.status) << Describe(ended);
    if (c.status == 2) {
      EXPECT_NE(ended.err.find("--frames must be over 1000"), std::string::npos) << ended.err;
    } else {
      EXPECT_EQ(ended.out.find("figure -1"), std::string::npos) << ended.out;
    }
  }
}

}  // namespace

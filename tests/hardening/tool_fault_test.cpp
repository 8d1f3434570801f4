// Faults of the programs around the demo that must get the sound behaviour: where a screenshot
// may be written and what a failed or stopped write leaves behind, a shot target checked before
// the first frame, closed standard descriptors, run lengths the soak cannot check, and failures
// injected into the real programs: writes, renderer calls and memory running out.
//
// Failures are injected by the fault shims (fault_shim.c, memory_shim.c) preloaded into the
// programs, or by the kernel's own limits (RLIMIT_FSIZE, RLIMIT_AS, RLIMIT_DATA).
//
// Every write and every program runs in a child process with a time limit, so that a write
// that blocks (a FIFO nobody reads) or a run that would never end fails its case instead of
// stopping the suite. The demo itself with standard output closed is run in tests/window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "tests/sanitizers.h"
#include "tests/tools/run_process.h"
#include "tools/png_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

using tools_test::BeforeExec;
using tools_test::Collect;
using tools_test::Command;
using tools_test::Ended;
using tools_test::RunFor;
using tools_test::Spawn;
using tools_test::Started;
using Env = std::vector<std::pair<std::string, std::string>>;

using tests::ADDRESS_SANITIZER;

// Why the memory cases cannot run under AddressSanitizer: its shadow memory takes terabytes of
// address space, so no address-space limit leaves it room, and the heap shim would replace its
// allocator.
constexpr const char* NO_MEMORY_LIMITS_UNDER_ASAN =
    "AddressSanitizer needs unlimited address space and its own allocator";

// The environment that preloads the fault shim making `call` fail, with its settings. Under
// AddressSanitizer its runtime must come first among the libraries unless told that a
// preloaded one may come before it; the shim itself is built without the sanitizers.
Env Fault(const std::string& call, Env settings = {}) {
  Env env = {{"LD_PRELOAD", FAULT_SHIM}, {"POLYGLOW_FAULT", call}};
  env.insert(env.end(), settings.begin(), settings.end());
  if (ADDRESS_SANITIZER) {
    const char* options = std::getenv("ASAN_OPTIONS");
    env.push_back(
        {"ASAN_OPTIONS", std::string(options ? options : "") + ":verify_asan_link_order=0"});
  }
  return env;
}

Env With(Env env, const Env& more) {
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// Of a run's standard output only the start is kept (all of it is counted): a run that should
// have stopped at once may otherwise write gigabytes before its time limit.
constexpr size_t OUT_KEPT = 65536;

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
  std::vector<uint32_t> argb(static_cast<size_t>(WIDTH) * HEIGHT);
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

bool DecodesAs(const std::string& path, int width, int height) {
  const std::string bytes = Contents(path);
  platform::DecodedImage image;
  std::string error;
  return platform::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &image,
                             &error) &&
         image.width == width && image.height == height;
}

bool DecodesAsTheShot(const std::string& path) { return DecodesAs(path, WIDTH, HEIGHT); }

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
      // The signal ends the writer as before, but its temporary file goes first.
      {"a run stopped half-way", [&] { return dir_ + "/stopped.png"; }, 64 * 1024, true, nullptr,
       [](const std::string& p) { return TypeOf(p) == 0; }, 0},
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
          if (trace::WritePng(path, WIDTH, HEIGHT, pixels, &error)) return 0;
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
    // A failed or stopped write takes its temporary file away.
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
    const Ended ended = RunFor(c.run, 20, OUT_KEPT);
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
    const Ended ended = RunFor(soak, 60, OUT_KEPT);
    EXPECT_EQ(ended.status, c.status) << Describe(ended);
    if (c.status == 2) {
      EXPECT_NE(ended.err.find("--frames must be over 1000"), std::string::npos) << ended.err;
    } else {
      EXPECT_EQ(ended.out.find("figure -1"), std::string::npos) << ended.out;
    }
  }
}

// The trace's output as a run without faults prints it.
std::string CleanTrace(const std::vector<std::string>& args) {
  return RunFor({POLYGLOW_TRACE, args, {}, false}, 60).out;
}

// A shot's folder after a failed run: neither the image nor its temporary file.
void ExpectNothingWritten(const std::string& dir) {
  EXPECT_EQ(OtherEntries(dir, {}), std::vector<std::string>{});
}

// A failed write of the last frame's line (or of its pixels) once left the trace spinning for
// ever inside the GL driver's exit with the frame's drawing still queued: it returned without
// ending the graphics, and a static image destroyed its texture after the driver's own exit
// handlers. The run now ends at once with one line. The failures come from the kernel (a
// file-size limit, as a full disk) or from the fault shim.
TEST_F(TraceFaultTest, AFailedLastFrameEndsTheRunAtOnce) {
  const std::vector<std::string> args = {"--frames", "1", "--shot", dir_ + "/shot.png"};
  const std::string clean = CleanTrace({"--frames", "1"});
  const size_t firstLine = clean.find('\n') + 1;
  ASSERT_GT(clean.size(), firstLine);
  const std::string out = dir_ + "/out.json";
  // Standard output a file that may grow past the first line, and not by the second.
  const BeforeExec fileFull = [&] {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    const rlim_t bytes = firstLine + (clean.size() - firstLine) / 2;
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  };
  const BeforeExec noSigpipe = [] { signal(SIGPIPE, SIG_IGN); };
  struct Case {
    const char* name;
    Env env;
    BeforeExec setUp;
    const char* error;
  };
  const Case cases[] = {
      {"the file system full at the last line", {}, fileFull, "cannot write to standard output"},
      {"the reader gone at the last line, SIGPIPE ignored",
       Fault("write", {{"POLYGLOW_FAULT_FD", "1"},
                       {"POLYGLOW_FAULT_SKIP", "1"},
                       {"POLYGLOW_FAULT_ERRNO", std::to_string(EPIPE)}}),
       noSigpipe, "cannot write to standard output"},
      {"no space left at the last line",
       Fault("write", {{"POLYGLOW_FAULT_FD", "1"},
                       {"POLYGLOW_FAULT_SKIP", "1"},
                       {"POLYGLOW_FAULT_ERRNO", std::to_string(ENOSPC)}}),
       {},
       "cannot write to standard output"},
      {"the frame not read back",
       Fault("SDL_RenderReadPixels"),
       {},
       "cannot read the frame back from the renderer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // A hang shows as a run still going at the limit; a sound run ends as soon as the frame's
    // line or pixels fail, well within it even on a loaded machine.
    const auto start = std::chrono::steady_clock::now();
    const Ended ended = RunFor({POLYGLOW_TRACE, args, c.env, false}, 30, OUT_KEPT, c.setUp);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ended.status, 1) << Describe(ended) << " after " << seconds << " s";
    EXPECT_LT(seconds, 10.0) << "a run of one frame ends long before this";
    EXPECT_TRUE(OneLine(ended.err)) << ended.err;
    EXPECT_NE(ended.err.find(c.error), std::string::npos) << ended.err;
    EXPECT_EQ(TypeOf(dir_ + "/shot.png"), 0u);
    std::vector<std::string> others = OtherEntries(dir_, {"out.json"});
    EXPECT_EQ(others, std::vector<std::string>{});
  }
}

// Memory running out aborted every program with std::bad_alloc (status 134). Each now ends with
// one line naming what it was building or running, and a crowd the memory limits cannot hold
// is refused before anything is built for it.
TEST_F(TraceFaultTest, RunningOutOfMemoryIsOneLine) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << NO_MEMORY_LIMITS_UNDER_ASAN;
  const auto limit = [](int resource, rlim_t kib) -> BeforeExec {
    return [resource, kib] {
      const rlimit bytes{kib * 1024, kib * 1024};
      setrlimit(resource, &bytes);
    };
  };
  const Env offscreen = {{"SDL_VIDEODRIVER", "offscreen"}};
  const Env heapLimit = {{"LD_PRELOAD", MEMORY_SHIM}, {"POLYGLOW_MEMORY_LIMIT", "200000"}};
  struct Case {
    const char* name;
    Command run;
    BeforeExec setUp;
    const char* error;  // the start of the one line
  };
  const std::vector<std::string> million = {"--frames", "1", "--shapes", "1000000"};
  const Case cases[] = {
      {"the trace with a million shapes and 800000 KiB of address space",
       {POLYGLOW_TRACE, million, {}, false},
       limit(RLIMIT_AS, 800000),
       "polyglow-trace: out of memory building 1000000 shapes"},
      {"the trace refused early by the address-space limit",
       {POLYGLOW_TRACE, million, {}, false},
       limit(RLIMIT_AS, 300000),
       "polyglow-trace: out of memory building 1000000 shapes (they take at least"},
      {"the trace refused early by the data limit",
       {POLYGLOW_TRACE, million, {}, false},
       limit(RLIMIT_DATA, 200000),
       "polyglow-trace: out of memory building 1000000 shapes (they take at least"},
      {"the demo refused before its window opens",
       {POLYGLOW_DEMO, {"--shapes", "1000000"}, offscreen, false},
       limit(RLIMIT_AS, 300000),
       "polyglow: out of memory building 1000000 shapes"},
      {"the scale run with 800000 KiB of address space",
       {POLYGLOW_SCALE, {"--shapes", "1000000", "--frames", "1"}, {}, false},
       limit(RLIMIT_AS, 800000),
       "polyglow-scale: out of memory"},
      {"the scale run refused early",
       {POLYGLOW_SCALE, {"--shapes", "1000000", "--frames", "1"}, {}, false},
       limit(RLIMIT_AS, 300000),
       "polyglow-scale: out of memory building 1000000 shapes"},
      {"the soak with a small heap",
       {POLYGLOW_SOAK, {"--frames", "2000", "--max-rss-mb", "0"}, heapLimit, false},
       {},
       "polyglow-soak: out of memory"},
      {"the trace with a small heap",
       {POLYGLOW_TRACE, {"--frames", "1"}, heapLimit, false},
       {},
       "polyglow-trace: out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended = RunFor(c.run, 120, OUT_KEPT, c.setUp);
    EXPECT_EQ(ended.status, 1) << Describe(ended);
    EXPECT_TRUE(OneLine(ended.err)) << ended.err;
    EXPECT_EQ(ended.err.rfind(c.error, 0), 0u) << ended.err;
  }
}

// The check before frame 1 only looked at the target and asked the folder for write access, so
// targets that can never be replaced failed after the last frame, and a legal 255-byte name
// always failed: its temporary name was 8 bytes longer. The check now makes the real temporary
// file (with a name that fits) and looks at what stops a rename. Cases that need root (another
// user's file, an immutable file, a bind mount) are skipped without it, and the bind mount also
// where no mount namespace of our own can be made.
TEST_F(TraceFaultTest, TargetsThatCannotBeReplacedAreRefusedBeforeTheFirstFrame) {
  const std::string old = "an older image";
  constexpr int SKIPPED = 77;
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<std::string()> make;  // makes what the shot needs; returns the target
    BeforeExec setUp;                   // in the trace's process, before it starts
    const char* error;                  // part of the one line; null when the shot must work
  };
  const std::string gone = dir_ + "/gone";
  const Case cases[] = {
      {"a 255-byte name",
       false,
       [&] { return dir_ + "/" + std::string(251, 'n') + ".png"; },
       {},
       nullptr},
      {"a 256-byte name",
       false,
       [&] { return dir_ + "/" + std::string(252, 'n') + ".png"; },
       {},
       "File name too long"},
      {"a relative target in a removed working folder", false,
       [&] {
         fs::create_directory(gone);
         return std::string("shot.png");
       },
       [&] {
         if (chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0) _exit(SKIPPED);
       },
       "No such file or directory"},
      {"another user's file in a sticky folder", true,
       [&] {
         chmod(dir_.c_str(), 01777);
         Put(dir_ + "/theirs.png", old);
         if (chown((dir_ + "/theirs.png").c_str(), 65533, 65533) != 0) return std::string();
         return dir_ + "/theirs.png";
       },
       [] {
         if (setgid(65534) != 0 || setuid(65534) != 0) _exit(SKIPPED);
       },
       "it belongs to another user, in a sticky folder"},
      {"an immutable file",
       true,
       [&] {
         Put(dir_ + "/fixed.png", old);
         const int fd = open((dir_ + "/fixed.png").c_str(), O_RDONLY);
         int flags = 0;
         const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
         if (fd >= 0) close(fd);
         return set ? dir_ + "/fixed.png" : std::string();
       },
       {},
       "it is marked immutable"},
      {"a bind-mounted file", true,
       [&] {
         Put(dir_ + "/mounted.png", old);
         Put(dir_ + "/source.png", "the file mounted over it");
         return dir_ + "/mounted.png";
       },
       [&] {
         // In a mount namespace of the trace's own, so that nothing outlives it.
         if (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount((dir_ + "/source.png").c_str(), (dir_ + "/mounted.png").c_str(), nullptr,
                   MS_BIND, nullptr) != 0)
           _exit(SKIPPED);
       },
       "it is a mount point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    if (c.needsRoot && !root) continue;
    const std::string target = c.make();
    if (target.empty()) continue;  // the file system does not take the flag or the owner
    const Ended ended = RunFor({POLYGLOW_TRACE, {"--frames", "2", "--shot", target}, {}, false}, 60,
                               OUT_KEPT, c.setUp);
    if (ended.status == SKIPPED) continue;
    if (c.error) {
      EXPECT_EQ(ended.status, 1) << Describe(ended);
      EXPECT_EQ(ended.outBytes, 0) << "frames ran before the shot was refused";
      EXPECT_TRUE(OneLine(ended.err)) << ended.err;
      EXPECT_NE(ended.err.find(c.error), std::string::npos) << ended.err;
    } else {
      EXPECT_EQ(ended.status, 0) << Describe(ended);
      EXPECT_TRUE(DecodesAs(target, 1024, 768));
    }
    // Nothing of the check's or the shot's is left beside the target.
    for (const std::string& name : OtherEntries(dir_, {})) EXPECT_NE(name[0], '.') << name;
    const std::string fixed = dir_ + "/fixed.png";
    if (const int fd = open(fixed.c_str(), O_RDONLY); fd >= 0) {
      int flags = 0;
      if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      close(fd);
      EXPECT_EQ(Contents(fixed), old);
    }
  }
}

// A signal during the shot left its hidden temporary file behind for good. The trace is caught
// in the middle of the write (the shim holds fsync until a signal comes) and stopped; the
// temporary file goes, and the signal still ends the run as it would have.
TEST_F(TraceFaultTest, SignalsDuringTheShotRemoveTheTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const Command run{POLYGLOW_TRACE,
                      {"--frames", "1", "--shot", dir_ + "/shot.png"},
                      Fault("fsync", {{"POLYGLOW_FAULT_STALL", "1"}}),
                      false};
    // A run started in the background of a shell would ignore SIGINT; these run as from a
    // terminal. The frames' lines go nowhere: nobody reads them while the test waits.
    const Started started = Spawn(run, [] {
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 1);
      close(devNull);
    });
    ASSERT_GT(started.pid, 0);
    // The image's temporary file, once the write is held in fsync.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool held = false;
    while (!held && std::chrono::steady_clock::now() < deadline) {
      usleep(20000);
      for (const std::string& name : OtherEntries(dir_, {})) {
        struct stat status {};
        // Written whole: the hold is at fsync, after the last byte.
        held |= name[0] == '.' && stat((dir_ + "/" + name).c_str(), &status) == 0 &&
                status.st_size > 1000;
      }
    }
    EXPECT_TRUE(held) << "the shot's temporary file never appeared";
    kill(started.pid, signal);
    const Ended ended = Collect(started.pid, started.outFd, started.errFd, 30, OUT_KEPT);
    EXPECT_EQ(ended.signal, signal) << Describe(ended);
    ExpectNothingWritten(dir_);
  }
}

// Replacing a target gave it 0666 less the umask whatever it had (a private 600 file came back
// readable by all), and a failing fchmod was ignored. The image now keeps the permissions of
// the file it replaces; a failing fchmod fails the write and leaves the target as it was.
TEST_F(ToolFaultTest, AReplacedTargetKeepsItsPermissions) {
  struct Case {
    const char* name;
    int existing;  // the target's mode, or -1 for no target
    mode_t mask;
    mode_t after;
  };
  const Case cases[] = {
      {"a private file", 0600, 022, 0600},      {"a read-only file", 0444, 022, 0444},
      {"a runnable file", 0755, 077, 0755},     {"a new file, umask 022", -1, 022, 0644},
      {"a new file, umask 027", -1, 027, 0640},
  };
  const std::vector<uint32_t> pixels = Pixels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/shot.png";
    unlink(path.c_str());
    if (c.existing >= 0) {
      Put(path, "an older image");
      chmod(path.c_str(), static_cast<mode_t>(c.existing));
    }
    const Ended ended = InChild(
        [&] {
          umask(c.mask);
          std::string error;
          if (trace::WritePng(path, WIDTH, HEIGHT, pixels, &error)) return 0;
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        },
        10);
    EXPECT_EQ(ended.status, 0) << Describe(ended);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.after) << std::oct << (status.st_mode & 07777);
  }

  // The shot's fchmod refused.
  const std::string path = dir_ + "/kept.png";
  Put(path, "an older image");
  chmod(path.c_str(), 0600);
  const Ended ended = RunFor({POLYGLOW_TRACE,
                              {"--frames", "1", "--shot", path},
                              Fault("fchmod", {{"POLYGLOW_FAULT_ERRNO", std::to_string(EPERM)}}),
                              false},
                             60, OUT_KEPT);
  EXPECT_EQ(ended.status, 1) << Describe(ended);
  EXPECT_TRUE(OneLine(ended.err)) << ended.err;
  EXPECT_NE(ended.err.find(std::strerror(EPERM)), std::string::npos) << ended.err;
  EXPECT_EQ(Contents(path), "an older image");
  EXPECT_EQ(OtherEntries(dir_, {"shot.png", "kept.png"}), std::vector<std::string>{});
}

// A texture that could not be made, a batch the renderer refused, or a font that would not
// open gave a shot without the squares or the text, and status 0; the demo drew on without
// them. Now the shot fails with SDL's reason and writes nothing, and the demo says so once and
// ends with status 1.
TEST_F(TraceFaultTest, DrawingFailuresAreErrors) {
  const Env offscreen = {{"SDL_VIDEODRIVER", "offscreen"}};
  for (const char* call : {"SDL_CreateTexture", "SDL_RenderGeometry", "TTF_OpenFontRW"}) {
    SCOPED_TRACE(call);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const std::string reason = std::string(call) + " failed (injected)";
    const Ended shot = RunFor(
        {POLYGLOW_TRACE, {"--frames", "1", "--shot", dir_ + "/shot.png"}, Fault(call), false}, 60,
        OUT_KEPT);
    EXPECT_EQ(shot.status, 1) << Describe(shot);
    EXPECT_TRUE(OneLine(shot.err)) << shot.err;
    EXPECT_NE(shot.err.find(reason), std::string::npos) << shot.err;
    ExpectNothingWritten(dir_);

    const Ended demo =
        RunFor({POLYGLOW_DEMO, {}, With(Fault(call), offscreen), false}, 60, OUT_KEPT);
    EXPECT_EQ(demo.status, 1) << Describe(demo);
    EXPECT_TRUE(OneLine(demo.err)) << demo.err;
    EXPECT_EQ(demo.err.rfind("polyglow: ", 0), 0u) << demo.err;
    EXPECT_NE(demo.err.find(reason), std::string::npos) << demo.err;
  }
}

// The soak's and the scale tool's --help were bad arguments (status 2).
TEST(ToolHelpTest, HelpPrintsTheUsage) {
  struct Case {
    const char* program;
    const char* usage;
  };
  const Case cases[] = {{POLYGLOW_SOAK, "usage: polyglow-soak "},
                        {POLYGLOW_SCALE, "usage: polyglow-scale "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Ended ended = RunFor({c.program, {"--help"}, {}, false}, 30);
    EXPECT_EQ(ended.status, 0) << Describe(ended);
    EXPECT_EQ(ended.out.rfind(c.usage, 0), 0u) << ended.out;
    EXPECT_TRUE(OneLine(ended.out)) << ended.out;
    EXPECT_EQ(ended.err, "");
  }
}

// Standard output as a non-blocking pipe ended the trace mid-line at the first EAGAIN. A pipe of
// one page fills at once; the shim refuses a few writes outright as well. Either way every
// byte comes through, as without them.
TEST_F(TraceFaultTest, ANonBlockingOutputGetsEveryByte) {
  const std::vector<std::string> args = {"--frames", "3"};
  const std::string clean = CleanTrace(args);
  ASSERT_FALSE(clean.empty());
  const BeforeExec nonBlocking = [] {
    fcntl(1, F_SETPIPE_SZ, 4096);
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
  };
  struct Case {
    const char* name;
    Env env;
  };
  const Case cases[] = {
      {"a one-page pipe", {}},
      {"writes refused for now",
       Fault("write", {{"POLYGLOW_FAULT_FD", "1"},
                       {"POLYGLOW_FAULT_TIMES", "3"},
                       {"POLYGLOW_FAULT_ERRNO", std::to_string(EAGAIN)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended =
        RunFor({POLYGLOW_TRACE, args, c.env, false}, 60, tools_test::KEEP_ALL, nonBlocking);
    EXPECT_EQ(ended.status, 0) << Describe(ended);
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(ended.out.size(), clean.size());
    EXPECT_TRUE(ended.out == clean);
  }
}

}  // namespace

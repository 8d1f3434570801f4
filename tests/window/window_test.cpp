// The real program in a real X server: each test starts its own Xvfb (the server picks a free
// display number, so tests run in parallel without clashing), runs polyglow on it, drives it
// with xdotool and reads the window's pixels back through Xlib.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/demo.h"
#include "platform/core.h"
#include "tests/window/grab.h"

using namespace polyglow;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the program may take to end after Escape. It ends at the start of the next frame,
// but its teardown and, in the sanitizer build, the leak check at exit take a while on a loaded
// machine: a second was seen to be too short there while the rest of the suite ran beside it.
constexpr milliseconds EXIT_ALLOWANCE{5000};

struct EnvChange {
  std::string name;
  std::optional<std::string> value;  // nothing: unset
};

// A child process whose stdout and stderr come back through pipes. It dies with the test
// process, so a test killed by its timeout leaves no server or program behind.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Kill(); }

  /// With a log file, stdout and stderr go there instead of coming back: a server that talks a
  /// lot must never block on a full pipe.
  bool Start(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
             int extraFd = -1, const char* log = nullptr) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int logFd = log ? open(log, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
      dup2(logFd >= 0 ? logFd : out[1], 1);
      dup2(logFd >= 0 ? logFd : err[1], 2);
      if (extraFd >= 0) fcntl(extraFd, F_SETFD, 0);
      for (const EnvChange& change : env) {
        if (change.value) {
          setenv(change.name.c_str(), change.value->c_str(), 1);
        } else {
          unsetenv(change.name.c_str());
        }
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
    return true;
  }

  pid_t pid() const { return pid_; }
  bool Running() {
    Reap(false);
    return pid_ > 0 && !status_;
  }

  /// The exit status once the process ends within `timeout`.
  std::optional<int> Wait(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      Drain();
      Reap(false);
      if (status_ || pid_ <= 0 || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(milliseconds(2));
    }
    Drain();
    return status_;
  }

  /// Waits until stdout holds a whole line, or the time is up.
  bool WaitForLine(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      Drain();
      if (stdout_.find('\n') != std::string::npos) return true;
      Reap(false);
      if (status_) return false;
      std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
  }

  void Kill() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      Reap(true);
    }
    for (int* fd : {&out_, &err_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  const std::string& Stdout() {
    Drain();
    return stdout_;
  }
  const std::string& Stderr() {
    Drain();
    return stderr_;
  }

 private:
  void Reap(bool block) {
    if (pid_ <= 0 || status_) return;
    int raw = 0;
    if (waitpid(pid_, &raw, block ? 0 : WNOHANG) == pid_) status_ = raw;
  }
  void Drain() {
    char buffer[4096];
    for (auto [fd, text] : {std::pair{out_, &stdout_}, std::pair{err_, &stderr_}}) {
      if (fd < 0) continue;
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text->append(buffer, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  int out_ = -1, err_ = -1;
  std::string stdout_, stderr_;
};

// A decimal number ended by CR LF, and nothing else.
bool IsOneDecimalLine(const std::string& text) {
  const size_t digits = text.find_first_not_of("0123456789");
  return digits > 0 && digits != std::string::npos && text.substr(digits) == "\r\n";
}

// The lines of stderr that the program wrote itself.
std::vector<std::string> OwnLines(const std::string& text) {
  std::vector<std::string> own;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("polyglow: ", 0) == 0) own.push_back(line);
  }
  return own;
}

bool ExitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

std::string Describe(std::optional<int> status) {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "exit status " + std::to_string(WEXITSTATUS(*status));
}

// Environment for everything that talks to the test's own server.
std::vector<EnvChange> OnDisplay(const std::string& display) {
  return {{"DISPLAY", display},
          {"SDL_VIDEODRIVER", "x11"},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"XAUTHORITY", std::nullopt}};
}

// One xdotool or helper command, with a deadline; its stdout, or nothing when it failed.
std::optional<std::string> RunTool(const std::vector<std::string>& argv, const std::string& display,
                                   milliseconds timeout = milliseconds(5000)) {
  Child tool;
  if (!tool.Start(argv, OnDisplay(display))) return std::nullopt;
  const std::optional<int> status = tool.Wait(timeout);
  if (!ExitedWith(status, 0)) {
    std::cerr << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << Describe(status)
              << " " << tool.Stderr() << "\n";
    return std::nullopt;
  }
  return tool.Stdout();
}

// A square of the crowd glows along its outline, 10 to 14.2 pixels from its origin whatever
// its turn. Seen from its origin, every direction crosses a lit line at 7 to 17 pixels; the
// count of such directions out of 36 is 36 for a square centred there and rarely more than a
// handful elsewhere.
int LitDirections(const Shot& shot, int cx, int cy, int threshold) {
  int lit = 0;
  for (int k = 0; k < 36; ++k) {
    const double a = k * 10 * 3.14159265358979 / 180;
    bool found = false;
    for (double r = 7; r <= 17 && !found; r += 0.5) {
      found = shot.Brightest(cx + static_cast<int>(std::lround(r * std::cos(a))),
                             cy + static_cast<int>(std::lround(r * std::sin(a)))) >= threshold;
    }
    lit += found;
  }
  return lit;
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    StartServer();
    if (HasFatalFailure()) return;
    StartProgram();
  }

  void StartServer() {
    char log[] = "/tmp/polyglow-xvfb-XXXXXX";
    const int logFd = mkstemp(log);
    ASSERT_GE(logFd, 0);
    close(logFd);
    serverLog_ = log;
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_TRUE(server_.Start({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                              {}, ready[1], serverLog_.c_str()));
    close(ready[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + milliseconds(15000);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{ready[0], POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char c[16];
        const ssize_t n = read(ready[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<size_t>(n));
      }
    }
    close(ready[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start: " << ServerLog();
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  void StartProgram() {
    started_ = Clock::now();
    std::vector<std::string> argv = {POLYGLOW_BINARY};
    argv.insert(argv.end(), programArgs_.begin(), programArgs_.end());
    ASSERT_TRUE(program_.Start(argv, OnDisplay(display_)));
    ASSERT_TRUE(program_.WaitForLine(milliseconds(15000)))
        << "no start-up line; " << Describe(program_.Wait(milliseconds(0))) << "\n"
        << program_.Stderr();
    startUpMs_ = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    const std::optional<std::string> found = RunTool(
        {"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(program_.pid())},
        display_, milliseconds(10000));
    ASSERT_TRUE(found && !found->empty()) << "no visible window";
    window_ = std::stoul(*found);
  }

  void TearDown() override {
    program_.Kill();
    server_.Kill();
    if (!serverLog_.empty()) unlink(serverLog_.c_str());
  }

  std::string ServerLog() const {
    std::string text;
    if (FILE* f = std::fopen(serverLog_.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }

  bool Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return RunTool(args, display_).has_value();
  }

  std::string Window() const { return std::to_string(window_); }

  // The first screenshot with a square centred on (x, y). A frame takes a while to show what
  // the pointer did, longer on a loaded machine, so the window is read again until it does.
  std::optional<Shot> ShotOnceRinged(int x, int y, int threshold) {
    const auto deadline = Clock::now() + milliseconds(5000);
    while (Clock::now() < deadline) {
      std::optional<Shot> shot = GrabWindow(display_, window_);
      if (shot && LitDirections(*shot, x, y, threshold) == 36) return shot;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
  }

  void PressEscapeAndExpectExit() {
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", Window()}));
    const auto pressed = Clock::now();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    const std::optional<int> status = program_.Wait(EXIT_ALLOWANCE);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status) << "\n" << program_.Stderr();
    RecordProperty("escape_to_exit_ms", std::to_string(ms));
  }

  // Two grabs of the window's frames, `apart` between them.
  std::optional<std::pair<Shot, Shot>> TwoShots(milliseconds apart) {
    std::optional<Shot> first = GrabWindow(display_, window_);
    std::this_thread::sleep_for(apart);
    std::optional<Shot> second = GrabWindow(display_, window_);
    if (!first || !second) return std::nullopt;
    return std::pair{std::move(*first), std::move(*second)};
  }

  std::vector<std::string> programArgs_;
  Child server_, program_;
  std::string display_, serverLog_;
  unsigned long window_ = 0;
  Clock::time_point started_;
  double startUpMs_ = 0;
};

TEST_F(WindowTest, OpensA1024By768WindowAndPrintsTheMemoryFigure) {
  const std::optional<std::string> geometry =
      RunTool({"xdotool", "getwindowgeometry", "--shell", Window()}, display_);
  ASSERT_TRUE(geometry);
  EXPECT_NE(geometry->find("WIDTH=1024\n"), std::string::npos) << *geometry;
  EXPECT_NE(geometry->find("HEIGHT=768\n"), std::string::npos) << *geometry;
  std::cout << "start-up to the first frame: " << startUpMs_ << " ms\n";
  RecordProperty("startup_ms", std::to_string(startUpMs_));

  PressEscapeAndExpectExit();
  // Exactly one line: a decimal number ended by CR LF, and nothing after it.
  EXPECT_TRUE(IsOneDecimalLine(program_.Stdout())) << "stdout: [" << program_.Stdout() << "]";
  // Not 0: the program links the counting allocator, so the figure holds the crowd by then.
  EXPECT_NE(program_.Stdout().substr(0, 2), "0\r") << "stdout: [" << program_.Stdout() << "]";
}

TEST_F(WindowTest, TheNewestShapeFollowsThePointer) {
  // The head of the chain is the copy made last; a hit turns it white, which is brighter.
  platform::ResetSharedRandom();
  const Ref<iPoly> prototype = demo::BuildPrototype();
  const Ref<iPoly> crowd = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, 1024, 768);
  const uint32_t colour = static_cast<uint32_t>(crowd->color);
  const int strongest =
      static_cast<int>(std::max({(colour >> 16) & 255, (colour >> 8) & 255, colour & 255}));
  // The line's core has alpha 250 of 255 over about a pixel; sampled between pixel centres it
  // keeps well over half of the colour's strongest channel.
  const int threshold = strongest / 2;

  struct Point {
    int x, y;
  };
  const Point first{300, 300};
  const std::vector<Point> seconds = {{700, 500}, {520, 620}, {850, 200}, {150, 600}};
  ASSERT_TRUE(Xdotool({"mousemove", "--window", Window(), "--sync", std::to_string(first.x),
                       std::to_string(first.y)}));
  const std::optional<Shot> atFirst = ShotOnceRinged(first.x, first.y, threshold);
  ASSERT_TRUE(atFirst) << "no square came to " << first.x << "," << first.y;

  // A second point that no shape happens to ring now, so that a ring there later is the
  // pointer's doing.
  const auto second = std::find_if(seconds.begin(), seconds.end(), [&](Point p) {
    return LitDirections(*atFirst, p.x, p.y, threshold) < 30;
  });
  ASSERT_NE(second, seconds.end());
  ASSERT_TRUE(Xdotool({"mousemove", "--window", Window(), "--sync", std::to_string(second->x),
                       std::to_string(second->y)}));
  const std::optional<Shot> atSecond = ShotOnceRinged(second->x, second->y, threshold);
  ASSERT_TRUE(atSecond) << "no square came to " << second->x << "," << second->y;

  // The overlay box is drawn last over everything: black but for its text and the marker.
  int blackInBox = 0;
  for (int x = 150; x < 200; ++x) blackInBox += atSecond->Brightest(x, 38) == 0;
  EXPECT_GE(blackInBox, 44);

  PressEscapeAndExpectExit();
}

// A close request, as a window manager's close button sends it, does not end the demo.
TEST_F(WindowTest, IgnoresACloseRequest) {
  const std::optional<std::string> sent = RunTool({SEND_CLOSE_BINARY, Window()}, display_);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(program_.Wait(milliseconds(600))) << program_.Stderr();
  EXPECT_TRUE(Xdotool({"getwindowgeometry", Window()}));
  PressEscapeAndExpectExit();
}

// Held down, the key repeats; the first press already ends the program, cleanly.
TEST_F(WindowTest, HoldingEscapeEndsItOnce) {
  ASSERT_TRUE(Xdotool({"windowfocus", "--sync", Window()}));
  ASSERT_TRUE(Xdotool({"keydown", "Escape"}));
  const std::optional<int> status = program_.Wait(EXIT_ALLOWANCE);
  std::this_thread::sleep_for(milliseconds(200));
  Xdotool({"keyup", "Escape"});
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status) << "\n" << program_.Stderr();
}

// Pixels that differ between two shots outside the overlay's box, whose time figure may change
// from frame to frame whatever the crowd does.
int DifferingOutsideTheOverlay(const Shot& a, const Shot& b) {
  int differing = 0;
  for (int y = 0; y < std::min(a.height, b.height); ++y) {
    for (int x = 0; x < std::min(a.width, b.width); ++x) {
      // The box is 40 high, 54 when it names the crowd and the zoom.
      if (x < 200 && y < 54) continue;
      const size_t i = static_cast<size_t>(y) * a.width + x;
      differing += a.pixels[i] != b.pixels[static_cast<size_t>(y) * b.width + x];
    }
  }
  return differing;
}

// The title says "starting" until the first frame is shown, then the frame rate: whole frames
// from 10 a second on, one decimal below.
TEST_F(WindowTest, TheTitleShowsTheFrameRate) {
  const std::string prefix = "polyglow - ";
  std::string title;
  const auto deadline = Clock::now() + milliseconds(8000);
  while (Clock::now() < deadline) {
    const std::optional<std::string> name =
        RunTool({"xdotool", "getwindowname", Window()}, display_);
    ASSERT_TRUE(name);
    title = name->substr(0, name->find('\n'));
    if (title.rfind(prefix, 0) == 0 && title != prefix + "starting") break;
    std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_EQ(title.rfind(prefix, 0), 0u) << "title [" << title << "]";
  const std::string figure = title.substr(prefix.size());
  const size_t digits = figure.find_first_not_of("0123456789.");
  ASSERT_GT(digits, 0u) << title;
  EXPECT_EQ(figure.substr(digits), " fps") << title;
  const std::string number = figure.substr(0, digits);
  const size_t point = number.find('.');
  const double fps = std::stod(number);
  if (point == std::string::npos) {
    EXPECT_GE(fps, 10) << title;
  } else {
    EXPECT_LT(fps, 10) << title;
    EXPECT_EQ(point, number.size() - 2) << "one decimal: " << title;
  }
  // Xvfb has no refresh to wait for, so the rate is whatever drawing allows: at least one
  // frame a second on the slowest machine, and far from a runaway count.
  EXPECT_GE(fps, 1) << title;
  EXPECT_LE(fps, 100000) << title;
  RecordProperty("fps", std::to_string(fps));
  PressEscapeAndExpectExit();
}

// Space stops the crowd: the loop keeps drawing, but frame after frame shows the same picture
// apart from the overlay's time. A second press lets it drift on.
TEST_F(WindowTest, SpacePausesAndResumesTheCrowd) {
  ASSERT_TRUE(Xdotool({"windowfocus", "--sync", Window()}));
  std::optional<std::pair<Shot, Shot>> running = TwoShots(milliseconds(300));
  ASSERT_TRUE(running);
  EXPECT_GT(DifferingOutsideTheOverlay(running->first, running->second), 1000);

  ASSERT_TRUE(Xdotool({"key", "space"}));
  // The press is taken at the start of the next frame; give the frames after it time to show.
  std::this_thread::sleep_for(milliseconds(500));
  std::optional<std::pair<Shot, Shot>> paused = TwoShots(milliseconds(1000));
  ASSERT_TRUE(paused);
  EXPECT_EQ(DifferingOutsideTheOverlay(paused->first, paused->second), 0);
  EXPECT_TRUE(program_.Running()) << program_.Stderr();

  ASSERT_TRUE(Xdotool({"key", "space"}));
  std::this_thread::sleep_for(milliseconds(500));
  std::optional<Shot> resumed = GrabWindow(display_, window_);
  ASSERT_TRUE(resumed);
  EXPECT_GT(DifferingOutsideTheOverlay(paused->second, *resumed), 1000);
  PressEscapeAndExpectExit();
}

// --shapes sets the crowd: a single square lights a small patch of the window, where the
// demo's 301 light a good part of it.
class OneShapeWindowTest : public WindowTest {
 protected:
  OneShapeWindowTest() { programArgs_ = {"--shapes", "1"}; }
};

TEST_F(OneShapeWindowTest, DrawsOneSquare) {
  std::this_thread::sleep_for(milliseconds(300));
  const std::optional<Shot> shot = GrabWindow(display_, window_);
  ASSERT_TRUE(shot);
  // Brighter than the grid's 30, outside the overlay's box: the glow of one square, whose
  // outline and halo fit in 20 + 2 * 19.2 pixels each way.
  int lit = 0;
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x)
      lit += (x >= 200 || y >= 40) && shot->Brightest(x, y) > 40;
  EXPECT_GT(lit, 50);
  EXPECT_LT(lit, 59 * 59);
  PressEscapeAndExpectExit();
}

// A crowd larger than the window lives in a world that keeps the demo's density; the window
// shows the whole of it at first.
class CrowdWindowTest : public WindowTest {
 protected:
  explicit CrowdWindowTest(int shapes = 30100) {
    programArgs_ = {"--shapes", std::to_string(shapes)};
  }

  // The title leaves "starting" with the first frame shown.
  void WaitForFirstFrame() {
    const auto deadline = Clock::now() + milliseconds(30000);
    while (Clock::now() < deadline) {
      const std::optional<std::string> name =
          RunTool({"xdotool", "getwindowname", Window()}, display_);
      ASSERT_TRUE(name);
      if (name->find(" fps") != std::string::npos) return;
      std::this_thread::sleep_for(milliseconds(50));
    }
    FAIL() << "no frame shown";
  }

  // The first shot, within a few seconds, that `accept` takes; frames come a few times a second
  // under a loaded machine, so the window is read again until one does.
  template <class Accept>
  std::optional<Shot> ShotWhen(const Accept& accept) {
    const auto deadline = Clock::now() + milliseconds(8000);
    while (Clock::now() < deadline) {
      std::optional<Shot> shot = GrabWindow(display_, window_);
      if (shot && accept(*shot)) return shot;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
  }

  // How long a frame takes now, from the title's frame rate; a second when it says nothing yet.
  milliseconds FrameTime() {
    const std::optional<std::string> name =
        RunTool({"xdotool", "getwindowname", Window()}, display_);
    const size_t dash = name ? name->find(" - ") : std::string::npos;
    const double fps = dash == std::string::npos ? 0 : std::atof(name->c_str() + dash + 3);
    return milliseconds(fps > 0 ? static_cast<int64_t>(1000 / fps) + 1 : 1000);
  }

  // A still picture of the paused crowd once the frames have taken what was sent: two shots
  // that agree, taken two frames apart, so that they cannot both show the same frame. (A
  // sanitizer build draws a large crowd a few times a second.)
  std::optional<Shot> StillShot() {
    const milliseconds frame = FrameTime();
    std::this_thread::sleep_for(std::max(milliseconds(500), 3 * frame));
    std::optional<Shot> last = GrabWindow(display_, window_);
    const auto deadline = Clock::now() + milliseconds(8000) + 6 * frame;
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(std::max(milliseconds(100), 2 * frame));
      std::optional<Shot> shot = GrabWindow(display_, window_);
      if (last && shot && DifferingOutsideTheOverlay(*last, *shot) == 0) return shot;
      last = std::move(shot);
    }
    return std::nullopt;
  }

  bool MovePointer(int x, int y) {
    return Xdotool(
        {"mousemove", "--window", Window(), "--sync", std::to_string(x), std::to_string(y)});
  }
};

// 30,100 squares seen whole are squares of two pixels or so, spread over the window as they are
// over their world: every 64-pixel cell of the window holds some lit pixels, and none is a
// white field.
TEST_F(CrowdWindowTest, TheFittedViewSpreadsTheCrowdOverTheWholeWindow) {
  WaitForFirstFrame();
  const std::optional<Shot> shot = GrabWindow(display_, window_);
  ASSERT_TRUE(shot);
  constexpr int CELL = 64;
  int cells = 0;
  for (int top = 64; top + CELL <= shot->height; top += CELL) {
    for (int left = 0; left + CELL <= shot->width; left += CELL) {
      int lit = 0, white = 0;
      for (int y = top; y < top + CELL; ++y) {
        for (int x = left; x < left + CELL; ++x) {
          // Brighter than the grid's 30 on every line; white as a hit square is.
          lit += shot->Brightest(x, y) > 40;
          white += (shot->pixels[static_cast<size_t>(y) * shot->width + x] & 0xF0F0F0) == 0xF0F0F0;
        }
      }
      SCOPED_TRACE("cell at " + std::to_string(left) + "," + std::to_string(top));
      EXPECT_GT(lit, CELL * CELL / 50);
      EXPECT_LT(white, CELL * CELL / 2);
      ++cells;
    }
  }
  EXPECT_EQ(cells, 16 * 11);
  PressEscapeAndExpectExit();
}

// On a paused crowd the picture changes only with the view: the wheel zooms in, a drag with the
// right button pans, and 0 brings back the first picture exactly.
TEST_F(CrowdWindowTest, WheelAndDragChangeTheViewAndZeroRestoresIt) {
  WaitForFirstFrame();
  ASSERT_TRUE(Xdotool({"windowfocus", "--sync", Window()}));
  ASSERT_TRUE(MovePointer(600, 400));
  ASSERT_TRUE(Xdotool({"key", "space"}));
  const std::optional<Shot> fitted = StillShot();
  ASSERT_TRUE(fitted) << "the paused crowd did not hold still";

  ASSERT_TRUE(Xdotool({"click", "4"}));
  const std::optional<Shot> zoomed =
      ShotWhen([&](const Shot& shot) { return DifferingOutsideTheOverlay(*fitted, shot) > 10000; });
  ASSERT_TRUE(zoomed) << "the wheel did not zoom";

  ASSERT_TRUE(Xdotool({"mousedown", "3"}));
  ASSERT_TRUE(MovePointer(450, 300));
  ASSERT_TRUE(MovePointer(300, 200));
  ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  // Back where the newest square was, so that only the view differs.
  ASSERT_TRUE(MovePointer(600, 400));
  const std::optional<Shot> dragged = StillShot();
  ASSERT_TRUE(dragged);
  EXPECT_GT(DifferingOutsideTheOverlay(*zoomed, *dragged), 10000) << "the drag did not pan";

  ASSERT_TRUE(Xdotool({"key", "0"}));
  const std::optional<Shot> refitted =
      ShotWhen([&](const Shot& shot) { return DifferingOutsideTheOverlay(*fitted, shot) == 0; });
  EXPECT_TRUE(refitted) << "0 did not bring back the fitted view";
  PressEscapeAndExpectExit();
}

// A frame of 301,000 squares takes longer than Escape may wait: the press is also taken between
// the frame's stages, and the window closes before the crowd is torn down.
class LargeCrowdWindowTest : public CrowdWindowTest {
 protected:
  LargeCrowdWindowTest() : CrowdWindowTest(301000) {}
};

TEST_F(LargeCrowdWindowTest, EscapeClosesTheWindowAtOnce) {
  WaitForFirstFrame();
  ASSERT_TRUE(Xdotool({"windowfocus", "--sync", Window()}));
  const auto pressed = Clock::now();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  const auto deadline = pressed + milliseconds(5000);
  while (WindowShown(display_, window_) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(2));
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
  RecordProperty("escape_to_closed_ms", std::to_string(ms));
  std::cout << "Escape to the window closed: " << ms << " ms\n";
  // Escape should act at once; the bound leaves room for a machine busy with the rest of the suite
  // (and a sanitizer build's slower stages), while a frame's full length, seconds, breaks it.
  EXPECT_LT(ms, 1000);
  const std::optional<int> status = program_.Wait(EXIT_ALLOWANCE);
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status) << "\n" << program_.Stderr();
}

// With standard output closed, the X connection was handed descriptor 1, the start-up line went
// into the X protocol stream and the program waited for the server for ever. It must open its
// window, run and end on Escape as usual.
class ClosedOutputTest : public WindowTest {
 protected:
  void SetUp() override { StartServer(); }
};

TEST_F(ClosedOutputTest, RunsAndEndsOnEscape) {
  ASSERT_TRUE(
      program_.Start({"/bin/sh", "-c", "exec \"$0\" >&-", POLYGLOW_BINARY}, OnDisplay(display_)));
  const std::optional<std::string> found = RunTool(
      {"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(program_.pid())},
      display_, milliseconds(15000));
  ASSERT_TRUE(found && !found->empty()) << "no visible window; " << program_.Stderr();
  window_ = std::stoul(*found);
  PressEscapeAndExpectExit();
  EXPECT_EQ(program_.Stdout(), "");
}

// Without any display to open a window on, the program says so in one line and fails.
TEST(NoDisplayTest, SaysSoInOneLineAndFails) {
  const std::vector<std::vector<EnvChange>> environments = {
      {{"DISPLAY", std::nullopt},
       {"WAYLAND_DISPLAY", std::nullopt},
       {"SDL_VIDEODRIVER", std::nullopt}},
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "x11"}},
      {{"DISPLAY", ":31999"}, {"SDL_VIDEODRIVER", "x11"}},
      // Set but empty chooses no driver: SDL must not fall back to its offscreen one.
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", ""}},
  };
  for (const std::vector<EnvChange>& env : environments) {
    SCOPED_TRACE(env.back().value.value_or("(unset)") + " " + env.front().value.value_or(""));
    Child program;
    ASSERT_TRUE(program.Start({POLYGLOW_BINARY}, env));
    const std::optional<int> status = program.Wait(milliseconds(5000));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << Describe(status);
    // The program's own words are one line; the display libraries it probes may add theirs.
    const std::vector<std::string> own = OwnLines(program.Stderr());
    ASSERT_EQ(own.size(), 1u) << "stderr: [" << program.Stderr() << "]";
    EXPECT_NE(own[0].find("1024x768 window: "), std::string::npos) << own[0];
    EXPECT_GT(own[0].size(), own[0].find("window: ") + 8) << own[0];
    EXPECT_EQ(program.Stderr().back(), '\n');
    EXPECT_EQ(program.Stdout(), "");
  }
}

}  // namespace

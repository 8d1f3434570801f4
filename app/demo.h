// The demo's start-up and frame steps, shared by the window program and the headless tools.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "containers/task_pool.h"
#include "platform/object.h"
#include "shapes/broad_phase.h"
#include "shapes/ipoly.h"
#include "shapes/view.h"

namespace demo {

inline constexpr int WIDTH = 1024;
inline constexpr int HEIGHT = 768;
inline constexpr int CROWD_SIZE = 301;
/// The largest crowd the demo and the trace build: a million squares already take some
/// hundreds of megabytes.
inline constexpr int MAX_CROWD_SIZE = 1000000;

/// The darkest colour a copy can draw, 0xFF222222: opaque, every channel at least 0x22 when
/// read as one 24-bit number (so a single channel may still fall below 0x22).
inline constexpr int32_t DARKEST_COLOR = -14540254;

/// The field a crowd drifts over and wraps on, in pixels.
struct WorldSize {
  int width = 0;
  int height = 0;
};

/// The field for a crowd of `shapes`: 1024 x 768 scaled by sqrt(shapes / 301), each side
/// rounded to the nearest pixel, so that every crowd has the density of the demo's 301. At 301
/// it is the window.
WorldSize ScaledWorld(int shapes);

/// Registers the embedded glow PNG under "part6.png" with its real size. A second call (or a
/// name registered before by someone else) changes nothing.
void RegisterGlowImage();

/// Registers the embedded glow image under "part6.png" and loads it as "incbin::part6.png"
/// into glowImage, which keeps it for the rest of the run. False with a one-line reason when it
/// does not decode.
bool LoadGlowImage(std::string* error);

/// Forgets the glow image (and its texture); glowImage becomes null. Before the graphics close.
void UnloadGlowImage();

/// Unloads the glow image and ends the graphics when it goes out of scope: a program that opens
/// them holds one, so that every way out (an early return, an exception) releases the textures
/// and closes the renderer before the process ends.
struct GraphicsScope {
  GraphicsScope() = default;
  GraphicsScope(const GraphicsScope&) = delete;
  GraphicsScope& operator=(const GraphicsScope&) = delete;
  ~GraphicsScope();
};

/// The 20 x 20 square centred on its origin: five vertices, the last repeating the first.
polyglow::Ref<polyglow::iPoly> BuildPrototype();

/// `count` copies of the prototype, each drawing from the shared generator, in this order, a
/// colour, an angle in [0, 360), y in [0, height) and x in [0, width); chained through
/// nextiPoly with the newest at the head, which is returned.
polyglow::Ref<polyglow::iPoly> BuildCrowd(polyglow::iPoly& prototype, int count, int width,
                                          int height);

/// Every shape moves right and down by a random step under 2 pixels (dy drawn first), wraps to
/// 0 once strictly past the right or bottom edge, and turns one degree further.
void Drift(polyglow::iPoly* head, int width, int height);

/// One shape's steps of a frame, as Drift draws them.
struct DriftStep {
  polyglow::iPoly* shape;
  double dx;
  double dy;
};

/// Drift, with the same draws in the same order and the same arithmetic, the shapes moved and
/// turned over frameTasks in blocks when the crowd is large. `steps` keeps the frame's draws
/// and its capacity from frame to frame.
void DriftInBlocks(polyglow::iPoly* head, int width, int height, std::vector<DriftStep>* steps);

/// Cuts the zone chains of every shape from `head` and empties the zone table. A zone chain
/// runs backwards along the shape chain, so the two links form counted cycles: without this a
/// partitioned crowd outlives its last reference.
void ReleaseZones(polyglow::iPoly* head);

/// Places the head of the chain at the pointer.
void Pin(polyglow::iPoly* head, float pointerX, float pointerY);

/// Milliseconds since a Millisecs() reading; exact across the clock's wrap-around.
int32_t MillisecsSince(int32_t start);

/// The black box, the crossing marker (where `view` shows it) and the two text lines; raises
/// memoryPeak. With `shapes` above 0 a third line, inside a taller box, gives the crowd's size
/// and the view's zoom, for a world larger than the window.
void DrawOverlay(int32_t workMs, int64_t* memoryPeak, const polyglow::View& view = polyglow::View(),
                 int shapes = 0);

/// What start-up builds and every frame works on.
struct World {
  /// The square every copy was made from: kept, never moved, tested or drawn.
  polyglow::Ref<polyglow::iPoly> prototype;
  /// The crowd, chained through nextiPoly, newest first.
  polyglow::Ref<polyglow::iPoly> head;
  /// The field the crowd drifts over and wraps on, in pixels.
  int width = 0;
  int height = 0;
  /// The broad phase over the zone table, reused from frame to frame.
  std::unique_ptr<polyglow::BroadPhase> broadPhase;
  /// The steps DriftInBlocks draws, reused from frame to frame.
  std::unique_ptr<std::vector<DriftStep>> driftSteps;
};

/// The bytes a crowd of `count` copies takes at least: one copy of the prototype measured by
/// the memory figure (so 0 where the counting allocator is not linked), with each block's
/// least bookkeeping.
int64_t CrowdBytes(int count);

/// Whether a crowd of `count` can be built under the process's memory limits (platform's
/// MemoryLeft); false with "out of memory building N shapes" and the figures in `error` when
/// the limits leave less than CrowdBytes. True when there are no limits.
bool CrowdFitsInMemory(int count, std::string* error);

/// Start-up's shapes: the generator back at its fixed start, a new empty zone table, the
/// prototype and `count` copies over width x height. The same arguments build the same crowd.
World BuildWorld(int count, int width, int height);

/// Cuts the world's zone links and drops the zone table and the broad phase, then lets go of the
/// shapes: every byte the world held comes back.
void EndWorld(World* world);

/// What a frame takes from outside.
struct FrameInput {
  /// Where the head is pinned, in pixels.
  float pointerX = 0;
  float pointerY = 0;
  /// A paused crowd neither drifts nor turns, and no random number is drawn.
  bool paused = false;
  /// What part of the world a drawn frame shows.
  polyglow::View view;
  /// Asked between the frame's stages; true stops the frame where it is. Null: never.
  bool (*stop)() = nullptr;
};

/// One frame's work on the shapes, the section the overlay's time measures: the drift (unless
/// paused), the head pinned at the pointer (in world pixels), the broad phase's Update (the
/// partition and the hits), and, when `draw`, the crowd drawn through the view, white where it
/// hits. When `hits` is given it receives the flags, one per shape in chain order; reserve it
/// once and a frame allocates nothing. False when `stop` stopped it before its end.
bool WorkFrame(const World& world, const FrameInput& input, bool draw,
               std::vector<uint8_t>* hits = nullptr);

inline constexpr const char* USAGE =
    "usage: polyglow [--shapes N] [--threads N] [--help]  (Space pauses and resumes, Escape ends "
    "the demo)";

/// The most threads --threads takes.
inline constexpr int MAX_THREADS = 64;

/// The demo's command line.
struct Options {
  /// The crowd's size, 1 to MAX_CROWD_SIZE.
  int shapes = CROWD_SIZE;
  /// Threads the frame's collision work may spread over, 1 to MAX_THREADS; 0 for the default,
  /// DefaultWorkers(). The answers are the same for every number.
  int threads = 0;
  /// --help: print the usage on standard output and do nothing else.
  bool help = false;
};

/// Parses the arguments after the program name ("--shapes 500" or "--shapes=500"). False with
/// a one-line reason for anything else, or a crowd size outside 1 to MAX_CROWD_SIZE.
bool ParseOptions(std::span<const char* const> args, Options* options, std::string* error);

/// The pool of threads a run's frames spread their collision work over, set as frameTasks for
/// as long as it lives (none with one thread).
class FrameThreads {
 public:
  /// `threads` as Options holds it: 0 for DefaultWorkers().
  explicit FrameThreads(int threads);
  ~FrameThreads();
  FrameThreads(const FrameThreads&) = delete;
  FrameThreads& operator=(const FrameThreads&) = delete;

 private:
  polyglow::ThreadPool pool_;
};

/// The whole program: start-up, frame loop until Escape, Space pausing and resuming the crowd,
/// the view steered over a world larger than the window, and the frames per second in the
/// window title ("polyglow - 62 fps", with one decimal below 10, "polyglow - starting" until
/// the first frame), renewed about once a second. Escape is also asked for between a frame's
/// stages, so that a large crowd's long frame does not hold it up. Returns the exit status: 0
/// after Escape, 1 with one line on stderr when the glow image, the memory for the crowd or the
/// window cannot be had, or when drawing a frame failed (the demo then ends after that frame).
int Run(const Options& options = Options());

/// The program with its command line: the usage for --help (status 0), a usage error on
/// stderr for bad arguments (status 2), else Run's status.
int Main(std::span<const char* const> args);

}  // namespace demo

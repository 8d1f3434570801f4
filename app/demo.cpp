// The demo driver: start-up, the crowd, and the steps of one frame.
#include "app/demo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

#include "app/command_line.h"
#include "app/view_control.h"
#include "assets/glow.h"
#include "containers/hash_table.h"
#include "containers/task_pool.h"
#include "containers/tuning.h"
#include "platform/core.h"
#include "platform/embedded.h"
#include "platform/graphics.h"
#include "platform/image.h"
#include "platform/input.h"
#include "shapes/draw.h"
#include "shapes/draw_view.h"
#include "shapes/zone.h"

using namespace polyglow;

namespace demo {

namespace {

constexpr std::string_view GLOW_ADDRESS = "incbin::part6.png";

// The glow image, from LoadGlowImage to UnloadGlowImage; glowImage is the plain pointer the
// drawing reads. A plain pointer, not an object with a destructor: destroyed at exit, the
// image's texture would go after the renderer's driver had begun its own teardown, which one
// GL driver never returns from.
platform::Image* loadedGlow = nullptr;

// Each block the allocator hands out costs its size, the memory figure's header and malloc's
// own bookkeeping; a lower bound for the last two.
constexpr int64_t BLOCK_OVERHEAD = 32;

// A short text built in place: the overlay is redrawn every frame and needs no heap for it.
class Line {
 public:
  Line& operator<<(std::string_view text) {
    const size_t n = std::min(text.size(), chars_.size() - length_);
    std::copy_n(text.data(), n, chars_.data() + length_);
    length_ += n;
    return *this;
  }
  Line& operator<<(int64_t number) {
    const auto end = std::to_chars(chars_.data() + length_, chars_.data() + chars_.size(), number);
    if (end.ec == std::errc()) length_ = static_cast<size_t>(end.ptr - chars_.data());
    return *this;
  }
  /// A count of tenths as a decimal with one digit after the point ("12.3").
  Line& Tenths(int64_t tenths) {
    *this << tenths / 10 << ".";
    const char digit[1] = {static_cast<char>('0' + tenths % 10)};
    return *this << std::string_view(digit, 1);
  }
  std::string_view view() const { return std::string_view(chars_.data(), length_); }

 private:
  std::array<char, 64> chars_;
  size_t length_ = 0;
};

// Errors a user can meet (no display, an image that does not decode) end the program with one
// line naming the cause.
int Fail(const std::string& reason) {
  std::fprintf(stderr, "polyglow: %s\n", reason.c_str());
  return 1;
}

}  // namespace

WorldSize ScaledWorld(int shapes) {
  const double factor = std::sqrt(static_cast<double>(shapes) / CROWD_SIZE);
  return {static_cast<int>(std::lround(WIDTH * factor)),
          static_cast<int>(std::lround(HEIGHT * factor))};
}

void RegisterGlowImage() {
  const std::span<const uint8_t> png = assets::GlowPng();
  platform::RegisterEmbeddedFile(assets::GLOW_NAME, png.data(), png.size());
}

bool LoadGlowImage(std::string* error) {
  RegisterGlowImage();
  std::unique_ptr<platform::Image> image =
      platform::LoadImage(GLOW_ADDRESS, platform::IMAGE_DEFAULT, error);
  if (!image) return false;
  UnloadGlowImage();
  loadedGlow = image.release();
  glowImage = loadedGlow;
  return true;
}

void UnloadGlowImage() {
  glowImage = nullptr;
  delete loadedGlow;
  loadedGlow = nullptr;
}

GraphicsScope::~GraphicsScope() {
  UnloadGlowImage();
  platform::EndGraphics();
}

Ref<iPoly> BuildPrototype() {
  Ref<iPoly> square = iPoly::Create(0, 0);
  // An outline has no edge from its last vertex back to its first, so the fifth vertex closes
  // the square.
  square->AddVertex(-10, -10, 1, -1);
  square->AddVertex(10, -10, 1, -1);
  square->AddVertex(10, 10, 1, -1);
  square->AddVertex(-10, 10, 1, -1);
  square->AddVertex(-10, -10, 1, -1);
  return square;
}

Ref<iPoly> BuildCrowd(iPoly& prototype, int count, int width, int height) {
  Ref<iPoly> head;
  for (int n = 0; n < count; ++n) {
    Ref<iPoly> copy = prototype.Duplicate();
    // The four draws per copy come in a fixed order (colour, angle, y, x): any other order
    // builds another crowd from the same generator.
    copy->color = platform::Rand(DARKEST_COLOR, -1);
    copy->SetRotation(static_cast<float>(platform::Rnd(360, 0)));
    const float y = static_cast<float>(platform::Rnd(height, 0));
    const float x = static_cast<float>(platform::Rnd(width, 0));
    copy->SetPosition(x, y);
    copy->nextiPoly = std::move(head);
    head = std::move(copy);
  }
  return head;
}

namespace {

// One shape's share of Drift once its steps are drawn: its own position and outline alone.
void MoveAndTurn(iPoly& s, double dx, double dy, float right, float bottom) {
  // The step is added in double and the sum rounded once to float; adding a float step would
  // round twice and walk the crowd off its course within a few hundred frames.
  s.SetPosition(static_cast<float>(static_cast<double>(s.x) + dx),
                static_cast<float>(static_cast<double>(s.y) + dy));
  // Strictly beyond: an origin exactly on the edge stays for one more frame.
  if (s.x > right) s.x = 0;
  if (s.y > bottom) s.y = 0;
  // A float sum: from 2^24 on, adding 1 no longer changes the angle and the turn stops.
  s.SetRotation(s.angle + 1.0f);
}

}  // namespace

void Drift(iPoly* head, int width, int height) {
  const float right = static_cast<float>(width);
  const float bottom = static_cast<float>(height);
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    const double dy = platform::Rnd(2, 0);
    const double dx = platform::Rnd(2, 0);
    MoveAndTurn(*s, dx, dy, right, bottom);
  }
}

void DriftInBlocks(iPoly* head, int width, int height, std::vector<DriftStep>* steps) {
  const float right = static_cast<float>(width);
  const float bottom = static_cast<float>(height);
  // The draws stay on this thread, in chain order, so the generator's sequence is Drift's; what
  // each shape does with its steps is its own, and a large crowd does it over frameTasks.
  steps->clear();
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    const double dy = platform::Rnd(2, 0);
    const double dx = platform::Rnd(2, 0);
    steps->push_back({s, dx, dy});
  }
  const int32_t count = static_cast<int32_t>(steps->size());
  TaskScheduler* const tasks = count >= tuning::THREADED_SHAPES ? frameTasks : nullptr;
  ForBlocks(tasks, count, tuning::THREADED_SHAPES_PER_BLOCK,
            [steps, right, bottom](int32_t begin, int32_t end) {
              for (int32_t k = begin; k < end; ++k) {
                const DriftStep& step = (*steps)[static_cast<size_t>(k)];
                MoveAndTurn(*step.shape, step.dx, step.dy, right, bottom);
              }
            });
}

void ReleaseZones(iPoly* head) {
  for (iPoly* s = head; s; s = s->nextiPoly.get()) s->nextZoneiPoly = nullptr;
  if (zoneTable) zoneTable->Clear();
}

void Pin(iPoly* head, float pointerX, float pointerY) {
  if (head) head->SetPosition(pointerX, pointerY);
}

int32_t MillisecsSince(int32_t start) {
  // The clock is a wrapping 32-bit count; unsigned subtraction gives the elapsed time across
  // the wrap, where a signed one would overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(platform::Millisecs()) -
                              static_cast<uint32_t>(start));
}

void DrawOverlay(int32_t workMs, int64_t* memoryPeak, const View& view, int shapes) {
  platform::SetBlend(platform::BLEND_ALPHA);
  platform::SetColor(0, 0, 0);
  platform::DrawRect(0, 0, 200, shapes > 0 ? 54 : 40);
  platform::SetColor(255, 255, 255);
  platform::DrawRect(view.ScreenX(intersectX) - 3, view.ScreenY(intersectY) - 3, 6, 6);
  if (shapes > 0) {
    const int64_t zoomTenths = std::lround(static_cast<double>(view.zoom) * 1000);
    Line line;
    line << shapes << " shapes, zoom ";
    platform::DrawText((line.Tenths(zoomTenths) << " %").view(), 10, 34);
  }
  platform::DrawText((Line() << "time: " << workMs).view(), 10, 6);
  const int64_t figure = platform::MemoryFigure();
  *memoryPeak = std::max(*memoryPeak, figure);
  platform::DrawText((Line() << figure << " -> " << *memoryPeak).view(), 10, 20);
}

int64_t CrowdBytes(int count) {
  // One copy made and measured: the figure counts what the shapes' own code asks for, so the
  // estimate follows any change to the shape's layout.
  const Ref<iPoly> prototype = BuildPrototype();
  const int64_t bytesBefore = platform::MemoryFigure();
  const int64_t blocksBefore = platform::AllocationCount();
  Ref<iPoly> copy = prototype->Duplicate();
  const int64_t bytes = platform::MemoryFigure() - bytesBefore;
  const int64_t blocks = platform::AllocationCount() - blocksBefore;
  return static_cast<int64_t>(count) * (bytes + blocks * BLOCK_OVERHEAD);
}

bool CrowdFitsInMemory(int count, std::string* error) {
  const int64_t left = platform::MemoryLeft();
  if (left < 0) return true;
  const int64_t need = CrowdBytes(count);
  if (need <= left) return true;
  constexpr int64_t MIB = 1024 * 1024;
  *error = "out of memory building " + std::to_string(count) + " shapes (they take at least " +
           std::to_string((need + MIB - 1) / MIB) + " MiB, and the memory limits leave " +
           std::to_string(left / MIB) + " MiB)";
  return false;
}

World BuildWorld(int count, int width, int height) {
  platform::ResetSharedRandom();
  zoneTable = MakeRef<THashTable>();
  World world;
  world.prototype = BuildPrototype();
  world.head = BuildCrowd(*world.prototype, count, width, height);
  world.width = width;
  world.height = height;
  world.broadPhase = std::make_unique<BroadPhase>(BroadPhase::OVER_ZONE_TABLE);
  world.driftSteps = std::make_unique<std::vector<DriftStep>>();
  return world;
}

void EndWorld(World* world) {
  ReleaseZones(world->head.get());
  zoneTable = nullptr;
  *world = World();
}

bool WorkFrame(const World& world, const FrameInput& input, bool draw, std::vector<uint8_t>* hits) {
  const auto stopped = [&input] { return input.stop != nullptr && input.stop(); };
  iPoly* const head = world.head.get();
  if (!input.paused) {
    if (world.driftSteps) {
      DriftInBlocks(head, world.width, world.height, world.driftSteps.get());
    } else {
      Drift(head, world.width, world.height);
    }
  }
  if (stopped()) return false;
  Pin(head, input.pointerX, input.pointerY);
  world.broadPhase->Update(head, input.stop);
  if (!world.broadPhase->Answered() || stopped()) return false;
  const std::span<const uint8_t> found = world.broadPhase->Hits();
  if (hits) hits->assign(found.begin(), found.end());
  if (draw) DrawShapes(head, found, input.view);
  return true;
}

bool ParseOptions(std::span<const char* const> args, Options* options, std::string* error) {
  *options = Options();
  command_line::Options reader(args);
  std::string_view option;
  while (reader.Next(&option)) {
    if (option == "--help") {
      options->help = true;
      if (!reader.NoValue(error)) return false;
    } else if (option == "--shapes") {
      std::string_view value;
      if (!reader.Value(&value, error) ||
          !command_line::ParseCount(option, value, 1, MAX_CROWD_SIZE, &options->shapes, error))
        return false;
    } else if (option == "--threads") {
      std::string_view value;
      if (!reader.Value(&value, error) ||
          !command_line::ParseCount(option, value, 1, MAX_THREADS, &options->threads, error))
        return false;
    } else {
      *error = "unknown argument '" + std::string(option) + "'";
      return false;
    }
  }
  return true;
}

namespace {

// The frames presented, counted over about a second and shown in the window title, since the
// overlay's time covers only the shapes' work and not the drawing and presenting that pace
// the loop.
//
// Plain ASCII titles: in the C locale the program runs in, SDL's X11 backend cannot convert any
// other text for the window's UTF-8 name and would leave the old title there.
class FrameRate {
 public:
  explicit FrameRate(int32_t now) : since_(now) { platform::SetWindowTitle("polyglow - starting"); }
  // The first frame is shown at once, over its own time, so that "starting" goes with it; a
  // large crowd's first frames come seconds apart.
  void Presented() {
    ++frames_;
    const int32_t elapsed = MillisecsSince(since_);
    if (elapsed < 1000 && !first_) return;
    first_ = false;
    const int64_t tenths =
        (static_cast<int64_t>(frames_) * 10000 + elapsed / 2) / std::max(elapsed, 1);
    Line title;
    title << "polyglow - ";
    // Whole frames from 10 on; below, one decimal, so that a slow crowd does not show 0.
    if (tenths >= 100) {
      title << (static_cast<int64_t>(frames_) * 1000 + elapsed / 2) / elapsed;
    } else {
      title.Tenths(tenths);
    }
    platform::SetWindowTitle((title << " fps").view());
    frames_ = 0;
    since_ = platform::Millisecs();
  }

 private:
  int32_t since_;
  int32_t frames_ = 0;
  bool first_ = true;
};

bool EscapePressed() { return platform::KeyHit(platform::KEY_ESCAPE) != 0; }

}  // namespace

#if defined(__EMSCRIPTEN__)
namespace {

// What the page (and its tests) read back: whether the loop runs (Escape ends it), the shown
// crowd's newest square, and the frames the crowd has drifted, which is the frame number
// polyglow-trace gives the same picture under.
const World* pageWorld = nullptr;
int32_t pageDrifts = 0;

void NotePageFrame(const World* world, bool paused) {
  pageWorld = world;
  if (world && !paused) ++pageDrifts;
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE int32_t polyglow_running() { return pageWorld ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int32_t polyglow_drifts() { return pageDrifts; }
EMSCRIPTEN_KEEPALIVE float polyglow_newest_x() { return pageWorld ? pageWorld->head->x : 0.0f; }
EMSCRIPTEN_KEEPALIVE float polyglow_newest_y() { return pageWorld ? pageWorld->head->y : 0.0f; }
}
#else
namespace {
void NotePageFrame(const World*, bool) {}
}  // namespace
#endif

FrameThreads::FrameThreads(int threads) : pool_(threads > 0 ? threads : DefaultWorkers()) {
  if (pool_.Workers() > 1) frameTasks = &pool_;
}

FrameThreads::~FrameThreads() {
  if (frameTasks == &pool_) frameTasks = nullptr;
}

int Run(const Options& options) {
  // Initialization. The image is decoded before any window exists, LoadGlowImage registering
  // the embedded file first; hitEdgeA and hitEdgeB start zeroed.
  std::string error;
  const GraphicsScope graphics;
  if (!LoadGlowImage(&error)) return Fail("cannot decode the glow image: " + error);
  // A crowd that cannot fit is refused before a window opens for it.
  if (!CrowdFitsInMemory(options.shapes, &error)) return Fail(error);
  // The platform's reason already names the window and its size.
  if (!platform::Graphics(WIDTH, HEIGHT, 0, 60, 0, &error)) return Fail(error);
  platform::SetBlend(platform::BLEND_ADD);
  const WorldSize size = ScaledWorld(options.shapes);
  World world;
  try {
    world = BuildWorld(options.shapes, size.width, size.height);
  } catch (const std::bad_alloc&) {
    // Formatted without the heap, which has just run out.
    std::fprintf(stderr, "polyglow: out of memory building %d shapes\n", options.shapes);
    return 1;
  }
  platform::WriteLine((Line() << platform::MemoryFigure()).view());
  const ViewBounds bounds{world.width, world.height, platform::GraphicsWidth(),
                          platform::GraphicsHeight()};
  ViewControl viewControl = StartViewControl(bounds);
  // The overlay names the crowd and the zoom only where there is a view to speak of.
  const int shapesShown = bounds.WorldFits() ? 0 : options.shapes;
  FrameThreads threads(options.threads);
  int64_t memoryPeak = 0;
  bool paused = false;
  FrameRate frameRate(platform::Millisecs());
  std::string drawingError;

  // Frame loop: one press of Escape, asked for before every frame and between its stages, ends
  // it; each press of Space stops or restarts the drift.
  while (!EscapePressed()) {
    if (platform::KeyHit(platform::KEY_SPACE) % 2 != 0) paused = !paused;
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    DrawGrid(viewControl.view, world.width, world.height);
    const int32_t frameStart = platform::Millisecs();
    // The pointer is read y first, and each read takes the window's pending events.
    const int pointerY = platform::MouseY();
    const int pointerX = platform::MouseX();
    SteerView(&viewControl, pointerX, pointerY);
    const View& view = viewControl.view;
    const FrameInput input{view.WorldX(static_cast<float>(pointerX)),
                           view.WorldY(static_cast<float>(pointerY)), paused, view, EscapePressed};
    if (!WorkFrame(world, input, true)) break;
    NotePageFrame(&world, paused);
    const int32_t workMs = MillisecsSince(frameStart);
    DrawOverlay(workMs, &memoryPeak, view, shapesShown);
    platform::Flip(1);
    frameRate.Presented();
    // A frame that lost part of its drawing ends the demo rather than show a wrong picture.
    if (platform::DrawingFailed(&drawingError)) break;
  }

  // End: the glow image's texture goes before the renderer it was made on, and the window
  // before the crowd, whose teardown takes a while when it is large: the window closes as soon
  // as Escape is taken. The crowd goes with its last reference once its zone chains are cut.
  UnloadGlowImage();
  platform::EndGraphics();
  NotePageFrame(nullptr, paused);
  EndWorld(&world);
  return drawingError.empty() ? 0 : Fail(drawingError);
}

int Main(std::span<const char* const> args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, &options, &error)) {
    std::fprintf(stderr, "polyglow: %s\n%s\n", error.c_str(), USAGE);
    return 2;
  }
  if (options.help) {
    std::printf("%s\n", USAGE);
    return 0;
  }
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "polyglow: out of memory running %d shapes\n", options.shapes);
    return 1;
  }
}

}  // namespace demo

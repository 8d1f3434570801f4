// The demo driver: start-up, the crowd, and the steps of one frame.
#include "app/demo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/command_line.h"
#include "assets/glow.h"
#include "containers/hash_table.h"
#include "platform/core.h"
#include "platform/embedded.h"
#include "platform/graphics.h"
#include "platform/image.h"
#include "platform/input.h"
#include "shapes/draw.h"
#include "shapes/zone.h"

namespace demo {

namespace {

constexpr std::string_view GLOW_ADDRESS = "incbin::part6.png";

// The glow image, kept for the whole run; glowImage is the plain pointer the drawing reads.
std::unique_ptr<platform::Image> loadedGlow;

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

void RegisterGlowImage() {
  const std::span<const uint8_t> png = assets::GlowPng();
  platform::RegisterEmbeddedFile(assets::GLOW_NAME, png.data(), png.size());
}

bool LoadGlowImage(std::string* error) {
  RegisterGlowImage();
  std::unique_ptr<platform::Image> image =
      platform::LoadImage(GLOW_ADDRESS, platform::IMAGE_DEFAULT, error);
  if (!image) return false;
  loadedGlow = std::move(image);
  glowImage = loadedGlow.get();
  return true;
}

void UnloadGlowImage() {
  glowImage = nullptr;
  loadedGlow.reset();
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

void Drift(iPoly* head, int width, int height) {
  const float right = static_cast<float>(width);
  const float bottom = static_cast<float>(height);
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    const double dy = platform::Rnd(2, 0);
    const double dx = platform::Rnd(2, 0);
    // The step is added in double and the sum rounded once to float; adding a float step would
    // round twice and walk the crowd off its course within a few hundred frames.
    s->SetPosition(static_cast<float>(static_cast<double>(s->x) + dx),
                   static_cast<float>(static_cast<double>(s->y) + dy));
    // Strictly beyond: an origin exactly on the edge stays for one more frame.
    if (s->x > right) s->x = 0;
    if (s->y > bottom) s->y = 0;
    // A float sum: from 2^24 on, adding 1 no longer changes the angle and the turn stops.
    s->SetRotation(s->angle + 1.0f);
  }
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

void DrawOverlay(int32_t workMs, int64_t* memoryPeak) {
  platform::SetBlend(platform::BLEND_ALPHA);
  platform::SetColor(0, 0, 0);
  platform::DrawRect(0, 0, 200, 40);
  platform::SetColor(255, 255, 255);
  platform::DrawRect(intersectX - 3, intersectY - 3, 6, 6);
  platform::DrawText((Line() << "time: " << workMs).view(), 10, 6);
  const int64_t figure = platform::MemoryFigure();
  *memoryPeak = std::max(*memoryPeak, figure);
  platform::DrawText((Line() << figure << " -> " << *memoryPeak).view(), 10, 20);
}

World BuildWorld(int count, int width, int height) {
  platform::ResetSharedRandom();
  zoneTable = MakeRef<THashTable>();
  World world;
  world.prototype = BuildPrototype();
  world.head = BuildCrowd(*world.prototype, count, width, height);
  world.width = width;
  world.height = height;
  world.broadPhase = std::make_unique<BroadPhase>(BroadPhase::kOverZoneTable);
  return world;
}

void EndWorld(World* world) {
  ReleaseZones(world->head.get());
  zoneTable = nullptr;
  *world = World();
}

void WorkFrame(const World& world, const FrameInput& input, bool draw, std::vector<uint8_t>* hits) {
  iPoly* const head = world.head.get();
  if (!input.paused) Drift(head, world.width, world.height);
  Pin(head, input.pointerX, input.pointerY);
  world.broadPhase->Update(head);
  const std::span<const uint8_t> found = world.broadPhase->Hits();
  if (draw) DrawCrowd(head, found);
  if (hits) hits->assign(found.begin(), found.end());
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
class FrameRate {
 public:
  explicit FrameRate(int32_t now) : since_(now) {}
  void Presented() {
    ++frames_;
    const int32_t elapsed = MillisecsSince(since_);
    if (elapsed < 1000) return;
    const int64_t perSecond = (static_cast<int64_t>(frames_) * 1000 + elapsed / 2) / elapsed;
    // Plain ASCII: in the C locale the program runs in, SDL's X11 backend cannot convert any
    // other text for the window's UTF-8 name and would leave the old title there.
    platform::SetWindowTitle((Line() << "polyglow - " << perSecond << " fps").view());
    frames_ = 0;
    since_ = platform::Millisecs();
  }

 private:
  int32_t since_;
  int32_t frames_ = 0;
};

}  // namespace

FrameThreads::FrameThreads(int threads) : pool_(threads > 0 ? threads : DefaultWorkers()) {
  if (pool_.Workers() > 1) frameTasks = &pool_;
}

FrameThreads::~FrameThreads() {
  if (frameTasks == &pool_) frameTasks = nullptr;
}

int Run(const Options& options) {
  // Initialization. The embedded file is registered first and the image decoded before any
  // window exists; hitEdgeA and hitEdgeB start zeroed.
  RegisterGlowImage();
  std::string error;
  if (!LoadGlowImage(&error)) return Fail("cannot decode the glow image: " + error);
  // The platform's reason already names the window and its size.
  if (!platform::Graphics(WIDTH, HEIGHT, 0, 60, 0, &error)) return Fail(error);
  platform::SetBlend(platform::BLEND_ALPHA);
  platform::SetBlend(platform::BLEND_ADD);
  World world = BuildWorld(options.shapes, platform::GraphicsWidth(), platform::GraphicsHeight());
  platform::WriteLine((Line() << platform::MemoryFigure()).view());
  FrameThreads threads(options.threads);
  int64_t memoryPeak = 0;
  bool paused = false;
  FrameRate frameRate(platform::Millisecs());

  // Frame loop: one press of Escape, asked for before every frame, ends it; each press of
  // Space stops or restarts the drift.
  while (platform::KeyHit(platform::KEY_ESCAPE) == 0) {
    if (platform::KeyHit(platform::KEY_SPACE) % 2 != 0) paused = !paused;
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    iPoly::DrawGrid();
    const int32_t frameStart = platform::Millisecs();
    // The pointer is read y first, and each read takes the window's pending events.
    const int pointerY = platform::MouseY();
    const int pointerX = platform::MouseX();
    WorkFrame(world, {static_cast<float>(pointerX), static_cast<float>(pointerY), paused}, true);
    const int32_t workMs = MillisecsSince(frameStart);
    DrawOverlay(workMs, &memoryPeak);
    platform::Flip(1);
    frameRate.Presented();
  }

  // End: the crowd goes with its last reference once its zone chains are cut; the glow image's
  // texture goes before the renderer it was made on.
  EndWorld(&world);
  UnloadGlowImage();
  platform::EndGraphics();
  return 0;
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
  return Run(options);
}

}  // namespace demo

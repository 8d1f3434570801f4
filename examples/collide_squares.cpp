// A program of its own built on polyglow: two squares placed, turned and tested against each
// other, then a small crowd sorted into zones and tested by the collision pass without drawing.
// It prints what it found and exits non-zero when a result is not the one the geometry gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/collision_pass.h"
#include "containers/hash_table.h"
#include "platform/object.h"
#include "shapes/ipoly.h"

namespace {

// A square of side `side` centred on its origin. An outline has no edge from its last vertex
// back to its first, so a fifth vertex repeating the first closes it.
Ref<iPoly> MakeSquare(float side) {
  const float h = side / 2;
  Ref<iPoly> square = iPoly::Create(5, 0);
  square->AddVertex(-h, -h, 1, 0);
  square->AddVertex(h, -h, 1, 0);
  square->AddVertex(h, h, 1, 0);
  square->AddVertex(-h, h, 1, 0);
  square->AddVertex(-h, -h, 1, 0);
  return square;
}

bool Check(bool holds, const char* what) {
  if (!holds) std::fprintf(stderr, "collide_squares: %s\n", what);
  return holds;
}

}  // namespace

int main() {
  bool ok = true;

  // Two 20 x 20 squares whose centres are 22 pixels apart: a gap of 2 while both stand square,
  // crossing once the second is turned by 45 degrees, which brings a corner 14.1 pixels out.
  Ref<iPoly> a = MakeSquare(20);
  Ref<iPoly> b = MakeSquare(20);
  a->SetPosition(100, 100);
  b->SetPosition(122, 100);
  const int32_t apart = a->Collide(*b, 0);
  b->SetRotation(45);
  const int32_t turned = a->Collide(*b, 1);
  std::printf("squares 22 apart: %d; the second turned by 45 degrees: %d, crossing at (%g, %g)\n",
              apart, turned, intersectX, intersectY);
  ok &= Check(apart == 0, "the squares side by side should not touch");
  ok &= Check(turned == 1, "the turned square should reach the first");

  // Eight squares chained through nextiPoly, the newest at the head, as the demo chains its
  // crowd: six in a row 15 pixels apart, every other one 5 pixels lower so that their edges
  // cross instead of running along each other (touching is not crossing), and two far away.
  const float xs[] = {40, 55, 70, 85, 100, 115, 400, 600};
  Ref<iPoly> head;
  for (size_t n = 0; n < std::size(xs); ++n) {
    Ref<iPoly> square = MakeSquare(20);
    square->SetPosition(xs[n], n % 2 == 0 ? 300 : 305);
    square->nextiPoly = std::move(head);
    head = std::move(square);
  }

  zoneTable = MakeRef<THashTable>();
  iPoly::Partition(head.get());
  std::vector<uint8_t> hits;
  hits.reserve(std::size(xs));
  CollisionPass(head.get(), /*drawShapes=*/false, &hits);

  std::printf("hits, newest first:");
  int touching = 0;
  for (const uint8_t hit : hits) {
    std::printf(" %d", hit);
    touching += hit;
  }
  std::printf("\n");
  ok &= Check(hits.size() == std::size(xs), "the pass should give one flag per shape");
  ok &= Check(touching == 6, "the six squares in a row should touch, the two far ones not");

  // The zone chains and the shape chain hold each other: cut the zone links before the last
  // reference goes, or the crowd outlives it.
  for (iPoly* s = head.get(); s; s = s->nextiPoly.get()) s->nextZoneiPoly = nullptr;
  zoneTable = nullptr;
  return ok ? 0 : 1;
}

// A program of its own built on polyglow: two squares placed, turned and tested against each
// other, then a small crowd of squares of two sizes given to a broad phase of its own, which
// reports every overlapping pair.
// It prints what it found and exits non-zero when a result is not the one the geometry gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/object.h"
#include "shapes/broad_phase.h"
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
  // cross instead of running along each other (touching is not crossing), and two far away,
  // one of them 200 pixels wide and reaching over a small one near it.
  const float xs[] = {40, 55, 70, 85, 100, 115, 400, 530};
  const float sides[] = {20, 20, 20, 20, 20, 20, 200, 20};
  Ref<iPoly> head;
  for (size_t n = 0; n < std::size(xs); ++n) {
    Ref<iPoly> square = MakeSquare(sides[n]);
    square->SetPosition(xs[n], n % 2 == 0 ? 300 : 305);
    square->nextiPoly = std::move(head);
    head = std::move(square);
  }

  // A broad phase of the program's own: its cells follow the largest shape, and it touches no
  // shape's zone link, so dropping it or the crowd leaves nothing behind.
  BroadPhase broadPhase;
  broadPhase.Update(head.get());
  std::printf("overlapping pairs, by places in the chain (newest first):");
  for (const ShapePair& pair : broadPhase.Pairs()) std::printf(" %u-%u", pair.first, pair.second);
  std::printf("\nhits, newest first:");
  int touching = 0;
  for (const uint8_t hit : broadPhase.Hits()) {
    std::printf(" %d", hit);
    touching += hit;
  }
  std::printf("\n");
  ok &= Check(broadPhase.Hits().size() == std::size(xs),
              "the broad phase should give one flag per shape");
  ok &= Check(broadPhase.Pairs().size() == 6, "five pairs in the row and the two far ones");
  ok &= Check(touching == 8, "every square should touch another");
  return ok ? 0 : 1;
}

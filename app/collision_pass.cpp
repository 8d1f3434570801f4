// The collision pass: each shape looks up its 3 x 3 block of zones and is tested against every
// shape filed there, then drawn.
#include "app/collision_pass.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "containers/hash_table.h"
#include "shapes/outline.h"
#include "shapes/zone.h"

namespace {

// Slot arrays from this many slots on (1 MB, over 32,768 zones) come with crowds whose shapes
// and entries outgrow the last-level cache, and the pass fetches its lookups ahead. With
// smaller ones most lookups meet a cache and the fetching only adds work: at N = 301 it took
// the frame from 58 to 85 µs, and at N = 30,100 (65,536 slots) from 18.6 to 20.9 ms, where
// at N = 301,000 it takes 494 ms to 399.
constexpr int32_t kFetchAheadSlots = 1 << 17;

// Whether every zone of the block around (i0, j0) has a key that packs.
bool BlockPacks(int32_t i0, int32_t j0) {
  return PacksInZoneKeys(i0 - 1) && PacksInZoneKeys(i0 + 1) && PacksInZoneKeys(j0 - 1) &&
         PacksInZoneKeys(j0 + 1);
}

// The hashes of the nine zones of the block around (i0, j0), in the order of the pass's walk.
// Offsets, not columns: in the last zone ZoneIndex gives, i0 + 1 is INT32_MAX, and a column
// counter run up to it would overflow on its final step.
void BlockHashes(int32_t i0, int32_t j0, uint32_t (&hashes)[9]) {
  if (BlockPacks(i0, j0)) {
    const PackedNumber* const rows[3] = {&PackNumber(j0 - 1), &PackNumber(j0), &PackNumber(j0 + 1)};
    for (int32_t di = -1, zone = 0; di <= 1; ++di) {
      const uint32_t columnHash = PackNumber(i0 + di).columnPartHash;
      for (const PackedNumber* row : rows) hashes[zone++] = ZoneHashOnRow(columnHash, *row);
    }
  } else {
    const ZoneNumber rows[3] = {ZoneNumber(j0 - 1), ZoneNumber(j0), ZoneNumber(j0 + 1)};
    for (int32_t di = -1, zone = 0; di <= 1; ++di) {
      const uint32_t columnHash = ZoneColumnPartHash(i0 + di);
      for (const ZoneNumber& row : rows) hashes[zone++] = ZoneHashOnRow(columnHash, row);
    }
  }
}

// The zones of the block kept for each combination of the four sides a shape reaches (bits 0
// to 3: west, east, north, south) and the four corners it reaches (bits 4 to 7: north-west,
// south-west, north-east, south-east): bit k for the k-th zone of the walk. A corner zone is
// kept only with both of its sides.
constexpr std::array<uint16_t, 256> kKeptZones = [] {
  std::array<uint16_t, 256> kept{};
  for (uint32_t reached = 0; reached < kept.size(); ++reached) {
    const bool w = reached & 1, e = reached & 2, n = reached & 4, s = reached & 8;
    const bool nw = w && n && (reached & 16), sw = w && s && (reached & 32);
    const bool ne = e && n && (reached & 64), se = e && s && (reached & 128);
    const bool zones[9] = {nw, w, sw, n, true, s, ne, e, se};
    for (uint32_t zone = 0; zone < 9; ++zone) kept[reached] |= zones[zone] << zone;
  }
  return kept;
}();

// The zones of the block around (i0, j0) in which a shape may lie whose circle reaches s's, as
// kKeptZones gives them. A zone is left out when s lies farther from its nearest edge or
// corner than s's radius plus `othersRadius`, the largest radius Partition filed, with 1/1024
// of that to spare: every shape there then fails Collide's circle test, whose figures, like
// these, are each rounded no more than a few times by 2^-24, and Collide returns 0 without a
// side effect. The hits and the last crossing of the turn are the full walk's. The gaps are
// measured from the zones' edges, so this holds for the zone table as Partition files it from
// the shapes' present positions. The four sides and the four corners are tested side by side
// in lanes; "not at least the reach" keeps a zone for a NaN gap or reach.
[[gnu::always_inline]] inline uint32_t ReachableZones(const iPoly& s, float othersRadius,
                                                      int32_t i0, int32_t j0) {
  const float reach = (s.radius + othersRadius) * (1.0f + 1.0f / 1024);
  // Edges and gaps are exact or rounded once: the edges are multiples of 40 below 2^24.
  const __m128 gaps =
      _mm_sub_ps(_mm_setr_ps(s.x, PackNumber(i0 + 1).edgeBelow, s.y, PackNumber(j0 + 1).edgeBelow),
                 _mm_setr_ps(PackNumber(i0).edgeBelow, s.x, PackNumber(j0).edgeBelow, s.y));
  const uint32_t sides = _mm_movemask_ps(_mm_cmpnge_ps(gaps, _mm_set1_ps(reach)));
  const __m128 squares = _mm_mul_ps(gaps, gaps);
  // West, west, east, east plus north, south, north, south.
  const __m128 corners = _mm_add_ps(_mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 0, 0)),
                                    _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 2, 3, 2)));
  const uint32_t cornersReached =
      _mm_movemask_ps(_mm_cmpnge_ps(corners, _mm_set1_ps(reach * reach)));
  return kKeptZones[sides | cornersReached << 4];
}

// The marks a pass that tests each pair once leaves in iPoly::passMark, unique to the pass
// within its filing: `turned` on a shape whose turn has come, `touched` on a shape whose
// turn is still to come and that an earlier turn found touching its own shape.
struct PassMarks {
  uint32_t touched;
  uint32_t turned;
};

// Fetches into the cache what the turns ahead of the current one will read, in stages: in a
// crowd too large for the caches a lookup waits for its slot, then the entry the slot leads
// to, then the first shape of the entry's chain, for each zone of the block that the filter of
// filed zones may hold (the others are not looked up); and a Collide waits for the other
// shape's outline arrays, which only that shape's own fields lead to. Four turns ahead the
// slots are asked for, three ahead the entries (their slots have arrived by then), two ahead
// the first shapes and their fields that lead to the arrays. One turn ahead the first shapes
// have arrived: those whose circles meet the coming shape's have their arrays asked for, and
// those with a next shape in their chain that shape. Each wait then overlaps with other turns'
// work. Fetching changes nothing but the cache.
class LookupFetcher {
 public:
  /// Without a table (a small one, which stays cached) the fetcher does nothing.
  /// With `marks`, the pass tests each pair once, and the shapes whose turns have come are
  /// passed over.
  LookupFetcher(const THashTable* zones, const FiledZones& filter, iPoly* head, float othersRadius,
                const PassMarks* marks)
      : zones_(zones), filter_(filter), ahead_(head), othersRadius_(othersRadius), marks_(marks) {
    if (zones_ == nullptr) return;
    // The turns before the first shape's, which start the stages: turn 0 then finds every
    // stage filled.
    turn_ = 0u - kSlotsAhead;
    while (turn_ != 0) Turn();
  }

  // Called at the start of each turn, from the first shape on.
  void Turn() {
    if (zones_ == nullptr) return;
    Ahead& far = ring_[(turn_ + kSlotsAhead) % kRing];
    TakeNext(far);
    for (uint32_t zones = far.filed; zones != 0; zones &= zones - 1) {
      zones_->PrefetchSlot(far.hashes[std::countr_zero(zones)]);
    }
    const Ahead& entries = ring_[(turn_ + kEntriesAhead) % kRing];
    for (uint32_t zones = entries.filed; zones != 0; zones &= zones - 1) {
      zones_->PrefetchEntry(entries.hashes[std::countr_zero(zones)]);
    }
    const Ahead& shapes = ring_[(turn_ + kShapesAhead) % kRing];
    for (uint32_t zones = shapes.filed; zones != 0; zones &= zones - 1) {
      const Object* first = zones_->FirstSlotValue(shapes.hashes[std::countr_zero(zones)]);
      if (first != nullptr) PrefetchShapeLines(first);
    }
    PrefetchMeetings(ring_[(turn_ + kMeetingsAhead) % kRing]);
    ++turn_;
  }

 private:
  static constexpr uint32_t kSlotsAhead = 4;
  static constexpr uint32_t kEntriesAhead = 3;
  static constexpr uint32_t kShapesAhead = 2;
  static constexpr uint32_t kMeetingsAhead = 1;
  static constexpr uint32_t kRing = 8;

  struct Ahead {
    const iPoly* shape = nullptr;
    uint32_t hashes[9] = {};
    /// The zones of the block that the filter of filed zones may hold, bit k for zone k.
    uint32_t filed = 0;
  };

  // The next shape ahead and its block hashes; past the end of the chain, no shape and zeros,
  // whose slot is as harmless to fetch as any.
  void TakeNext(Ahead& ahead) {
    ahead.shape = ahead_;
    ahead.filed = 0;
    if (ahead_ == nullptr) {
      for (uint32_t& hash : ahead.hashes) hash = 0;
      return;
    }
    BlockHashes(ZoneIndex(ahead_->x, zoneWidth), ZoneIndex(ahead_->y, zoneHeight), ahead.hashes);
    for (uint32_t zone = 0; zone < 9; ++zone) {
      ahead.filed |= static_cast<uint32_t>(filter_.MayHold(ahead.hashes[zone])) << zone;
    }
    ahead_ = ahead_->nextiPoly.get();
  }

  // The lines of what is most likely a shape, unread: reading it to tell would wait for it.
  // The walk and Collide read a shape's first 200 bytes before its arrays, and a shape may
  // start anywhere in its first line. A fetch never faults, whatever the address.
  static void PrefetchShapeLines(const Object* object) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(object);
    for (uintptr_t offset = 0; offset < 256; offset += 64) {
      __builtin_prefetch(reinterpret_cast<const void*>(start + offset));
    }
  }

  // The lines of a shape that the walk and Collide read before its arrays: the placement and
  // the zone link, and the arrays' ends.
  static void PrefetchFields(const iPoly& shape) {
    __builtin_prefetch(&shape);
    __builtin_prefetch(&shape.nextZoneiPoly + 1);
    __builtin_prefetch(&shape.vx);
    __builtin_prefetch(&shape.visible + 1);
  }

  static void PrefetchOutline(const iPoly& shape) {
    if (shape.ccount != 0) {
      __builtin_prefetch(shape.cvx.data());
      __builtin_prefetch(shape.cvy.data());
    } else {
      __builtin_prefetch(shape.vx.data());
      __builtin_prefetch(shape.vy.data());
      __builtin_prefetch(shape.visible.data());
    }
  }

  // The arrays of the first shapes of the coming shape's block whose circles meet its circle,
  // its own arrays, and the next shapes of those chains.
  void PrefetchMeetings(const Ahead& coming) {
    const iPoly* const s = coming.shape;
    if (s == nullptr) return;
    PrefetchOutline(*s);
    const int32_t i0 = ZoneIndex(s->x, zoneWidth);
    const int32_t j0 = ZoneIndex(s->y, zoneHeight);
    const uint32_t reachable =
        BlockPacks(i0, j0) ? ReachableZones(*s, othersRadius_, i0, j0) : 0x1ff;
    for (uint32_t zones = reachable & coming.filed; zones != 0; zones &= zones - 1) {
      const uint32_t zone = std::countr_zero(zones);
      const iPoly* const first = ObjectCast<iPoly>(zones_->FirstSlotValue(coming.hashes[zone]));
      if (first == nullptr || Turned(*first)) continue;
      if (const iPoly* next = first->nextZoneiPoly.get()) PrefetchFields(*next);
      if (shapes::CirclesMeet(*s, *first) && first != s) PrefetchOutline(*first);
    }
  }

  // Whether a pass that tests each pair once has nothing more to test against `shape` or the
  // shapes behind it in its zone's chain.
  bool Turned(const iPoly& shape) const {
    return marks_ != nullptr && shape.passMark == marks_->turned;
  }

  const THashTable* zones_;
  const FiledZones& filter_;
  const iPoly* ahead_;
  float othersRadius_;
  const PassMarks* marks_;
  Ahead ring_[kRing];
  // Wraps at 2^32, a multiple of kRing, so the ring's order survives any chain length.
  uint32_t turn_ = 0;
};

// Marks the other shape of a hit as touched, unless its turn has come: then it has made its own
// tests already.
inline void MarkTouched(iPoly& t, const PassMarks* marks) {
  if (marks != nullptr && t.passMark != marks->turned) t.passMark = marks->touched;
}

// Tests `s` against every shape of one zone chain. The walk does not stop at a hit: every
// shape of the block is tested, so intersectX, intersectY end on the last crossing of the turn,
// not the first. With `marks`, the shapes hit are marked.
[[gnu::always_inline]] inline void TestChain(iPoly& s, Object* head, const PassMarks* marks,
                                             bool& hit) {
  // Plain pointers along the chain: the table holds the shapes for the whole pass.
  for (iPoly* t = ObjectCast<iPoly>(head); t; t = t->nextZoneiPoly.get()) {
    // Collide gives 0 for s itself (in its home chain) and for circles apart, with no side
    // effect in either case; telling those here saves the call for nine in ten shapes.
    if (t == &s || shapes::CirclesApart(s, *t)) continue;
    // With both radii known the circles have just been seen to overlap, and Collide would
    // only repeat the test; a radius still 0 is left to Collide, which computes it first.
    const bool circlesOverlap = s.radius != 0.0f && t->radius != 0.0f;
    if ((circlesOverlap ? shapes::CollideOutlines(s, *t, 0) : s.Collide(*t, 0)) != 0) {
      hit = true;
      MarkTouched(*t, marks);
    }
  }
}

// TestChain for a turn whose shape has its radius: nothing in the turn changes it (Collide
// computes only a radius that is 0), so only the other shape's radius is tested each time.
[[gnu::always_inline]] inline void TestChainOwnRadiusKnown(iPoly& s, Object* head, bool& hit) {
  for (iPoly* t = ObjectCast<iPoly>(head); t; t = t->nextZoneiPoly.get()) {
    if (t == &s) continue;
    if (t->radius == 0.0f) {
      if (s.Collide(*t, 0) != 0) hit = true;
      continue;
    }
    if (shapes::CirclesMeet(s, *t) && shapes::CollideOutlines(s, *t, 0) != 0) hit = true;
  }
}

// With a table as Partition filed it from the shapes' present positions, every radius known,
// each pair of shapes is tested once, in the turn of the one that comes first in the shape
// chain, and the other is marked touched when they touch. Its Collide would come out the same
// from the other's side: the circle test does, and the edge test decides each pair of edges
// from the same world vertices with the roles swapped, where every difference, determinant and
// quotient only changes sign and the two parameters trade places. Partition puts each shape at
// the head of its zone's chain, so a chain runs against the shape chain's order: the walk ends
// at the first shape whose turn has come (s itself in its home zone), behind which every
// shape's turn has come too.
[[gnu::always_inline]] inline void TestChainAhead(iPoly& s, Object* head, const PassMarks& marks,
                                                  bool& hit) {
  for (iPoly* t = ObjectCast<iPoly>(head); t && t->passMark != marks.turned;
       t = t->nextZoneiPoly.get()) {
    if (shapes::CirclesMeet(s, *t) && shapes::CollideOutlines(s, *t, 0) != 0) {
      hit = true;
      t->passMark = marks.touched;
    }
  }
}

// The 3 x 3 block around the home zone (i0, j0), in the order the pass walks it: columns
// i0 - 1, i0, i0 + 1, and within each column rows j0 - 1, j0, j0 + 1.
//
// Keys of numbers that PacksInZoneKeys (every zone of a world up to 40,000 pixels across) are
// held in registers and never written out. The shape's radius is known (every turn but the
// first of a fresh shape); `othersRadius` is filedRadii.largest. With `marks` the table is as
// Partition filed it, and each pair is tested once (TestChainAhead).
template <bool once>
bool TouchesNeighbourPacked(iPoly& s, const THashTable& zones, const FiledZones& filter,
                            float othersRadius, const PassMarks* marks, int32_t i0, int32_t j0) {
  const PackedNumber* const columns[3] = {&PackNumber(i0 - 1), &PackNumber(i0),
                                          &PackNumber(i0 + 1)};
  const PackedNumber* const rows[3] = {&PackNumber(j0 - 1), &PackNumber(j0), &PackNumber(j0 + 1)};
  uint32_t hashes[9];
#pragma GCC unroll 9
  for (int32_t zone = 0; zone < 9; ++zone) {
    hashes[zone] = ZoneHashOnRow(columns[zone / 3]->columnPartHash, *rows[zone % 3]);
  }
  // The zones within reach that the filing may have filed shapes under, told for all nine
  // before the walk, which then visits only those, in the walk's order: two or three a shape,
  // their number the one branch that varies, where a test for each of the nine zones varied
  // nine times (4% of the frame's time at 301 shapes, for 3% more instructions).
  uint32_t walked = ReachableZones(s, othersRadius, i0, j0);
#pragma GCC unroll 9
  for (int32_t zone = 0; zone < 9; ++zone) {
    walked &= ~(static_cast<uint32_t>(!filter.MayHold(hashes[zone])) << zone);
  }
  bool hit = false;
  for (; walked != 0; walked &= walked - 1) {
    const int32_t zone = std::countr_zero(walked);
    const PackedZoneKey key(*columns[zone / 3], *rows[zone % 3]);
    Object* head =
        zones.ValueForHash(hashes[zone], [&](const Text& stored) { return key.SameAs(stored); });
    if constexpr (once) {
      TestChainAhead(s, head, *marks, hit);
    } else {
      TestChainOwnRadiusKnown(s, head, hit);
    }
  }
  return hit;
}

// The same block for zone numbers of any size, the keys written out as texts, and for a shape
// whose radius is still 0: every shape of the block is tested, and with `marks` the ones hit
// are marked. Kept out of line: only shapes beyond 40,000 pixels from the origin and fresh
// shapes come here.
[[gnu::noinline]] bool TouchesNeighbourText(iPoly& s, const THashTable& zones,
                                            const PassMarks* marks, int32_t i0, int32_t j0) {
  uint32_t hashes[9];
  BlockHashes(i0, j0, hashes);
  const ZoneNumber rows[3] = {ZoneNumber(j0 - 1), ZoneNumber(j0), ZoneNumber(j0 + 1)};
  bool hit = false;
  for (int32_t di = -1, zone = 0; di <= 1; ++di) {
    ZoneKey key(ZoneNumber(i0 + di));
    for (const ZoneNumber& row : rows) {
      key.SetRow(row);
      Object* head = zones.ValueForHash(hashes[zone++], [&](const Text& stored) {
        return THashTable::SameUnits(stored, key.view());
      });
      TestChain(s, head, marks, hit);
    }
  }
  return hit;
}

// Whether `s` touches a shape of the nine zones around its home zone. With `marks`, the pass
// tests each pair once: a touch found in an earlier shape's turn counts, and s's own turn
// tests only the shapes whose turns are still to come.
bool TouchesNeighbour(iPoly& s, const THashTable& zones, const FiledZones& filter,
                      float othersRadius, const PassMarks* marks) {
  bool touchedBefore = false;
  if (marks != nullptr) {
    touchedBefore = s.passMark == marks->touched;
    s.passMark = marks->turned;
  }
  // Truncation toward zero, the rule Partition files by, so s is found in its own home zone;
  // ZoneIndex keeps i0 - 1 and i0 + 1 representable for any coordinate.
  const int32_t i0 = ZoneIndex(s.x, zoneWidth);
  const int32_t j0 = ZoneIndex(s.y, zoneHeight);
  bool hit;
  if (BlockPacks(i0, j0) && s.radius != 0.0f) {
    hit = marks != nullptr
              ? TouchesNeighbourPacked<true>(s, zones, filter, othersRadius, marks, i0, j0)
              : TouchesNeighbourPacked<false>(s, zones, filter, othersRadius, nullptr, i0, j0);
  } else {
    hit = TouchesNeighbourText(s, zones, marks, i0, j0);
  }
  return hit || touchedBefore;
}

// Marks for the next pass that tests each pair once: 2 n and 2 n + 1 for its number n within
// the filing, never 0, which Partition leaves.
PassMarks NextPassMarks() {
  static uint32_t passNumber = 0;
  passNumber = passNumber + 1 < (1u << 31) ? passNumber + 1 : 1;
  return {2 * passNumber, 2 * passNumber + 1};
}

}  // namespace

int32_t CollisionPass(iPoly* head, bool drawShapes, std::vector<uint8_t>* hits) {
  if (hits) hits->clear();
  THashTable* const zones = zoneTable.get();
  const bool fetchAhead = zones && zones->_last + 1 >= kFetchAheadSlots;
  // Without a record of this table's filing every zone of each block is walked, and every
  // pair is tested from both sides.
  const float othersRadius =
      zones && filedRadii.table == zones ? filedRadii.largest : __builtin_inff();
  const FiledZones& filter =
      zones && filedZones.table() == zones ? filedZones : FiledZones::Everything();
  const bool testOnce = othersRadius <= __FLT_MAX__;
  const PassMarks marks = testOnce ? NextPassMarks() : PassMarks{};
  const PassMarks* const passMarks = testOnce ? &marks : nullptr;
  LookupFetcher fetcher(fetchAhead ? zones : nullptr, filter, head, othersRadius, passMarks);
  iPoly* lastHit = nullptr;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    fetcher.Turn();
    const bool hit = zones && TouchesNeighbour(*s, *zones, filter, othersRadius, passMarks);
    if (hit) lastHit = s;
    if (drawShapes) {
      // White for this one Draw only: the shape's own colour is back before the next turn, so
      // a shape is white exactly in the frames in which its own turn finds a hit.
      const int32_t saved = s->color;
      if (hit) s->color = -1;
      s->Draw();
      s->color = saved;
    }
    if (hits) hits->push_back(hit ? 1 : 0);
  }
  // The last shape that hit, tested again against every shape of its block, as a pass that
  // tests each pair from both sides tests it last: intersectX, intersectY end on that turn's
  // last crossing.
  if (testOnce && lastHit) TouchesNeighbour(*lastHit, *zones, filter, othersRadius, nullptr);
  return 0;
}

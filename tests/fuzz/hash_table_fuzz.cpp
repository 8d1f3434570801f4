// The hash table run as a program: the input is a sequence of up to MAX_STEPS operations
// (insert, exchange, remove, lookups, clear, refill, bulk fills and removals, and the three walks
// started, stepped, drained and dropped while the table changes under them), checked against a
// plain model of what the table must hold: its live keys and values, _count, _dummies and _last,
// and what each walk may hand out (Program::Run says how often which check runs). Reads outside
// the slot arrays are left to AddressSanitizer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "containers/hash_table.h"
#include "containers/hash_table_enum.h"
#include "tests/fuzz/fuzz_support.h"

using namespace polyglow;

namespace {

// Every insertion stores a token of its own, so a value that comes back can be traced to the
// insertion that stored it, and the count of live tokens shows a value kept or freed too often.
class Token final : public Object {
 public:
  explicit Token(uint32_t id) : id(id) { ++alive; }
  ~Token() override { --alive; }
  const uint32_t id;
  static inline int64_t alive = 0;
};

// The model's name for a null value.
constexpr uint32_t NULL_ID = 0;

uint32_t IdOf(Object* value) {
  if (!value) return NULL_ID;
  const Token* token = ObjectCast<Token>(value);
  FUZZ_CHECK(token != nullptr);
  return token->id;
}

Text Ascii(const std::string& text) { return Text(text.begin(), text.end()); }

// What the table must hold, and how its counters move: dummies count as filled, growth doubles
// and drops them, Clear goes back to INIT_SIZE slots. Besides the live keys, the model keeps
// for every token the key it went in under and whether it is still stored: the checks of every
// slot and of every walked value then look a value up by its id in an array, where looking each
// key up in the map (or, for a value, walking the whole map) cost most of the run.
struct Model {
  std::map<Text, uint32_t> live;
  // The key in `live` that a token went in under; read only while the token is stored, when
  // that key is still in the map.
  std::vector<const Text*> keyOfId = std::vector<const Text*>(1);  // id 0 is NULL_ID
  std::vector<uint8_t> idStored = std::vector<uint8_t>(1);
  int32_t last = THashTable::INIT_SIZE - 1;
  int32_t count = 0;
  int32_t dummies = 0;

  void GrowIfHalfFull() {
    if (count <= (last >> 1)) return;
    last = last * 2 + 1;
    count = static_cast<int32_t>(live.size());
    dummies = 0;
  }
  // The id the key held before; NULL_ID for a new key. Ids are handed out in ascending order,
  // NULL_ID aside.
  uint32_t Insert(const Text& key, uint32_t id) {
    GrowIfHalfFull();
    const auto [it, added] = live.try_emplace(key, id);
    if (id != NULL_ID) {
      FUZZ_CHECK(id == keyOfId.size());
      keyOfId.push_back(&it->first);
      idStored.push_back(1);
    }
    if (added) {
      ++count;
      return NULL_ID;
    }
    idStored[it->second] = 0;
    return std::exchange(it->second, id);
  }
  bool Remove(const Text& key) {
    const auto found = live.find(key);
    if (found == live.end()) return false;
    idStored[found->second] = 0;
    live.erase(found);
    ++dummies;
    return true;
  }
  void Clear() {
    for (const auto& [key, id] : live) idStored[id] = 0;
    live.clear();
    last = THashTable::INIT_SIZE - 1;
    count = 0;
    dummies = 0;
  }
  // True when the pair is stored: by id for a token, by key for a null value.
  bool Holds(const Text& key, uint32_t id) const {
    if (id != NULL_ID) return idStored[id] != 0 && *keyOfId[id] == key;
    const auto found = live.find(key);
    return found != live.end() && found->second == NULL_ID;
  }
};

enum class WalkKind : uint8_t { ENTRIES, KEYS, VALUES };

// A live slot as it stood when a walk started.
struct Expected {
  TEntry* entry;
  Text key;
  uint32_t id;
};

struct Walk {
  Ref<THashTableEnum> walk;
  WalkKind kind = WalkKind::ENTRIES;
  // The table's change count at the start: while it stands, the walk must hand out exactly
  // the live slots it started on, in ascending slot order.
  uint64_t version = 0;
  std::vector<Expected> expected;
  std::size_t handedOut = 0;
  bool finished = false;
};

constexpr int MAX_STEPS = 64;

class Program {
 public:
  explicit Program(fuzz::ByteReader& in) : in_(in) {}

  void Run() {
    // Long programs only repeat what short ones do. The counters, the walks and the held
    // entries are checked after every step; every slot against the model after every step
    // that changed the table, while it has its first INIT_SIZE slots, and after every eighth
    // step of a grown one (a full scan of thousands of slots per step would spend the run on
    // checking); each entry's place on its key's probe sequence, which asks the table itself,
    // after every eighth step; and everything once more at the end.
    int step = 0;
    uint64_t scanned = version_;
    for (; step < MAX_STEPS && !in_.Empty(); ++step) {
      Step();
      CheckCounters();
      const bool probes = step % 8 == 0;
      if (probes || (version_ != scanned && table_->slots().size() <= THashTable::INIT_SIZE)) {
        CheckSlots(probes);
        scanned = version_;
      }
    }
    CheckSlots(true);
    Finish();
  }

 private:
  void Step() {
    switch (in_.Byte() % 14) {
      case 0:
      case 1:
        Insert();
        break;
      case 2:
        Exchange();
        break;
      case 3:
        Remove();
        break;
      case 4:
        Lookup();
        break;
      case 5:
        table_->Clear();
        model_.Clear();
        ++version_;
        break;
      case 6:
        Fill();
        break;
      case 7:
        RemoveMany();
        break;
      case 8:
        StartWalk();
        break;
      case 9:
      case 10:
        StepWalk(walks_[in_.Byte() % walks_.size()]);
        break;
      case 11:
        DrainWalk(walks_[in_.Byte() % walks_.size()]);
        break;
      case 12:
        Refill();
        break;
      default:
        walks_[in_.Byte() % walks_.size()] = Walk();
        break;
    }
  }

  // A small key space, so that operations meet keys already there, with the keys that are
  // special to the table: the empty key (hash 0, which must never match a dummy), single code
  // units over the whole range, and keys that differ only by a trailing blank.
  Text Key() {
    const uint8_t kind = in_.Byte();
    const uint16_t n = in_.U16();
    switch (kind % 8) {
      case 0:
        return Text();
      case 1:
        return Text(1, static_cast<char16_t>(n));
      case 2:
        return Text(u"abc").append(n % 3, u' ');
      default:
        return Ascii(std::to_string(n % 48 - 8) + ":" + std::to_string((n / 48) % 24 - 4));
    }
  }

  Ref<Object> Value(uint32_t* id) {
    if (in_.Byte() % 8 == 0) {
      *id = NULL_ID;
      return nullptr;
    }
    *id = nextId_++;
    return MakeRef<Token>(*id);
  }

  void Insert() {
    const Text key = Key();
    uint32_t id;
    Ref<Object> value = Value(&id);
    table_->Insert(key, std::move(value));
    model_.Insert(key, id);
    ++version_;
    CheckHolds(key, id);
  }

  void Exchange() {
    const Text key = Key();
    uint32_t id;
    Ref<Object> value = Value(&id);
    const Ref<Object> before = table_->Exchange(key, std::move(value));
    FUZZ_CHECK(IdOf(before.get()) == model_.Insert(key, id));
    ++version_;
    CheckHolds(key, id);
  }

  void Remove() {
    const Text key = Key();
    const bool removed = model_.Remove(key);
    FUZZ_CHECK(table_->Remove(key) == removed);
    if (removed) ++version_;
    FUZZ_CHECK(!table_->Contains(key) && table_->ValueForKey(key) == nullptr);
  }

  // Between full scans, the key an operation stored is checked at once.
  void CheckHolds(const Text& key, uint32_t id) const {
    FUZZ_CHECK(table_->Contains(key));
    FUZZ_CHECK(IdOf(table_->ValueForKey(key)) == id);
  }

  void Lookup() {
    const Text key = Key();
    const auto found = model_.live.find(key);
    const bool present = found != model_.live.end();
    FUZZ_CHECK(table_->Contains(key) == present);
    FUZZ_CHECK(IdOf(table_->ValueForKey(key)) == (present ? found->second : NULL_ID));
  }

  // Enough new keys at once to reach the growth threshold within a short input. The slot scan
  // after the step checks them all, the last one is checked at once.
  void Fill() {
    const int n = 1 + in_.Byte() % 32;
    const uint16_t base = in_.U16();
    Text key;
    uint32_t id = NULL_ID;
    for (int k = 0; k < n; ++k) {
      key = FillKey(base + k);
      id = nextId_++;
      table_->Insert(key, MakeRef<Token>(id));
      model_.Insert(key, id);
    }
    CheckHolds(key, id);
    ++version_;
  }

  // Clear and a whole filing at once: distinct keys in the order of their first Exchange,
  // each with a value of its own and the entry that holds it now, if any, which it keeps
  // unless a walk or the program holds that entry too.
  void Refill() {
    std::vector<Text> firsts;
    for (int n = in_.Byte() % 40; n > 0; --n) {
      Text key = Key();
      if (std::find(firsts.begin(), firsts.end(), key) == firsts.end()) {
        firsts.push_back(std::move(key));
      }
    }
    const bool exchangeAfterLast = in_.Byte() % 2 == 0;
    std::vector<THashTable::RefillKey> keys;
    std::vector<Ref<Object>> values;
    std::vector<uint32_t> ids;
    for (const Text& key : firsts) {
      uint32_t id;
      values.push_back(Value(&id));
      ids.push_back(id);
      // The slot of the key, or the empty one where it would go: never a dummy.
      TEntry* const entry = table_->slots()[table_->_FindIndex(key)].get();
      keys.push_back({THashTable::Hash(key), entry, values.back().get()});
    }
    table_->Refill(
        keys, exchangeAfterLast,
        [&firsts](size_t k, const Text& stored) { return stored == firsts[k]; },
        [&firsts](size_t k, Text& text) { text = firsts[k]; });
    model_.Clear();
    for (size_t k = 0; k < firsts.size(); ++k) model_.Insert(firsts[k], ids[k]);
    if (exchangeAfterLast && !firsts.empty()) model_.GrowIfHalfFull();
    ++version_;
    for (size_t k = 0; k < firsts.size(); ++k) {
      CheckHolds(firsts[k], ids[k]);
      FUZZ_CHECK(table_->slots()[table_->_FindIndex(firsts[k])].get() == keys[k].entry);
    }
  }

  // "f" and the number, written without a detour through std::string.
  static Text FillKey(uint32_t n) {
    char16_t digits[12];
    char16_t* start = std::end(digits);
    do {
      *--start = static_cast<char16_t>(u'0' + n % 10);
      n /= 10;
    } while (n != 0);
    *--start = u'f';
    return Text(start, std::end(digits));
  }

  // Many dummies at once: the growth check counts them as filled slots.
  void RemoveMany() {
    if (model_.live.empty()) return;
    const std::size_t n = 1 + in_.Byte() % 64;
    auto it = model_.live.begin();
    std::advance(it, in_.U16() % model_.live.size());
    std::vector<Text> keys;
    for (; it != model_.live.end() && keys.size() < n; ++it) keys.push_back(it->first);
    for (const Text& key : keys) {
      FUZZ_CHECK(table_->Remove(key));
      model_.Remove(key);
    }
    ++version_;
  }

  void StartWalk() {
    Walk& w = walks_[in_.Byte() % walks_.size()];
    w = Walk();
    w.kind = static_cast<WalkKind>(in_.Byte() % 3);
    w.version = version_;
    for (const Ref<TEntry>& slot : table_->slots()) {
      if (THashTable::IsLive(slot.get())) {
        w.expected.push_back({slot.get(), slot->_key, IdOf(slot->_value.get())});
      }
    }
    switch (w.kind) {
      case WalkKind::ENTRIES:
        w.walk = table_->ObjectEnumerator();
        break;
      case WalkKind::KEYS:
        w.walk = table_->Keys();
        break;
      case WalkKind::VALUES:
        w.walk = table_->Values();
        break;
    }
    w.finished = !w.walk->HasNext();
    FUZZ_CHECK(w.finished == w.expected.empty());
    FUZZ_CHECK(w.walk->ObjectEnumerator() == w.walk.get());
  }

  void StepWalk(Walk& w) {
    if (!w.walk) return;
    const bool unchanged = w.version == version_;
    const bool hadNext = w.walk->HasNext();
    // HasNext changes only in NextObject, and once it has given 0 it keeps giving 0.
    FUZZ_CHECK(hadNext == !w.finished);
    const Ref<Object> item = w.walk->NextObject();
    if (!hadNext) {
      FUZZ_CHECK(!item);
      FUZZ_CHECK(!w.walk->HasNext());
      return;
    }
    if (unchanged) {
      CheckExpectedItem(w, item.get());
    } else {
      CheckItemOfChangedTable(w, item.get());
    }
    ++w.handedOut;
    w.finished = !w.walk->HasNext();
    if (unchanged) FUZZ_CHECK(w.finished == (w.handedOut == w.expected.size()));
    if (w.kind == WalkKind::ENTRIES && item && in_.Byte() % 4 == 0) Hold(item.get());
  }

  void DrainWalk(Walk& w) {
    if (!w.walk) return;
    // With the table standing still the walk visits each slot at most once.
    const int64_t limit = static_cast<int64_t>(SlotCountOfWalkedTable(w)) + 1;
    for (int64_t steps = 0; !w.finished; ++steps) {
      FUZZ_CHECK(steps <= limit);
      StepWalk(w);
    }
  }

  std::size_t SlotCountOfWalkedTable(const Walk& w) const {
    return w.walk->_ht ? w.walk->_ht->slots().size() : 0;
  }

  void CheckExpectedItem(const Walk& w, Object* item) const {
    FUZZ_CHECK(w.handedOut < w.expected.size());
    const Expected& e = w.expected[w.handedOut];
    switch (w.kind) {
      case WalkKind::ENTRIES:
        FUZZ_CHECK(item == e.entry);
        break;
      case WalkKind::KEYS: {
        const TText* key = ObjectCast<TText>(item);
        FUZZ_CHECK(key != nullptr && key->text == e.key);
        break;
      }
      case WalkKind::VALUES:
        FUZZ_CHECK(IdOf(item) == e.id);
        break;
    }
  }

  // A walk over a changed table goes on over the current slots: whatever it hands out is live
  // in the table as it is now, never an empty slot and never the dummy. A walk may end early
  // with a null item.
  void CheckItemOfChangedTable(const Walk& w, Object* item) const {
    switch (w.kind) {
      case WalkKind::ENTRIES: {
        if (!item) {
          FUZZ_CHECK(!w.walk->HasNext());
          return;
        }
        const TEntry* entry = ObjectCast<TEntry>(item);
        FUZZ_CHECK(entry != nullptr && entry != THashTable::Dummy());
        FUZZ_CHECK(model_.Holds(entry->_key, IdOf(entry->_value.get())));
        return;
      }
      case WalkKind::KEYS: {
        if (!item) {
          FUZZ_CHECK(!w.walk->HasNext());
          return;
        }
        const TText* key = ObjectCast<TText>(item);
        FUZZ_CHECK(key != nullptr && model_.live.count(key->text) == 1);
        return;
      }
      case WalkKind::VALUES: {
        // A null is either a stored null or the early end.
        if (!item) return;
        const uint32_t id = IdOf(item);
        FUZZ_CHECK(model_.idStored[id] != 0);
        return;
      }
    }
  }

  // An entry someone outside still holds must never be reused for another key.
  void Hold(Object* item) {
    TEntry* entry = ObjectCast<TEntry>(item);
    FUZZ_CHECK(entry != nullptr);
    if (held_.size() == 8) held_.erase(held_.begin());
    held_.emplace_back(Ref<TEntry>(entry), entry->_key);
  }

  void CheckCounters() const {
    const THashTable& t = *table_;
    FUZZ_CHECK(t.last() == model_.last);
    FUZZ_CHECK(t.count() == model_.count);
    FUZZ_CHECK(t.dummies() == model_.dummies);
    FUZZ_CHECK(t.slots().size() == static_cast<std::size_t>(t.last()) + 1);
    FUZZ_CHECK(t.count() <= (t.last() + 1) / 2);
    FUZZ_CHECK(table_->IsEmpty() == model_.live.empty());

    const TEntry* dummy = THashTable::Dummy();
    FUZZ_CHECK(dummy->_key.empty() && !dummy->_value);

    // A walk holds its table exactly until it has handed out its last item.
    int32_t holders = 1;
    for (const Walk& w : walks_) {
      if (w.walk && !w.finished) ++holders;
      if (w.walk) FUZZ_CHECK((w.walk->_ht != nullptr) == !w.finished);
    }
    FUZZ_CHECK(t.RefCount() == holders);

    for (const auto& [entry, key] : held_) FUZZ_CHECK(entry->_key == key);
  }

  // Every slot against the model: each live entry is the model's, with the model's value, and
  // with `probes` on its key's probe sequence with no empty slot before it; the dummies are
  // counted right.
  void CheckSlots(bool probes) const {
    const std::vector<Ref<TEntry>>& slots = table_->slots();
    int32_t live = 0;
    int32_t dummies = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const TEntry* entry = slots[i].get();
      if (!entry) continue;
      if (entry == THashTable::Dummy()) {
        ++dummies;
        continue;
      }
      ++live;
      FUZZ_CHECK(model_.Holds(entry->_key, IdOf(entry->_value.get())));
      if (probes) FUZZ_CHECK(table_->_FindIndex(entry->_key) == static_cast<int32_t>(i));
    }
    FUZZ_CHECK(live == static_cast<int32_t>(model_.live.size()));
    FUZZ_CHECK(dummies == model_.dummies);
  }

  // The walks outlive the program's own reference to the table: they must keep it alive until
  // their last item, and let go of it then.
  void Finish() {
    table_ = nullptr;
    for (Walk& w : walks_) DrainWalk(w);
    for (const auto& [entry, key] : held_) FUZZ_CHECK(entry->_key == key);
    walks_ = {};
    held_.clear();
    FUZZ_CHECK(Token::alive == 0);
  }

  fuzz::ByteReader& in_;
  Ref<THashTable> table_ = MakeRef<THashTable>();
  Model model_;
  uint64_t version_ = 0;
  uint32_t nextId_ = 1;
  std::array<Walk, 4> walks_;
  std::vector<std::pair<Ref<TEntry>, Text>> held_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  Program(in).Run();
  return 0;
}

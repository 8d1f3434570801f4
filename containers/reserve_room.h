// Room to spare in the working lists whose length follows the zone table's count.
#pragma once

#include <cstddef>

namespace polyglow {

/// Room for at least `count` in `list`, and an eighth more when it must grow. The zone table's
/// count creeps up a few zones a frame as a crowd drifts: room for exactly the count would move
/// a list to a new array at every new high, and a list resized to the count alone would double
/// at the first high after the count it was first sized for.
template <class List>
void ReserveRoom(List& list, std::size_t count) {
  if (count > list.capacity()) list.reserve(count + count / 8);
}

}  // namespace polyglow

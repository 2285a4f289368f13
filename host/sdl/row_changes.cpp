#include "host/sdl/row_changes.h"

#include <xxhash.h>

namespace host::sdl {

std::pair<int, int> RowChanges::Find(FrameRows& frame) {
  constexpr std::size_t kRowBytes = pc::kFrameWidth * sizeof(pc::Pixel);
  for (std::size_t y = 0; y < next_.size(); ++y) next_[y] = XXH3_64bits(frame.Row(static_cast<int>(y)), kRowBytes);
  if (!known_) return {0, pc::kFrameHeight};
  int from = 0, to = pc::kFrameHeight;
  auto same = [&](int y) { return next_[static_cast<std::size_t>(y)] == shown_[static_cast<std::size_t>(y)]; };
  while (from < to && same(from)) ++from;
  while (to > from && same(to - 1)) --to;
  return {from, to};
}

}  // namespace host::sdl

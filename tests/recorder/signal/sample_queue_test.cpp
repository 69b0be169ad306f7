#include "recorder/signal/sample_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvana::recorder {
namespace {

std::vector<std::int16_t> drain(SampleQueue& queue) {
  std::vector<std::int16_t> out;
  while (queue.size() > 0) {
    const auto front = queue.front();
    out.insert(out.end(), front.begin(), front.end());
    queue.discard(front.size());
  }
  return out;
}

// A block pushed across the end of the storage comes out whole and in order, in two pieces.
TEST(SampleQueue, ABlockWrapsAroundTheStorage) {
  SampleQueue queue(8);
  queue.push(std::vector<std::int16_t>{1, 2, 3, 4, 5, 6});
  queue.discard(5);
  queue.push(std::vector<std::int16_t>{7, 8, 9, 10, 11, 12, 13});
  EXPECT_EQ(queue.room(), 0u);
  EXPECT_EQ(queue.front().size(), 3u) << "6, 7 and 8 lie before the end of the storage";
  EXPECT_EQ(drain(queue), (std::vector<std::int16_t>{6, 7, 8, 9, 10, 11, 12, 13}));
  queue.push(std::vector<std::int16_t>{});
  queue.push(14);
  EXPECT_EQ(queue.pop(), 14);
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace corvana::recorder

// The threaded merge sort: the order of std::stable_sort, equal keys in their
// first order, whatever the number of threads and however the slices fall.
#include "support/parallel_sort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace karnet {
namespace {

TEST(ParallelStableSort, SameOrderAsStableSortForAnyThreadCount) {
  std::mt19937 random(17);
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5000},
                              std::size_t{40961}, std::size_t{100003}}) {
    // Keys with many repeats, the second member the position they came in.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items(n);
    for (std::size_t i = 0; i < n; ++i) {
      items[i] = {static_cast<std::uint32_t>(random() % 997), static_cast<std::uint32_t>(i)};
    }
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), byKey);
    for (const int threads : {1, 2, 3, 5, 8}) {
      SCOPED_TRACE(::testing::Message() << n << " items, " << threads << " threads");
      auto sorted = items;
      parallelStableSort(sorted, byKey, threads);
      ASSERT_EQ(sorted, expected);
    }
  }
}

}  // namespace
}  // namespace karnet

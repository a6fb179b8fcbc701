#ifndef KARNET_SUPPORT_PARALLEL_SORT_H_
#define KARNET_SUPPORT_PARALLEL_SORT_H_
// A stable merge sort on several threads: the items are cut into one slice
// per thread, the slices sorted side by side, then merged in pairs, round by
// round, each pair on a thread of its own. Equal items keep their order, so
// the result does not depend on the number of threads.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace karnet {

template <typename T, typename Less>
void parallelStableSort(std::vector<T>& items, Less less, int threads) {
  const auto n = static_cast<std::int64_t>(items.size());
  const std::int64_t slices = std::max<std::int64_t>(1, std::min<std::int64_t>(threads, n / 4096));
  if (slices < 2) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  std::vector<std::int64_t> bounds(static_cast<std::size_t>(slices) + 1);
  for (std::int64_t s = 0; s <= slices; ++s) bounds[static_cast<std::size_t>(s)] = n * s / slices;
#pragma omp parallel for schedule(static, 1) num_threads(static_cast<int>(slices))
  for (std::int64_t s = 0; s < slices; ++s) {
    std::stable_sort(items.begin() + bounds[static_cast<std::size_t>(s)],
                     items.begin() + bounds[static_cast<std::size_t>(s) + 1], less);
  }
  // Pairs of neighbouring runs merge into `merged`, which then holds the
  // fewer, longer runs; a run without a partner is copied over.
  std::vector<T> merged(items.size());
  while (bounds.size() > 2) {
    const auto runs = static_cast<std::int64_t>(bounds.size()) - 1;
    const std::int64_t pairs = (runs + 1) / 2;
#pragma omp parallel for schedule(static, 1) num_threads(static_cast<int>(std::min<std::int64_t>(pairs, threads)))
    for (std::int64_t p = 0; p < pairs; ++p) {
      const auto first = static_cast<std::size_t>(2 * p);
      const std::int64_t begin = bounds[first];
      const std::int64_t middle = bounds[std::min<std::size_t>(first + 1, bounds.size() - 1)];
      const std::int64_t end = bounds[std::min<std::size_t>(first + 2, bounds.size() - 1)];
      std::merge(items.begin() + begin, items.begin() + middle, items.begin() + middle,
                 items.begin() + end, merged.begin() + begin, less);
    }
    std::vector<std::int64_t> longer;
    for (std::size_t b = 0; b < bounds.size(); b += 2) longer.push_back(bounds[b]);
    if (longer.back() != n) longer.push_back(n);
    bounds = std::move(longer);
    items.swap(merged);
  }
}

}  // namespace karnet

#endif  // KARNET_SUPPORT_PARALLEL_SORT_H_

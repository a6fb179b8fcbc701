// The gridding and the bilinear / distance-weighted analysis on several
// threads: the same bits and statistics for any number of threads, with many
// levels or one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "interp/setadj.h"
#include "interp_fixture.h"

namespace karnet {
namespace {

using testing::kLand;

struct Outcome {
  std::vector<float> values;
  std::string log;
};

// A 71 x 53 basic grid with scattered observations on nl levels, a dry block,
// a footprint with a margin, and two smoothing passes.
Outcome runInterp(std::int32_t nl, int threads) {
  testing::TestRun run(71, 53, nl, -60.0f);
  run.settings.jx = 64;
  run.settings.kx = 47;
  run.settings.lx = nl - 1;
  run.settings.SearchRadius = 9.0f;
  run.settings.FilterOperations = 2;
  for (std::int32_t k = 12; k < 19; ++k) {
    for (std::int32_t j = 40; j < 48; ++j) run.setBed(j, k, kLand);
  }
  std::mt19937 random(nl * 7 + 1);
  std::vector<testing::Observation> observations;
  for (int i = 0; i < 40 * nl; ++i) {
    observations.push_back({static_cast<double>(random() % 7000) * 0.01,
                            static_cast<double>(random() % 5200) * 0.01,
                            static_cast<double>(random() % nl),
                            static_cast<double>(random() % 300) * 0.1});
  }
  const std::int32_t last = run.observe(observations);
  testing::LogCapture capture;
  interp(last, 3, 2, 0, run.state, run.context(threads));
  return Outcome{run.values(), capture.text()};
}

TEST(InterpThreads, EveryThreadCountGivesTheSameBitsAndCounts) {
  for (std::int32_t nl : {1, 6}) {
    const Outcome one = runInterp(nl, 1);
    ASSERT_NE(one.log.find("No. of bilinear interpolations"), std::string::npos);
    for (int threads : {2, 3, 7}) {
      SCOPED_TRACE(::testing::Message() << nl << " levels, " << threads << " threads");
      const Outcome many = runInterp(nl, threads);
      EXPECT_EQ(many.log, one.log);
      ASSERT_EQ(many.values.size(), one.values.size());
      ASSERT_EQ(std::memcmp(many.values.data(), one.values.data(),
                            one.values.size() * sizeof(float)),
                0);
    }
  }
}

// Gridding on several threads: 30 000 observations, several per node and
// some outside the grid, whose rounded sums depend on their order. Every
// thread count gives the same bits, and each node holding observations their
// mean in file order.
TEST(SetadjThreads, EveryThreadCountGivesTheFileOrderMeans) {
  constexpr std::int32_t nj = 37, nk = 29, nl = 5;
  std::mt19937 random(3);
  std::vector<testing::Observation> observations;
  for (int i = 0; i < 30000; ++i) {
    // Magnitudes from 1 to 2^26 make each float sum depend on the order.
    const double value = static_cast<double>(random() % 1000) * std::ldexp(1.0, random() % 27);
    observations.push_back({static_cast<double>(random() % 400) * 0.1 - 1.0,
                            static_cast<double>(random() % 300) * 0.1 - 0.5,
                            static_cast<double>(random() % (nl + 1)), value});
  }
  // The means a pass in file order gives, per node (-1: no observation).
  std::vector<float> sums(nj * nk * nl, 0.0f), counts(nj * nk * nl, 0.0f);
  for (const testing::Observation& o : observations) {
    const double j = std::trunc(o.x + 0.5), k = std::trunc(o.y + 0.5), l = std::trunc(o.z + 0.5);
    if (o.x + 0.5 <= -1 || o.y + 0.5 <= -1 || j >= nj || k >= nk || l >= nl) continue;
    const auto n = static_cast<std::size_t>((l * nk + k) * nj + j);
    sums[n] = static_cast<float>(static_cast<double>(sums[n]) + o.value);
    counts[n] += 1.0f;
  }
  std::vector<float> reference;
  for (int threads : {1, 2, 7}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    testing::TestRun run(nj, nk, nl);
    setadj(run.observe(observations), run.state, run.settings, threads);
    const std::vector<float> values = run.values();
    for (std::size_t n = 0; n < values.size(); ++n) {
      if (counts[n] > 0) {
        ASSERT_EQ(values[n], sums[n] / counts[n]) << "node " << n;
      }
    }
    if (reference.empty()) {
      reference = values;
    } else {
      ASSERT_EQ(std::memcmp(values.data(), reference.data(), values.size() * sizeof(float)), 0);
    }
  }
}

}  // namespace
}  // namespace karnet

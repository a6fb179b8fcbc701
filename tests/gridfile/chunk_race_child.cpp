// Run by the chunk race test, a fresh process each time: four threads
// released together compress the same levels, then one thread alone. Exit
// status 0 when all made the same bytes, 1 when one differs, 2 when a chunk
// could not be made.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "gridfile/chunk_writer.h"

namespace {

// A level of relative error variances as a small run made them, drawn as a
// map: L land, d, e and f sea with values in three binary orders of magnitude.
// Its sign and exponent plane is long runs of four bytes; on planes like this
// one some ways of deflating do not always make the same bytes.
std::vector<float> errorLevel(std::mt19937& random) {
  static const char* const kMap[] = {
      "LLeeeeeeeeeeeeeeeeeeeeefffffff", "LLeeeeeeeeeeeeeeeeeeeeeeffffff",
      "LLddddddddddddddddddddeeffffff", "LLdeedddeedddeedddeeddeeffffff",
      "LLeeeeeeeeeeeeeeeeeeeeeeffffff", "LLeeeeeeeeeeeeeeeeeeeeeeffffff",
      "LLeeeeeeeeeeeeeeeeeeeeeeffffff", "LLdeedddeedddeedddeeddeeffffff",
      "LLddddddddddddddddddddeeffffff", "LLdeedddeedddeedddeeddeeffffff",
      "LLeeeeeeeeeeeeeeeeeeeeeeffffff", "LLeeeeeeeeeeeeeeeeeeeeeeffffff",
      "LLeeeeeeeeeeeeeeeeeeeeeeffffff", "LLdeedddeedddeedddeeddeeffffff",
      "LLddddddddddddddddddddeeffffff", "LLdeedddeedddeedddeeddeeffffff",
      "LLeeeeeeeeeeeeeeeeeeeeeeffffff", "LLeeeeeeeeeeeeeeeeeeeeeeffffff",
      "LLeeeeeeeeeeeeeeeeeeeeeeffffff", "LLdeedddeedddeedddeeddeefLLLLL",
      "LLddddddddddddddddddddeefLLLLL", "LLeeeeeeeeeeeeeeeeeeeeeefLLLLL",
      "LLeeeeeeeeeeeeeeeeeeeeeffLLLLL", "LLfffffffffffffffffffffffLLLLL",
  };
  std::uniform_real_distribution<float> within(1.0f, 1.9f);
  std::vector<float> values;
  for (const char* row : kMap) {
    for (const char* at = row; *at != '\0'; ++at) {
      const float scale = *at == 'd' ? 0.04f : *at == 'e' ? 0.15f : 0.55f;
      values.push_back(*at == 'L' ? -1e-30f : scale * within(random));
    }
  }
  return values;
}

// The small level, and a large smooth one with land, whose sign and exponent
// plane is large enough to take the large chunks' way.
std::vector<std::vector<float>> sampleChunks() {
  std::mt19937 random(11);
  std::vector<std::vector<float>> chunks = {errorLevel(random)};
  constexpr int kSide = 260;
  std::vector<float> large(kSide * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool land = (x + 2 * y) % 97 < 20 || x > kSide - 26;
      large[y * kSide + x] = land ? -1e-30f : 0.1f + 0.002f * x + 0.3f * std::sin(0.05f * y);
    }
  }
  chunks.push_back(large);
  return chunks;
}

// Compresses every chunk, three times over, each time with a fresh
// compressor; the bytes, one after the other (empty when one could not be
// made).
std::vector<unsigned char> compressAll(const std::vector<std::vector<float>>& chunks) {
  std::vector<unsigned char> all;
  for (int round = 0; round < 3; ++round) {
    karnet::ChunkCompressor compressor;
    for (const auto& chunk : chunks) {
      if (!compressor.compress(chunk.data(), chunk.size(), 4)) return {};
      all.insert(all.end(), compressor.data(), compressor.data() + compressor.size());
    }
  }
  return all;
}

}  // namespace

int main() {
  const std::vector<std::vector<float>> chunks = sampleChunks();
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::vector<std::vector<unsigned char>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      made[t] = compressAll(chunks);
    });
  }
  for (std::thread& t : threads) t.join();
  const std::vector<unsigned char> alone = compressAll(chunks);
  if (alone.empty()) return 2;
  // Each round's bytes are those of the first.
  const std::size_t round = alone.size() / 3;
  if (!std::equal(alone.begin(), alone.begin() + round, alone.begin() + round) ||
      !std::equal(alone.begin(), alone.begin() + round, alone.begin() + 2 * round)) {
    return 1;
  }
  for (const auto& m : made) {
    if (m != alone) return 1;
  }
  return 0;
}

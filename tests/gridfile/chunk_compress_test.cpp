// The compressed form of a result chunk: a zlib stream of the shuffled bytes
// that any inflater turns back into exactly those bytes, and never much larger
// than deflating every byte plane would make it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gridfile/chunk_writer.h"

namespace karnet {
namespace {

std::vector<unsigned char> shuffle(const std::vector<float>& values) {
  std::vector<unsigned char> bytes(values.size() * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(values.data());
  for (std::size_t b = 0; b < 4; ++b)
    for (std::size_t i = 0; i < values.size(); ++i) bytes[b * values.size() + i] = in[i * 4 + b];
  return bytes;
}

// Size of the plain zlib stream of all the shuffled bytes, deflated by zlib
// at its fastest level.
std::size_t plainSize(const std::vector<unsigned char>& bytes) {
  uLongf size = compressBound(bytes.size());
  std::vector<unsigned char> out(size);
  EXPECT_EQ(compress2(out.data(), &size, bytes.data(), bytes.size(), 1), Z_OK);
  return size;
}

TEST(ChunkCompression, InflatesToTheShuffledBytesAndIsNeverMuchLarger) {
  constexpr std::size_t kSide = 700;  // planes of 490 000 bytes
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(10.0f, 20.0f);
  std::vector<float> columnValues(kSide);
  for (float& v : columnValues) v = noise(random);
  const std::vector<std::pair<std::string, std::function<float(std::size_t, std::size_t)>>>
      fields = {
          // Smooth in the exponent, noise in the low mantissa bytes.
          {"noise", [&](std::size_t, std::size_t) { return noise(random); }},
          // Every row the same: the low planes look like noise byte by byte
          // but repeat at the row length.
          {"rows repeat", [&](std::size_t, std::size_t x) { return columnValues[x]; }},
          // Land (the fill value) over most of the level, water in a corner.
          {"mostly land",
           [&](std::size_t y, std::size_t x) { return x < 200 && y < 300 ? noise(random) : -1e-30f; }},
          {"constant", [](std::size_t, std::size_t) { return 4.25f; }},
          // Random bits in every byte, the sign and exponent too: no plane
          // shrinks, the deflated one falls back to stored blocks.
          {"random bits",
           [&](std::size_t, std::size_t) {
             return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
           }},
      };
  // One compressor for every chunk, as a writing thread keeps it: large and
  // small chunks in turn; and one that deflates in pieces of 100 000 bytes,
  // as chunks beyond a gigabyte are.
  ChunkCompressor whole;
  ChunkCompressor inPieces(100000);
  for (ChunkCompressor* compressor : {&whole, &inPieces}) {
    for (const auto& [name, value] : fields) {
      for (const std::size_t side : {kSide, std::size_t{40}}) {
        SCOPED_TRACE(::testing::Message() << name << ", side " << side
                                          << (compressor == &inPieces ? ", in pieces" : ""));
        std::vector<float> values(side * side);
        for (std::size_t y = 0; y < side; ++y)
          for (std::size_t x = 0; x < side; ++x) values[y * side + x] = value(y, x);
        ASSERT_TRUE(compressor->compress(values.data(), values.size(), 4));
        const std::vector<unsigned char> stream(compressor->data(),
                                                compressor->data() + compressor->size());

        const std::vector<unsigned char> expected = shuffle(values);
        std::vector<unsigned char> back(expected.size());
        uLongf got = back.size();
        ASSERT_EQ(uncompress(back.data(), &got, stream.data(), stream.size()), Z_OK);
        ASSERT_EQ(got, expected.size());
        EXPECT_TRUE(back == expected);
        // Planes are stored when deflate would shrink them by less than 5 %.
        // (Pieces this small start without the history of the one before.)
        if (compressor == &whole) {
          EXPECT_LE(stream.size(), plainSize(expected) + plainSize(expected) / 20 + 64);
        }
      }
    }
  }
}

// A chunk's bytes depend on the chunk alone, not on what its compressor made
// before: the threads of a file take chunks in any order.
TEST(ChunkCompression, SameBytesWhateverTheCompressorMadeBefore) {
  std::mt19937 random(8);
  std::uniform_real_distribution<float> noise(-2.0f, 30.0f);
  std::vector<std::vector<float>> chunks;
  for (const std::size_t side : {300, 700, 40, 700}) {
    std::vector<float> values(side * side);
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = i % 7 == 0 ? -1e-30f : noise(random) * (i % side < side / 2 ? 1.0f : 1e-3f);
    }
    chunks.push_back(values);
  }
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    SCOPED_TRACE(c);
    ChunkCompressor fresh;
    ASSERT_TRUE(fresh.compress(chunks[c].data(), chunks[c].size(), 4));
    const std::vector<unsigned char> expected(fresh.data(), fresh.data() + fresh.size());
    ChunkCompressor used;
    for (std::size_t before = 0; before < chunks.size(); ++before) {
      ASSERT_TRUE(used.compress(chunks[(c + before + 1) % chunks.size()].data(),
                                chunks[(c + before + 1) % chunks.size()].size(), 4));
    }
    ASSERT_TRUE(used.compress(chunks[c].data(), chunks[c].size(), 4));
    EXPECT_TRUE(std::vector<unsigned char>(used.data(), used.data() + used.size()) == expected);
  }
}

// A file image's memory keeps its bytes as it grows from one page to many
// (and moves), refuses sizes it cannot map without losing them, and passes
// them on whole.
TEST(MappedBytes, KeepsItsBytesAsItGrowsAndMoves) {
  MappedBytes bytes;
  ASSERT_TRUE(bytes.resize(10));
  for (int i = 0; i < 10; ++i) bytes.data()[i] = static_cast<unsigned char>(i + 1);
  std::vector<std::size_t> marked;
  for (const std::size_t larger : {std::size_t{5000}, std::size_t{3} << 20, std::size_t{40} << 20}) {
    const std::size_t before = bytes.size();
    ASSERT_TRUE(bytes.resize(larger));
    for (std::size_t i = before; i < larger; i += 40961) {
      bytes.data()[i] = static_cast<unsigned char>(i % 251);
      marked.push_back(i);
    }
  }
  EXPECT_FALSE(bytes.resize(SIZE_MAX));
  EXPECT_EQ(bytes.size(), std::size_t{40} << 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes.data()[i], i + 1);
  for (const std::size_t i : marked) ASSERT_EQ(bytes.data()[i], i % 251) << i;

  ASSERT_TRUE(bytes.resize(20));  // smaller: the first bytes stay
  MappedBytes moved(std::move(bytes));
  EXPECT_EQ(bytes.data(), nullptr);
  EXPECT_EQ(bytes.size(), 0u);
  ASSERT_EQ(moved.size(), 20u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(moved.data()[i], i + 1);
}

}  // namespace
}  // namespace karnet

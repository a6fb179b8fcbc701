#ifndef KARNET_GRIDFILE_CHUNK_WRITER_H_
#define KARNET_GRIDFILE_CHUNK_WRITER_H_
// Storing the values of a new file's items chunk by chunk, compressed on
// several threads.
//
// A file is laid out by NetCDF in memory (dimensions, variables with their
// chunking, shuffle and deflate settings, attributes, coordinates); its item
// values then go straight into the chunks of that image through HDF5, each
// chunk shuffled and deflated here as the variable's filters would do it, so
// that the chunks of a batch of levels are compressed at once on as many
// threads as the writer is given. Every reader of NetCDF-4 reads the result
// as if NetCDF had written the values: the bytes of a chunk are what its
// filters undo.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace karnet {

// Deflate level of item variables as the file records it (and as NetCDF uses
// it for values it compresses itself): the fastest. Behind the byte shuffle,
// analysed fields (noisy low mantissa bytes) shrink about as much at level 1
// as at level 4, at two thirds of the compression time.
inline constexpr int kGrdDeflateLevel = 1;

// Bytes in a mapping of their own, for a file image that may grow large: it
// grows in place or moves without being copied, and its pages go back to the
// system when it is released, whatever the heap holds around it.
class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  ~MappedBytes() { reset(); }

  // Makes the bytes `size` long, keeping those held; false (and nothing
  // changed) when there is no memory for it.
  bool resize(std::size_t size);
  void reset();
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t capacity_ = 0;  // whole pages mapped
  std::size_t size_ = 0;
};

class ChunkWriter {
 public:
  // Opens the memory image of a NetCDF-4 file (size bytes, copied) for
  // writing; items names the item variables, item 1 first; timeName the
  // variable of the unlimited time dimension, empty when there is none.
  // Null when the image cannot be opened or an item variable is not laid out
  // as expected (32-bit little-endian floats in chunks one level thick, the
  // filters shuffle then deflate).
  static std::unique_ptr<ChunkWriter> open(const void* image, std::size_t size,
                                           const std::vector<std::string>& items,
                                           const std::string& timeName, float fillValue);
  ~ChunkWriter();
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // Threads that compress the chunks of one call to writeLevels (at least 1).
  void setThreads(int threads);

  // Stores levelCount consecutive z levels from firstLevel of time step `step`
  // of item `item` (from 0): data holds levelCount * ny * nx floats, x fastest.
  // An item without z takes firstLevel 0 and levelCount 1. The time step's
  // extent is made when it is first written to. false on any failure.
  bool writeLevels(std::size_t item, std::size_t step, std::int64_t firstLevel,
                   std::int64_t levelCount, const float* data);
  // Rows of the chunks of the 2-D variable `name` of doubles (laid out in
  // chunks through the filters shuffle then deflate); 0 when there is no such
  // variable.
  std::int64_t chunkRows(const std::string& name);
  // Stores rows firstRow .. firstRow+rowCount-1 of that variable: data holds
  // rowCount rows of nx doubles. The rows are whole chunks of rows (firstRow a
  // multiple of chunkRows, and rowCount too unless the rows end the
  // variable). false on any failure.
  bool writeDoubleRows(const std::string& name, std::int64_t firstRow, std::int64_t rowCount,
                       const double* data);
  // Stores the time value of step `step`.
  bool writeTime(std::size_t step, double time);
  // Closes the file and hands over its bytes. The image is not copied for
  // it, so that a large result is never in memory twice. false when the file
  // cannot be closed; the writer takes no more values either way.
  bool release(MappedBytes* bytes);

 private:
  struct Impl;
  explicit ChunkWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Makes chunks as the shuffle and deflate filters store them: the bytes of
// count values of elementSize bytes shuffled (all first bytes, then all
// second bytes, ...) and deflated into a zlib stream. Leading byte planes
// that deflate would not shrink (judged from samples) go into the stream as
// stored blocks, which every inflater reads like any other. Its memory grows
// to the largest chunk it has made and is kept for the next, so that one
// compressor per thread serves a whole file.
class ChunkCompressor {
 public:
  // Deflate takes the planes in pieces of at most deflatePiece bytes (its
  // counts are 32-bit): a chunk of any size can be made.
  static constexpr std::size_t kDeflatePiece = std::size_t{1} << 30;
  explicit ChunkCompressor(std::size_t deflatePiece = kDeflatePiece)
      : piece_(deflatePiece > 0 ? deflatePiece : kDeflatePiece) {}

  // false when the chunk could not be made; data() then holds nothing.
  bool compress(const void* values, std::size_t count, std::size_t elementSize);
  const unsigned char* data() const { return out_.bytes.get(); }
  std::size_t size() const { return size_; }

 private:
  // Bytes left uninitialised: each use writes what it reads.
  struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t capacity = 0;
    unsigned char* reserve(std::size_t size);
  };
  bool incompressible(const unsigned char* plane, std::size_t size);

  Buffer shuffled_, out_, work_, sample_, sampleOut_;
  std::size_t piece_;
  std::size_t size_ = 0;
};

}  // namespace karnet

#endif  // KARNET_GRIDFILE_CHUNK_WRITER_H_

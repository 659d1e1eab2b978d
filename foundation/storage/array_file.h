// Array data files: numeric arrays of 4-byte elements under short names,
// kept in one stream (ifs_stream.h) and found through a small B-tree of
// packed names. Positions count 4-byte little-endian words from the start of
// the stream.
//
// File header, words 0-5:
//   WORD  MEANING
//   0     format number, 2
//   1     root of the other name tree (not read here)
//   2-4   not read here
//   5     word position of the root node of the array-header tree (0 = empty)
//
// Name-tree node, 42 words:
//   WORD    MEANING
//   0       key count n (at most 20)
//   1       leaf flag: non-zero marks a leaf (the next leaf, or -1 for the last)
//   2-21    keys 1..20, packed names ascending as signed 32-bit values
//   22-41   value of each key: in a leaf the word position of the array
//           header, in an inner node the word position of the child node
//
// Array header, at its word position:
//   WORD       MEANING
//   0          header length L in words (at most 100 are kept)
//   1          element count
//   2          not read here
//   3          word position of the first element
//   4          number of dimensions d
//   5..4+d     dimension sizes, first dimension first
//
// Elements: element count words from the first-element position, the first
// subscript varying fastest: (i1, ..., id) lies (i1 - 1) + (i2 - 1) * size1 +
// ... words from the first element.
//
// Names: up to 6 characters in radix 37 (letters of either case 1-26, digits
// 27-36; packing stops at the first other character), then multiplied by 37
// until at least 37^5, so shorter names are padded on the right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct IfsStream;

// Result codes of the array operations.
inline constexpr int kArrayNotFound = 20;    // name absent (or packs to nothing)
inline constexpr int kArrayBadFormat = 21;   // file header word 0 is not 2
inline constexpr int kArrayDamaged = 7;      // a node or header that cannot be sound
inline constexpr int kArrayBefore = 512;     // a transfer starts before the first element
inline constexpr int kArrayBeyond = 513;     // a transfer runs past the last element
inline constexpr int kArrayBadBuffer = 514;  // counts, extents or map do not fit the buffer
inline constexpr int kArrayIo = 515;         // the stream could not be read or written

inline constexpr int kArrayMaxHeader = 100;  // header words kept
inline constexpr int kArrayNodeWords = 42;
inline constexpr int kArrayNodeKeys = 20;
inline constexpr std::uint32_t kPackedNameFloor = 69343957;  // 37^5

struct IfsArray {
    IfsStream* stream = nullptr;
    std::uint32_t header_pos = 0;      // word position of the header
    std::vector<std::int32_t> header;  // kArrayMaxHeader words, unused ones -2

    std::uint32_t Count() const { return static_cast<std::uint32_t>(header[1]); }
    std::uint32_t First() const { return static_cast<std::uint32_t>(header[3]); }
    int Dims() const { return header[4]; }
    std::uint32_t Size(int d) const { return static_cast<std::uint32_t>(header[5 + d]); }
};

// The packed form of a name (0 when its first character packs to nothing).
std::uint32_t ArrayPackName(std::string_view name);

// The text a packed name stands for: up to 6 letters (lower case) and
// digits, the padding left out. Empty for 0.
std::string ArrayUnpackName(std::uint32_t packed);

// Every array name of the file, in the order of the name tree's leaves (by
// packed name), packed. 0, or kArrayBadFormat (not format 2), kArrayDamaged
// (a node that cannot be sound, a chain that loops) or kArrayIo.
[[nodiscard]] int IfsArrayList(IfsStream* stream, std::vector<std::uint32_t>* packed_names);

// Looks the name up and reads its header. Gives the handle with *error 0, or
// nullptr with *error 20 (absent), 21 (not format 2), 7 (damaged tree or
// header) or 515 (the stream could not be read).
[[nodiscard]] IfsArray* IfsArrayOpen(IfsStream* stream, std::string_view name, int* error);

// Frees the handle; the stream is left alone.
void IfsArrayFree(IfsArray* array);

struct IfsArrayDeleter {
    void operator()(IfsArray* a) const { IfsArrayFree(a); }
};
using IfsArrayPtr = std::unique_ptr<IfsArray, IfsArrayDeleter>;

// Whole-array, row and plane transfers between the array and `buffer`
// (buffer_words words): read != 0 reads into the buffer, 0 writes from it.
// Give 0, or 512/513 for a subscript out of the array's extents, 514 when
// the buffer is too small, 515 when the stream fails.
[[nodiscard]] int IfsArrayAll(IfsArray* array, int read, std::uint32_t* buffer,
                              std::size_t buffer_words);
// Row i (1-based) along the last dimension: count / last size words.
[[nodiscard]] int IfsArrayRow(IfsArray* array, int read, std::uint32_t* buffer,
                              std::size_t buffer_words, std::int64_t i);
// For 3 or more dimensions the block with the last-but-one subscript i and
// the last subscript j; arrays of fewer dimensions transfer nothing (0).
[[nodiscard]] int IfsArrayPlane(IfsArray* array, int read, std::uint32_t* buffer,
                                std::size_t buffer_words, std::int64_t i, std::int64_t j);

// General slice between the array and a buffer of buffer_dims dimensions
// with the given extents (buffer_words words in all).
//   start[0..d-1]   start subscript per array dimension (start[0] <= 0: the
//                   first element)
//   counts[k]       elements along buffer dimension k (1..extents[k])
//   map[0..d-1]     map[0] >= 0: array dimension i loops over buffer dimension
//                   map[i] (1-based; 0 = held at its start); map[0] < 0:
//                   buffer dimension k is array dimension k
// Gives 0, 512 (a run starts before the first element), 513 (a run ends past
// the last), 514 (bad counts, extents, map or a buffer too small) or 515.
[[nodiscard]] int IfsArraySlice(int read, IfsArray* array, std::uint32_t* buffer,
                                std::size_t buffer_words, const std::int64_t* start,
                                const std::int64_t* extents, const std::int64_t* counts,
                                const int* map, int buffer_dims);

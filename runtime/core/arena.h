// The runtime arena: the one block of memory whose addresses language code may
// hold. Value areas, symbol tables, code buffers, the language image, the
// workspace and the texts handed to language code are blocks of it, and every
// address that language code, an operand, a SymbolRecord, a CodeBuffer or a
// stored record holds is a 32-bit byte offset into it, never a machine pointer.
//
//   OFFSET        CONTENT
//   0 .. 7        guard: never allocated, so offset 0 keeps meaning "none"
//   8 ..          blocks, each 8-byte aligned and zeroed when handed out
//
// Every access through an offset is checked: the offset must be non-zero and
// the whole access (offset .. offset + length) must lie inside one live block.
// A bad offset gives a null pointer or false, never a read or write outside.
// The block bookkeeping lives outside the arena, so language code that
// scribbles over its own memory cannot damage it.
//
// Words in the arena are little-endian 32-bit values, read and written through
// host/base/byte_order.h. Not thread-safe: the runtime runs on one thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

class Arena {
  public:
    static constexpr std::uint32_t kGuardBytes = 8;
    static constexpr std::uint32_t kMaxCapacity = 0xFFFFFFF8u;

    // An arena of `capacity` bytes (rounded down to a multiple of 8, at most
    // kMaxCapacity). A capacity the machine cannot give leaves an arena of 0
    // bytes, from which every allocation fails.
    explicit Arena(std::uint32_t capacity);
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // A zeroed block of at least `bytes` bytes (rounded up to 8); its offset,
    // or 0 when bytes is 0 or no free run is long enough.
    std::uint32_t Allocate(std::uint32_t bytes);

    // Gives a block back. false (nothing freed) when `offset` is not the start
    // of a live block.
    bool Free(std::uint32_t offset);

    // Size of the live block that starts at `offset`, 0 when none does.
    std::uint32_t BlockSize(std::uint32_t offset) const;

    // True when offset != 0 and offset .. offset + length lies inside one live
    // block (length 0 still needs a live byte at offset).
    bool Contains(std::uint32_t offset, std::uint32_t length) const;

    // The bytes at offset, or nullptr when !Contains(offset, length). Valid
    // until the block is freed.
    std::uint8_t* At(std::uint32_t offset, std::uint32_t length);
    const std::uint8_t* At(std::uint32_t offset, std::uint32_t length) const;

    // Checked 32-bit reads and writes.
    bool Get32(std::uint32_t offset, std::uint32_t* out) const;
    bool Put32(std::uint32_t offset, std::uint32_t value);

    std::uint32_t capacity() const { return capacity_; }
    // Bytes in live blocks.
    std::uint32_t used() const { return used_; }

  private:
    struct FreeMemory {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    std::unique_ptr<std::uint8_t, FreeMemory> bytes_;
    std::uint32_t capacity_ = 0;
    std::uint32_t used_ = 0;
    std::uint32_t touched_ = 0;                    // end of the highest block ever handed out
    std::map<std::uint32_t, std::uint32_t> live_;  // offset -> size
    std::map<std::uint32_t, std::uint32_t> free_;  // offset -> size, coalesced
};

// A run of 32-bit words inside the arena, addressed by word index: the value
// area, the symbol table and the code buffer are each one. Word i lies at
// arena offset base + 4 i; indices from 0 to capacity - 1 are valid memory,
// `used` is the area's top (its words in use, the rest free).
struct WordArea {
    std::uint32_t base = 0;      // arena offset of word 0 (0: no area)
    std::uint32_t capacity = 0;  // words
    std::uint32_t used = 0;      // words in use

    // Arena offset of word `index` when the `count` words from it lie inside
    // the area, else 0.
    std::uint32_t Offset(std::uint64_t index, std::uint64_t count = 1) const {
        if (base == 0 || index + count > capacity || count == 0) return 0;
        return base + static_cast<std::uint32_t>(index * 4);
    }
};

// Allocates an area of `words` words (zeroed, used 0). false when the arena
// has no room; the area is then left empty.
bool MakeWordArea(Arena& arena, std::uint32_t words, WordArea* area);

// A block-file unit made of a fuzz input: a memory store whose one stream
// holds the input's bytes (at most 1 MiB), attached as a unit of a runtime
// made current for the input's run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/file_units.h"

// Lays out `words` at the top of `area`; the index of the first.
inline std::uint32_t FuzzPut(WordArea& area, std::initializer_list<std::int32_t> words) {
    const std::uint32_t at = area.used;
    for (std::int32_t w : words)
        AreaPut(area, area.used++, w);
    return at;
}

class FuzzUnit {
  public:
    static constexpr std::size_t kMaxInput = 1 << 20;

    FuzzUnit(int unit, const std::uint8_t* data, std::size_t size, std::uint32_t arena_bytes)
        : rt_(arena_bytes) {
        static IfsConfig* config = IfsConfigCreate(16, 4096);
        RtSetCurrent(&rt_);
        if (size > kMaxInput) return;
        store_ = IfsCreate(nullptr, config, kIfsInnermost);
        IfsStream* st = store_ ? IfsStreamCreate(store_) : nullptr;
        if (!st) return;
        const int n = static_cast<int>(size);
        if ((n > 0 && IfsStreamWrite(st, data, n) != n) || UnitAttachStream(unit, st) != 0) {
            IfsStreamClose(st);
            return;
        }
        ok_ = true;
    }
    ~FuzzUnit() {
        UnitCloseAll();
        if (store_) IfsClose(store_, nullptr);
        RtSetCurrent(nullptr);
    }
    FuzzUnit(const FuzzUnit&) = delete;
    FuzzUnit& operator=(const FuzzUnit&) = delete;

    bool ok() const { return ok_; }
    Runtime& rt() { return rt_; }

  private:
    Runtime rt_;
    IfsStore* store_ = nullptr;
    bool ok_ = false;
};

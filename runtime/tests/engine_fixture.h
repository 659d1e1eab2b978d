// Support for engine tests: a fixture with a current runtime, result words
// and buffer blocks in its arena, and a run of one operation that expects
// every operand consumed and no error; a clock that stands still; and the
// host tests' peer program as a second process.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/files/command_line.h"
#include "host/ipc/spawn.h"
#include "host/kernel/clock.h"
#include "runtime/engines/engine_table.h"
#include "runtime/tests/assembler.h"

namespace rtasm {

class EngineFixture {
  public:
    explicit EngineFixture(EngineProc engine) : engine_(engine) {}

    // Word i of the value area's result words, set to -99.
    std::uint32_t Cell(int i) {
        const std::uint32_t at = rt_->values.Offset(40 + static_cast<std::uint32_t>(i));
        rt_->arena.Put32(at, static_cast<std::uint32_t>(-99));
        return at;
    }
    std::int32_t Value(std::uint32_t at) {
        std::uint32_t v = 0;
        rt_->arena.Get32(at, &v);
        return static_cast<std::int32_t>(v);
    }
    // A block of `bytes` bytes of its own, filled with '#'.
    std::uint32_t Buffer(std::uint32_t bytes) {
        const std::uint32_t at = rt_->arena.Allocate(bytes);
        std::memset(rt_->arena.At(at, bytes), '#', bytes);
        return at;
    }
    // The NUL-ended text at a block's start (cut at the block's end).
    std::string TextAt(std::uint32_t at) {
        const std::uint32_t size = rt_->arena.BlockSize(at);
        const char* p = reinterpret_cast<const char*>(rt_->arena.At(at, size));
        return std::string(p, strnlen(p, size));
    }
    std::string BytesAt(std::uint32_t at, std::uint32_t n) {
        return std::string(reinterpret_cast<const char*>(rt_->arena.At(at, n)), n);
    }
    // Runs `op` on the stack at sp: every operand consumed, no error.
    void Op(int op, std::uint32_t sp) {
        EXPECT_EQ(engine_(static_cast<std::uint32_t>(op), sp), rt_->stack_end) << "op " << op;
        EXPECT_EQ(rt_->error, 0) << "op " << op;
    }
    // Runs `op` with the operands (reading order) and a result word of its
    // own behind them: every operand consumed, no error; the word it got.
    std::int32_t Call(int op, std::vector<Operand> operands) {
        const std::uint32_t out = Cell(0);
        operands.push_back(Word(W(out)));
        Op(op, Operands(operands));
        return Value(out);
    }
    // Runs `op` and gives the error it set (cleared again).
    int ErrorOf(int op, std::uint32_t sp) {
        rt_->error = 0;
        engine_(static_cast<std::uint32_t>(op), sp);
        const int error = rt_->error;
        rt_->error = 0;
        return error;
    }
    static std::int32_t W(std::uint32_t at) { return static_cast<std::int32_t>(at); }

    TestRuntime rt_;

  private:
    EngineProc engine_;
};

// A clock that shows the time a test sets.
class FixedClock : public host::HostClock {
  public:
    std::int64_t unix_ms = 0;
    DWORD TickCount() override { return 0; }
    std::int64_t UnixTimeMs() override { return unix_ms; }
};

// The host tests' peer program (host/tests/host_peer.cpp), built beside the
// host's tests.
inline std::string PeerProgram() {
    const std::string self = ProgramPath();
    return self.substr(0, self.rfind('/') + 1) + "../host/host_peer";
}

// Starts the peer with `args`; its pid.
inline pid_t StartPeerProgram(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"host_peer"};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnProgram(PeerProgram(), argv, "", "");
}

}  // namespace rtasm

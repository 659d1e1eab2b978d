#include "runtime/segments/command_file.h"

#include "runtime/segments/segment_store.h"

#include <cstdio>

#include "runtime/core/runtime_state.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"

namespace {

constexpr std::int32_t kKeepOutputLine = -2;
constexpr int kLoopModeCommand = 10;
constexpr std::int32_t kFromCommandFile = 1;

// The file name of the text operand at `at` in the line buffer; gives the
// code index after the operand, its closing zero word included
// (runtime/vm/job_codes.h), as the compiler writes it.
std::uint32_t FileName(std::uint32_t at) {
    Runtime& rt = Rt();
    rt.line[0] = '\0';
    rt.line_length = 0;
    const bool text_operand = CodeWord(at) >= 0;
    const std::uint32_t next = OpndAppendText(at);
    return text_operand ? next + 1 : next;
}

struct CommandFileCloser {
    std::FILE* f;
    ~CommandFileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

void RunCommandFile() {
    Runtime& rt = Rt();
    std::uint32_t at = rt.operand_pointer;
    const bool keep = CodeWord(at++) != 0;
    at = FileName(at);
    if (rt.error != 0) return;
    CommandFileCloser input{std::fopen(CompilerCalls.LangResolveFileName(rt.line), "r")};
    if (!input.f) return RtSetError(kErrCommandInput);

    const std::int32_t out_word = CodeWord(at);
    CommandFileCloser output{nullptr};
    const OutTarget old_target = rt.out.target;
    std::FILE* const old_stream = rt.out.stream;
    if (out_word > 0) {
        at = FileName(at);
        if (rt.error != 0) return;
        output.f = std::fopen(CompilerCalls.LangResolveFileName(rt.line), "w+");
        if (!output.f) return RtSetError(kErrCommandOutput);
        OutSetTarget(OutTarget::kStream, output.f);
    } else {
        ++at;
        if (out_word == 0) {
            OutSetTarget(OutTarget::kNone, nullptr);
        } else {
            if (out_word != kKeepOutputLine) OutEndLine(true);
            OutSetTarget(OutTarget::kStdout, nullptr);
        }
    }
    rt.operand_pointer = at;
    if (!keep) {
        while (CompilerCalls.CpPopFrame()) {
        }
        CompilerCalls.CpResetProgram();
    }
    const std::int32_t old_source = SegLive().input_source;
    SegLive().input_source = kFromCommandFile;
    CompilerCalls.CpRunCommandInput(input.f);
    SegLive().input_source = old_source;
    Runtime& after = Rt();
    OutSetTarget(old_target, old_stream);
    after.operand_pointer = at;
    if (!keep) {
        // The statement's code went with the program it belonged to, and
        // the file's lines may have been compiled over it: the run ends at
        // a block's end behind the new program instead of going on there.
        if (AreaPut(after.code, after.emit_index, kEndOfBlock)) {
            after.operand_pointer = after.emit_index;
            after.statement_pointer = static_cast<std::int32_t>(after.emit_index) - 1;
        }
    }
    CompilerCalls.CpSetLoopMode(kLoopModeCommand);
}

// The loop over file names.
#include "jobs/ask/file_loop.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "platform/system/system_services.h"
#include "runtime/core/symbol_record.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace fileloop {
namespace {

// Runs a loop over the files that match a pattern. Entering at the header evaluates the pattern,
// stores the sorted names under the loop's code index and makes the loop the current record. The
// END finds its loop through that current record, so an inner loop must be left before the outer
// END is reached. Each step puts one path into the variable and points back at the body, or
// unlinks the loop when the names run out.
constexpr int kChainWord = 1;
constexpr int kExitWord = 2;
constexpr int kBodyWord = 4;
constexpr int kVariableWord = 5;
constexpr int kPatternWord = 6;
// Names a loop keeps at most: a pattern that matches more is cut there.
constexpr std::size_t kMaxNames = 65536;

std::int32_t Word(std::int64_t at) {
    return StmtWord(at);
}

// The path into the loop's text variable.
void StorePath(std::int32_t variable, const std::string& path) {
    Runtime& rt = Rt();
    if (variable < 10 || static_cast<std::uint32_t>(variable) >= rt.symbols.used)
        return RtSetError(kErrBadAddress);
    const auto v = static_cast<std::uint32_t>(variable);
    const std::int32_t type = VarTypeCode(v);
    // A positive type code marks text and is also the number of bytes written below.
    if (type <= 0) return RtSetError(kErrNotText);
    // The blanks pad a short path; a long one is cut, so 12 bytes going into a text of 8 keep the
    // first 8.
    std::memset(rt.accum_area, ' ', sizeof rt.accum_area);
    const std::size_t n =
        std::min({path.size(), static_cast<std::size_t>(type), sizeof rt.accum_area});
    std::memcpy(rt.accum_area, path.data(), n);
    VarWriteValues(VarStorage(v), VarDataAddress(v), 0, type);
}

void Leave(std::int32_t loop) {
    Runtime& rt = Rt();
    Js().ask.file_loops.erase(loop);
    rt.current_record = Word(loop + kChainWord);
    rt.statement_pointer = Word(loop + kExitWord) - 1;
}

// The loop's next name, or the loop left; 1 when the body runs.
int Next(std::int32_t loop) {
    Runtime& rt = Rt();
    auto found = Js().ask.file_loops.find(loop);
    // A loop without stored names counts as one whose names are used up.
    if (found == Js().ask.file_loops.end() || found->second.next >= found->second.names.size()) {
        Leave(loop);
        return 0;
    }
    const std::string path = found->second.names[found->second.next++];
    const std::int32_t variable = Word(loop + kVariableWord);
    if (variable != 0) StorePath(variable, path);
    // A failed store leaves the loop, so that it does not stay the current record.
    if (rt.error != 0) {
        Leave(loop);
        return 0;
    }
    rt.statement_pointer = Word(loop + kBodyWord) - 1;
    return 1;
}

int Enter(std::int32_t loop) {
    Runtime& rt = Rt();
    rt.line_length = 0;
    const char saved = rt.default_text[0];
    // The default prefix would otherwise become part of the pattern; it is put back before the
    // result is tested.
    rt.default_text[0] = 0;
    const bool ok = StmtAppendText(loop + kPatternWord);
    rt.default_text[0] = saved;
    if (!ok) return 0;
    const std::string pattern(rt.line, static_cast<std::size_t>(std::max(rt.line_length, 0)));
    rt.line_length = 0;
    rt.line[0] = 0;
    FileLoopNames names;
    // The whole search is done here: a loop nested in this one searches
    // afresh without touching these names.
    for (const char* p = SysFindFile(pattern.c_str());
         p != nullptr && names.names.size() < kMaxNames; p = SysFindFile(nullptr))
        names.names.emplace_back(p);
    // Sorting makes the order independent of the search; the cut at kMaxNames comes before it.
    std::sort(names.names.begin(), names.names.end());
    Js().ask.file_loops[loop] = std::move(names);
    // The outer record must be saved before the loop replaces it, since Leave restores it from
    // this word.
    AreaPut(rt.code, static_cast<std::uint64_t>(loop) + kChainWord, rt.current_record);
    rt.current_record = loop;
    return Next(loop);
}

}  // namespace
}  // namespace fileloop

int JobStepFileLoop() {
    Runtime& rt = Rt();
    const std::int32_t at = rt.statement_pointer;
    const std::int32_t code = fileloop::Word(at);
    if (rt.error != 0) return 0;
    if (code == kJobEnd) return fileloop::Next(rt.current_record);
    return fileloop::Enter(at);
}

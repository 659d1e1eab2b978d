// RtLoopStep: the loops of the language over a set's members, over a unit's
// records or lines, and the handler blocks that share their statement.
//
// Loop statement (code 29 DO, code 52 SELECT ... IF), words after the code:
//
//   WORD  SET LOOP                 RECORD LOOP (word 3 = 2)  HANDLER (word 3 <= 0)
//   1     the enclosing open block while the loop runs (the current record)
//   2     code index of the statement after the loop
//   3     the set's symbol index   2                         0 or -error caught
//   4     the set's member count   its record cursor         retry point
//   5     position, from 1         -                         error caught
//   6     the saved first member   -                         I/O status caught
//   7..   the body
//
// Word 3 of 1 is a loop over file names, stepped by the statement executors
// (JobStepFileLoop). A code-52 loop keeps its set in word 3 and ends at its
// code-35 statement, whose accumulator says whether the shown member stays.
//
// While a set loop runs, the set's member list shows one member (count 1,
// the member at the position in place of the first), so that every statement
// of the body sees only it; the list is put back when the loop ends.
//
// The statement pointer follows the dispatcher's rule: it is left on the
// last word done, and the dispatcher adds 1 before reading the next code.
#include <cstring>

#include "foundation/support/file_helpers.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/intrinsics/intrinsics.h"

namespace {

constexpr std::int32_t kCodeDo = 29;
constexpr std::int32_t kCodeSelectStep = 35;
constexpr std::int32_t kCodeEnd = 50;
constexpr std::int32_t kCodeSelect = 52;

constexpr int kLink = 1;
constexpr int kAfter = 2;
constexpr int kObject = 3;
constexpr int kCount = 4;
constexpr int kCursor = 4;
constexpr int kRetry = 4;
constexpr int kPosition = 5;
constexpr int kFirst = 6;
constexpr int kBody = 7;

constexpr std::int32_t kFileNameLoop = 1;
constexpr std::int32_t kRecordLoop = 2;

std::int32_t Word(std::int32_t loop, int w) {
    return loop > 0 ? CodeWord(static_cast<std::uint32_t>(loop) + static_cast<std::uint32_t>(w))
                    : (RtSetError(kErrBadAddress), 0);
}
void SetWord(std::int32_t loop, int w, std::int32_t value) {
    AreaPut(Rt().code, static_cast<std::uint64_t>(loop) + static_cast<std::uint64_t>(w), value);
}

void RunBody(std::int32_t loop) {
    Rt().statement_pointer = loop + kBody - 1;
}

void Leave(std::int32_t loop) {
    Runtime& rt = Rt();
    rt.current_record = Word(loop, kLink);
    rt.statement_pointer = Word(loop, kAfter) - 1;
}

std::int32_t SetOf(std::int32_t loop) {
    return Word(loop, kObject);
}

// The member list of a loop's set, checked for `count` + 1 words.
std::uint32_t MemberList(std::int32_t set, std::int32_t count) {
    const std::int32_t list = SetMemberList(static_cast<std::uint32_t>(set));
    if (list <= 0 || count < 0 ||
        Rt().symbols.Offset(static_cast<std::uint32_t>(list),
                            static_cast<std::uint64_t>(count) + 1) == 0) {
        RtSetError(kErrBadAddress);
        return 0;
    }
    return static_cast<std::uint32_t>(list);
}

// The next line of a text unit into the line buffer, the unit's position put
// back; false at the end of the file or of the cursor's recorded length.
bool PeekLine(std::uint32_t cursor) {
    Runtime& rt = Rt();
    const std::int32_t unit = SymWord(cursor, cursorw::kUnit);
    const std::int32_t length = SymWord(cursor, cursorw::kRecordedLength);
    if (UnitKind(unit) != kUnitText) return false;
    std::FILE* f = rt.units[unit].file;
    const long at = std::ftell(f);
    if (at < 0 || (length > 0 && at >= length)) return false;
    char line[kLineBytes + 1];
    if (!FileGetLine(f, line, sizeof line)) return false;
    std::fseek(f, at, SEEK_SET);
    int n = static_cast<int>(strnlen(line, kLineBytes));
    if (n > 0 && line[n - 1] == '\n') --n;
    std::memcpy(rt.line, line, static_cast<std::size_t>(n));
    rt.line[n] = 0;
    rt.line_length = n;
    rt.scan_position = 0;
    return true;
}

// The first (or next) record of a record loop: 1 the body runs, 0 the loop
// is done, -1 error 744 or 745.
int RecordStep(std::int32_t loop, bool first) {
    const std::int32_t c = Word(loop, kCursor);
    if (c <= 0) {
        RtSetError(kErrLoopRead);
        return -1;
    }
    const auto cursor = static_cast<std::uint32_t>(c);
    const std::int32_t kind = SymWord(cursor, cursorw::kKind);
    const std::int32_t unit = SymWord(cursor, cursorw::kUnit);
    if (Rt().error != 0) return -1;
    if (kind == 2) {
        if (first && UnitSeek(unit, 0, 0) < 0) {
            RtSetError(kErrLoopRewind);
            return -1;
        }
        return PeekLine(cursor) ? 1 : 0;
    }
    if (kind != 1 && kind != 3 && kind != 4) {
        RtSetError(kErrLoopRead);
        return -1;
    }
    if (first && kind == 1) {
        SetSymWord(cursor, cursorw::kRecordsRead, 0);
        SetSymWord(cursor, cursorw::kPosition, 0);
        if (UnitSeek(unit, 0, 0) < 0) {
            RtSetError(kErrLoopRead);
            return -1;
        }
    }
    const int r = UnitCursorNext(cursor);
    if (r < 0) RtSetError(kErrLoopRead);
    return r;
}

void Head(std::int32_t loop, std::int32_t code) {
    Runtime& rt = Rt();
    const std::int32_t object = Word(loop, kObject);
    if (rt.error != 0) return;
    if (object < kFileNameLoop) {  // a handler block met in normal flow
        rt.statement_pointer = Word(loop, kAfter) - 1;
        return;
    }
    if (object == kFileNameLoop && code == kCodeDo) {
        ExecutorCalls.JobStepFileLoop();
        return;
    }
    SetWord(loop, kLink, rt.current_record);
    rt.current_record = loop;
    if (object == kRecordLoop && code == kCodeDo) {
        const int r = RecordStep(loop, true);
        if (r > 0)
            RunBody(loop);
        else
            Leave(loop);
        return;
    }
    const std::int32_t list_index = SetMemberList(static_cast<std::uint32_t>(object));
    const std::int32_t count =
        list_index > 0 ? SymWord(static_cast<std::uint32_t>(list_index), 0) : 0;
    const std::uint32_t list = MemberList(object, count);
    if (list == 0 || count < 1) {
        Leave(loop);
        return;
    }
    SetWord(loop, kCount, count);
    SetWord(loop, kPosition, 1);
    SetWord(loop, kFirst, SymWord(list, 1));
    SetSymWord(list, 0, 1);
    RunBody(loop);
}

// Puts the set's member list back: `count` members, the first saved.
void RestoreMembers(std::int32_t loop, std::uint32_t list, std::int32_t count) {
    SetSymWord(list, 0, count);
    if (count > 0) SetSymWord(list, 1, Word(loop, kFirst));
}

void SetEnd(std::int32_t loop, bool remove) {
    const std::int32_t set = SetOf(loop);
    std::int32_t count = Word(loop, kCount);
    const std::int32_t position = Word(loop, kPosition);
    const std::uint32_t list = MemberList(set, count);
    if (list == 0 || position < 1 || position > count) {
        if (Rt().error == 0) RtSetError(kErrBadAddress);
        Leave(loop);
        return;
    }
    if (!remove) {
        if (position < count) {
            SetWord(loop, kPosition, position + 1);
            SetSymWord(list, 1, SymWord(list, position + 1));
            RunBody(loop);
        } else {
            RestoreMembers(loop, list, count);
            Leave(loop);
        }
        return;
    }
    SetWord(loop, kCount, --count);
    if (count == 0) {
        SetInitMembers(static_cast<std::uint32_t>(set));
        RtSetError(kErrNoneSelected);
        Leave(loop);
        return;
    }
    if (position > count) {
        RestoreMembers(loop, list, count);
        Leave(loop);
        return;
    }
    for (std::int32_t i = position; i <= count; ++i)
        SetSymWord(list, i, SymWord(list, i + 1));
    SetSymWord(list, 1, SymWord(list, position));
    if (position == 1) SetWord(loop, kFirst, SymWord(list, 1));
    RunBody(loop);
}

void End(std::int32_t loop, bool remove) {
    Runtime& rt = Rt();
    const std::int32_t code = Word(loop, 0);
    const std::int32_t object = Word(loop, kObject);
    if (rt.error != 0 || (code != kCodeDo && code != kCodeSelect)) return;
    if (object < kFileNameLoop) {  // a handler block closes
        rt.current_record = Word(loop, kLink);
        const std::int32_t retry = Word(loop, kRetry);
        if (retry > 0) rt.statement_pointer = retry;
        return;
    }
    if (object == kFileNameLoop && code == kCodeDo) {
        ExecutorCalls.JobStepFileLoop();
        return;
    }
    if (object == kRecordLoop && code == kCodeDo) {
        if (RecordStep(loop, false) > 0)
            RunBody(loop);
        else
            Leave(loop);
        return;
    }
    SetEnd(loop, remove);
}

}  // namespace

void RtLoopStep() {
    Runtime& rt = Rt();
    const std::int32_t at = rt.statement_pointer;
    const std::int32_t code = at > 0 ? CodeWord(static_cast<std::uint32_t>(at)) : 0;
    if (rt.error != 0) return;
    if (code == kCodeDo || code == kCodeSelect) {
        Head(at, code);
    } else if (code == kCodeEnd || code == kCodeSelectStep) {
        if (rt.current_record > 0)
            End(rt.current_record, code == kCodeSelectStep && AccumReal() == 0.0);
    }
}

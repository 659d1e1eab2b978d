/*
 * Interprets a statement's value list straight from the code buffer: Run takes one item after
 * another through Item, whose result is the index of the next item, or 0 to stop. What a list
 * needs beyond one call (the outer odometer, the open repeats, the resume point) stands in
 * Js().lists, so a read that lacks a line returns to its caller and a later call goes on from
 * there. ItemEnd and PassOver measure items without running them, for skipped lists, empty repeats
 * and lists broken off by an error. The functions at the end fetch operands and a set's current
 * element.
 */
#include "jobs/output/value_list.h"

#include <algorithm>
#include <cstring>

#include "jobs/core/jobs_state.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace vlrun {
namespace {

constexpr int kAliasSteps = 64;  // a longer alias chain is damaged

// An index outside the code buffer sets the error word, so callers test rt.error before they act
// on the word.
std::int32_t Code(std::uint32_t at) {
    return CodeWord(at);
}

// Words of a counted text from its length word's index: the length word and
// the text (at least one word).
std::uint32_t CountedWords(std::int32_t n) {
    // Four bytes to a word, rounded up: n = 4 gives 2 words, n = 5 gives 3, and an empty text
    // still takes 2.
    return 1 + static_cast<std::uint32_t>(n > 0 ? (n - 1) / 4 + 1 : 1);
}

// The index after the item at `at`; 0 (error 529) when it is no item.
std::uint32_t ItemEnd(std::uint32_t at) {
    const std::int32_t w = Code(at);
    if (Rt().error != 0) return 0;
    switch (w) {
        case vlist::kLabel:
            // The word after -9 is either a style, with the variable in a third word, or the
            // variable itself.
            return at + (Code(at + 1) >= 0 && Code(at + 1) < vlist::kLabelStyles ? 3 : 2);
        case vlist::kElement:
        case vlist::kColumn:
            return at + 2;
        case vlist::kRepeat: {
            const std::int32_t n = Code(at + 1);
            if (n < 0 || n > kMaxOdometerDims) break;
            return at + 2 + static_cast<std::uint32_t>(n);
        }
        case vlist::kText: {
            const std::int32_t n = Code(at + 1);
            if (n < 0 || n > kLineBytes) break;
            // With n = 5 the item takes 4 words: the item word, the length and two of text.
            return at + 1 + CountedWords(n);
        }
        case vlist::kNoBreak:
        case vlist::kRepeatEnd:
        case vlist::kPage:
        case vlist::kLineEnd:
            return at + 1;
        default: {
            if (w < vlist::kLabel) break;
            // Any other word from kLabel up begins a value's operand. Its two-word pairs follow,
            // known by a first word of at most kFirstPair, so the first larger word belongs to the
            // next item.
            std::uint32_t next = OpndSkip(at);
            while (Rt().error == 0 && Code(next) <= vlist::kFirstPair)
                next += 2;
            return Rt().error == 0 ? next : 0;
        }
    }
    RtSetError(kErrBadAddress);
    return 0;
}

// Passes over the items from `at` up to the list's 0 word, or with
// `to_repeat_end` up to the -5 that closes the repeat they are in; gives the
// index after it, 0 on an error. A value's words depend on the odometer's
// dimensions, so the repeats passed add theirs meanwhile.
std::uint32_t PassOver(std::uint32_t at, bool to_repeat_end) {
    // Of the odometer only dims is changed here, and each way out puts it back. A repeat over 2
    // sets met inside 1 dimension takes dims from 1 to 3 and its -5 takes it back to 1; with a
    // stale count OpndSkip would measure the values inside wrongly.
    Runtime& rt = Rt();
    Odometer& o = rt.odometer;
    const int dims = o.dims;
    int open[vlist::kMaxRepeatDepth + 1] = {};
    int depth = 0;
    const auto fail = [&](int error) {
        o.dims = dims;
        RtSetError(error);
        return 0u;
    };
    for (;;) {
        const std::int32_t w = Code(at);
        if (rt.error != 0) return o.dims = dims, 0u;
        if (w == vlist::kEnd) {
            if (to_repeat_end || depth > 0) return fail(kErrBadAddress);
            o.dims = dims;
            return at + 1;
        }
        if (w == vlist::kRepeatEnd && depth == 0) {
            if (!to_repeat_end) return fail(kErrBadAddress);
            o.dims = dims;
            return at + 1;
        }
        const std::uint32_t next = ItemEnd(at);
        if (next == 0) return o.dims = dims, 0u;
        if (w == vlist::kRepeat) {
            const std::int32_t n = Code(at + 1);
            // Tested before open[depth++], which has room for no deeper nesting.
            if (depth == vlist::kMaxRepeatDepth) return fail(kErrRepeatsNested);
            if (o.dims + n > kMaxOdometerDims) return fail(kErrTooManySubscripts);
            o.dims += n;
            open[depth++] = n;
        } else if (w == vlist::kRepeatEnd) {
            o.dims -= open[--depth];
        }
        at = next;
    }
}

// A variable's record behind its alias links.
std::uint32_t Unaliased(std::uint32_t v) {
    // A size of 0 marks a record that only links to another. A negative link becomes 0 and ends
    // the walk, and the step limit ends a circular chain; callers therefore test the result for
    // being below 10.
    for (int i = 0; i < kAliasSteps && v >= 10 && VarSize(v) == 0; ++i)
        v = static_cast<std::uint32_t>(std::max(VarAliasNext(v), 0));
    return v;
}

void AppendName(std::int32_t name) {
    char text[kPackedNameTextMax + 1];
    const int n = DecodePackedName(text, static_cast<std::uint32_t>(name));
    OutAppendText(text, n, 0);
}

// The text of a description record {length, bytes}.
void AppendDescription(std::int32_t record) {
    Runtime& rt = Rt();
    if (record < 10) return;
    const auto r = static_cast<std::uint32_t>(record);
    const std::int32_t n = std::clamp(SymWord(r, 0), 0, kLineBytes);
    char text[kLineBytes];
    // The bytes lie low byte first in each word. The inner test on n keeps the last, partly filled
    // word from writing past the text.
    for (std::int32_t i = 0; i < n && rt.error == 0; i += 4) {
        const auto w = static_cast<std::uint32_t>(SymWord(r, 1 + i / 4));
        for (int k = 0; k < 4 && i + k < n; ++k)
            text[i + k] = static_cast<char>(w >> (8 * k) & 0xFF);
    }
    // The text ends at a NUL byte if one comes before n. After a failed read nothing is appended,
    // as the buffer is then only partly filled.
    if (rt.error == 0) OutAppendText(text, static_cast<int>(strnlen(text, n)), 0);
}

// -9: the variable's name and description, by the style.
void Label(std::int32_t style, std::uint32_t v) {
    // Name and description are those of the variable behind the aliases. Style 1 gives "name:
    // description", style 2 the name alone, any other the description alone. If the walk ended on
    // a record that is still a link, its size is 0 and no description is looked up.
    v = Unaliased(v);
    if (v < 10) return;
    if (style == 1 || style == 2) AppendName(SymName(v));
    if (style == 1) OutAppendText(": ", 2, 0);
    if (style != 2) AppendDescription(VarSize(v) != 0 ? SymWord(v, symw::kVarDescription) : 0);
}

// -6 in write modes: the line cut or padded to column c - 1.
void ToColumn(std::int32_t c) {
    Runtime& rt = Rt();
    // For c = 11 the line becomes 10 characters long: one of 4 gets 6 blanks, one of 15 loses its
    // last 5. What is appended next begins in column 11, and c of 1 or less empties the line.
    const int to = std::clamp(c - 1, 0, kLineBytes);
    if (rt.line_length < to)
        std::memset(rt.line + rt.line_length, ' ', static_cast<std::size_t>(to - rt.line_length));
    rt.line_length = to;
    rt.line[to] = 0;
}

// -7 in read mode: the element named at the scan position becomes the
// current one of the repeat over the set.
void ChooseElement(std::uint32_t set) {
    Runtime& rt = Rt();
    const int position = CompilerCalls.CmpSetElementIndex(set, 0);
    if (rt.error != 0) return;
    Odometer& o = rt.odometer;
    for (int d = 0; d < std::clamp(o.dims, 0, kMaxOdometerDims); ++d)
        if (o.dim[d].set == static_cast<std::int32_t>(set)) {
            // `position` counts the set's current members, `element` is the member itself less 1.
            // If word 2 of the member list holds 7, position 2 gives element 6; without a list it
            // gives 1. CurrentSetElement adds the 1 again.
            o.dim[d].current = position;
            const std::int32_t list = SetMemberList(set);
            o.dim[d].element =
                (list > 0 ? SymWord(static_cast<std::uint32_t>(list), position) : position) - 1;
            return;
        }
    // Outside a repeat over the set the name is read and checked only: the
    // set's member list is the set loops' to change.
}

// Lives for one call. Everything that must outlast a wait is in s_, the job's shared list state;
// only mode_ and waiting_ belong to the object.
class ListRun {
  public:
    explicit ListRun(int mode) : mode_(mode), s_(Js().lists) {}
    int Run();

  private:
    bool Reading() const { return mode_ == kListRead || mode_ == kListDecode; }
    // Each mode that neither reads nor skips writes, so an unknown mode number acts as free form.
    bool Writing() const { return !Reading() && mode_ != kListSkip; }
    // Waits for a line, to go on at `at`.
    void Wait(std::uint32_t at, int code);
    // One item; gives the next item's index, 0 when the list ends here.
    std::uint32_t Item(std::uint32_t at);
    std::uint32_t Value(std::uint32_t at);
    std::uint32_t RepeatStart(std::uint32_t at);
    std::uint32_t RepeatStep(std::uint32_t at);
    void Finish(std::uint32_t end);

    int mode_;
    OutputListState& s_;
    bool waiting_ = false;
};

int ListRun::Run() {
    Runtime& rt = Rt();
    std::uint32_t at;
    // Only the read mode resumes. Another mode called while such a code stands begins its own list
    // at the statement pointer.
    const bool resumed = mode_ == kListRead && (rt.suspend_code == kSuspendLineEnd ||
                                                rt.suspend_code == kSuspendValueLine);
    if (resumed) {
        rt.suspend_code = 0;
        // A session whose list never waited has nothing to go on with.
        if (s_.resume_item == 0) return RtSetError(kErrBadAddress), rt.odometer.dims;
        // The resume item is cleared as it is taken, so one wait can be resumed only once. The new
        // line is read from its first column.
        at = s_.resume_item;
        s_.resume_item = 0;
        rt.odometer = s_.resume_odometer;
        s_.has_line = true;
        rt.scan_position = 0;
    } else {
        at = static_cast<std::uint32_t>(rt.statement_pointer) + 1;
        // Saved on a fresh start only: a resumed list must still end by restoring the odometer
        // that stood before its first item.
        s_.outer = rt.odometer;
        s_.depth = 0;
        // A fresh read has no line, so its first value waits with code 19 and is run again on
        // resuming. For the items a, -2, b: a waits and is read, -2 waits with 18, and b is read
        // from the line that comes next.
        s_.has_line = mode_ == kListDecode;
        rt.odometer.dims = 0;
        rt.odometer.first = 1;
        rt.odometer.state = 0;
    }
    const std::uint32_t first = at;
    while (at != 0 && rt.error == 0 && !waiting_)
        at = Item(at);
    // A waiting list is not finished: the repeats stay open and the statement pointer stays where
    // it was.
    if (waiting_) return rt.odometer.dims;
    if (rt.error != 0) {
        // The pointer still goes past the list, when its end can be found.
        const int error = rt.error;
        // PassOver stops at a standing error, so the error is lifted for the search and put back
        // after it, which also overwrites one the search itself may raise. The end 0 leaves the
        // statement pointer alone.
        rt.error = 0;
        rt.odometer.dims = 0;
        const std::uint32_t end = PassOver(first, false);
        rt.error = error;
        Finish(end);
    }
    return rt.odometer.dims;
}

void ListRun::Wait(std::uint32_t at, int code) {
    Runtime& rt = Rt();
    // The whole odometer is kept, because other statements may use it before the line arrives.
    s_.resume_item = at;
    s_.resume_odometer = rt.odometer;
    rt.suspend_code = code;
    waiting_ = true;
}

// The list is over: the odometer put back, the pointer after the 0 word.
void ListRun::Finish(std::uint32_t end) {
    Runtime& rt = Rt();
    rt.odometer = s_.outer;
    s_.depth = 0;
    if (end != 0) rt.statement_pointer = static_cast<std::int32_t>(end);
}

std::uint32_t ListRun::Item(std::uint32_t at) {
    Runtime& rt = Rt();
    const std::int32_t w = Code(at);
    if (rt.error != 0) return 0;
    if (w == vlist::kEnd) {
        // The list ended inside a repeat whose -5 never came.
        if (s_.depth > 0) return RtSetError(kErrBadAddress), 0;
        Finish(at + 1);
        return 0;
    }
    if (mode_ == kListSkip) {
        // Skipping needs no item by item run: the first item already leads past the whole list.
        const std::uint32_t end = PassOver(at, false);
        if (end != 0) Finish(end);
        return 0;
    }
    switch (w) {
        case vlist::kLabel: {
            const std::int32_t x = Code(at + 1);
            const bool styled = x >= 0 && x < vlist::kLabelStyles;
            if (Writing())
                Label(styled ? x : 0, static_cast<std::uint32_t>(styled ? Code(at + 2) : x));
            return ItemEnd(at);
        }
        case vlist::kNoBreak:
            // Only noted here. The next -2 in write mode uses it up instead of emitting the line;
            // if none follows, WRITE finds it after the list and keeps the line.
            s_.no_break = true;
            return at + 1;
        case vlist::kElement: {
            const auto set = static_cast<std::uint32_t>(Code(at + 1));
            if (Writing()) {
                WriteSetElementLabel(set, CurrentSetElement(set), 0, 0);
            } else {
                // The wait names this same item, so it is run again from its start once a line is
                // there.
                if (!s_.has_line) return Wait(at, kSuspendValueLine), 0;
                ChooseElement(set);
            }
            return at + 2;
        }
        case vlist::kColumn: {
            const std::int32_t c = Code(at + 1);
            if (Writing()) {
                ToColumn(c);
            } else {
                if (!s_.has_line) return Wait(at, kSuspendValueLine), 0;
                rt.scan_position = std::clamp(c - 1, 0, kLineBytes);
            }
            return at + 2;
        }
        case vlist::kRepeat:
            return RepeatStart(at);
        case vlist::kRepeatEnd:
            return RepeatStep(at);
        case vlist::kPage:
            if (Writing()) {
                // The heading is built in the same line buffer, so text still waiting there must
                // go out first or it would stand before the page title.
                if (rt.line_length > 0) OutEmitLine();
                OutFlush(false);
                OutFlush(true);
                WritePageHeading();
            }
            return at + 1;
        case vlist::kLineEnd:
            if (mode_ == kListDecode) return at + 1;
            if (mode_ == kListRead) {
                s_.has_line = false;
                // Resumes behind the -2. Naming the -2 itself would make it wait again for each
                // line that comes.
                return Wait(at + 1, kSuspendLineEnd), 0;
            }
            if (mode_ == kListWrite) {
                if (s_.no_break)
                    s_.no_break = false;
                else
                    OutEmitLine();
            }
            return at + 1;
        case vlist::kText: {
            // ItemEnd has also checked that the length lies between 0 and kLineBytes, so the text
            // fits its buffer.
            const std::uint32_t end = ItemEnd(at);
            if (end == 0) return 0;
            if (Writing()) {
                char text[kLineBytes];
                const std::int32_t n = Code(at + 1);
                for (std::int32_t i = 0; i < n; i += 4) {
                    const auto word = static_cast<std::uint32_t>(Code(at + 2 + i / 4));
                    for (int k = 0; k < 4 && i + k < n; ++k)
                        text[i + k] = static_cast<char>(word >> (8 * k) & 0xFF);
                }
                OutAppendText(text, n, 0);
            }
            return end;
        }
        default:
            return Value(at);
    }
}

// A value: its operand, then its pairs.
std::uint32_t ListRun::Value(std::uint32_t at) {
    Runtime& rt = Rt();
    // The end is found before the value is read or written, so the next item does not depend on
    // where the operand code leaves its pointer.
    const std::uint32_t end = ItemEnd(at);
    if (end == 0) return 0;
    // 0 stands for no format pair; of several the last one counts.
    std::int32_t format = 0;
    for (std::uint32_t p = OpndSkip(at); p < end; p += 2)
        if (Code(p) == vlist::kFormatPair) format = Code(p + 1);
    if (Reading()) {
        if (!s_.has_line) return Wait(at, kSuspendValueLine), 0;
        OpndFormatValue(1, at, format);
    } else {
        OpndFormatValue(mode_ == kListWrite ? 0 : -1, at, format);
    }
    return rt.error == 0 ? end : 0;
}

// -4 n sets: the sets join the odometer, the first fastest.
std::uint32_t ListRun::RepeatStart(std::uint32_t at) {
    Runtime& rt = Rt();
    Odometer& o = rt.odometer;
    const std::uint32_t first = ItemEnd(at);
    if (first == 0) return 0;
    if (s_.depth >= vlist::kMaxRepeatDepth) return RtSetError(kErrRepeatsNested), 0;
    const std::int32_t n = Code(at + 1);
    if (o.dims + n > kMaxOdometerDims) return RtSetError(kErrTooManySubscripts), 0;
    // Keeps the enclosing repeat's `first` and dimension count, to be put back when this one
    // closes. `first_item` is where each further round begins.
    s_.repeats[s_.depth++] = OutputListState::Repeat{first, o.first, o.dims};
    for (std::int32_t i = 0; i < n; ++i)
        o.dim[o.dims + i] = OdometerDim{0, 0, 0, Code(at + 2 + static_cast<std::uint32_t>(i)), 0};
    // `first` counts from 1 and marks where the new dimensions begin: with 2 outer dimensions and
    // 1 new one it is 3, so the step turns the new one and leaves the outer elements standing.
    o.first = o.dims + 1;
    o.dims += n;
    o.state = 0;
    if (n > 0) OpndStepSubscripts();
    // A state still 0 after the step means there is no first combination. A repeat of no sets
    // takes no step and runs its items once, as RepeatStep then finds no dimension to advance.
    if (n == 0 || o.state != 0) return first;
    // Nothing to repeat over: past the -5.
    const std::uint32_t end = PassOver(first, true);
    const OutputListState::Repeat r = s_.repeats[--s_.depth];
    o.dims = r.dims;
    o.first = r.first;
    // The outer repeat's elements still stand, so the state may be 0 only when no dimension is
    // left.
    o.state = o.dims;
    return end;
}

// -5: the repeat's next elements, or its end.
std::uint32_t ListRun::RepeatStep(std::uint32_t at) {
    Runtime& rt = Rt();
    Odometer& o = rt.odometer;
    if (s_.depth == 0) return RtSetError(kErrBadAddress), 0;
    // A reference into the stack, so depth goes down only after the last use of r.
    const OutputListState::Repeat& r = s_.repeats[s_.depth - 1];
    if (o.dims > r.dims) {
        // Set anew for each round: the step must begin at this repeat's own dimensions.
        o.first = r.dims + 1;
        OpndStepSubscripts();
        if (o.state != 0) return r.first_item;
    }
    o.dims = r.dims;
    o.first = r.first;
    o.state = o.dims;
    --s_.depth;
    return at + 1;
}

}  // namespace
}  // namespace vlrun

// A new ListRun for each call; a resumed one finds its place through the shared list state.
int JobValueList(int mode) {
    return vlrun::ListRun(mode).Run();
}

// For callers that have no use for the dimension count.
void JobReadValues(int mode) {
    JobValueList(mode);
}

std::int32_t CurrentSetElement(std::uint32_t set) {
    Runtime& rt = Rt();
    const Odometer& o = rt.odometer;
    // The first dimension over the set decides. Its element counts from 0, hence the 1 added.
    for (int d = 0; d < std::clamp(o.dims, 0, kMaxOdometerDims); ++d)
        if (o.dim[d].set == static_cast<std::int32_t>(set)) return o.dim[d].element + 1;
    const std::int32_t list = SetMemberList(set);
    // Outside a repeat the first word of the member list is the current member.
    return list > 0 ? SymWord(static_cast<std::uint32_t>(list), 1) : 0;
}

std::uint32_t FetchOperandAt(std::uint32_t at) {
    Runtime& rt = Rt();
    rt.operand_pointer = at;
    OpndAddress(kOpndFetchReal);
    // Errors 1 to 4 are dropped, even one that stood before the call; 5 and above stay for the
    // caller to test.
    if (rt.error > 0 && rt.error < 5) rt.error = 0;
    return rt.operand_pointer;
}

std::uint32_t FetchTextOperandAt(std::uint32_t at, int length, char* text) {
    Runtime& rt = Rt();
    // The accumulator holds kAccumWords * 4 bytes, so a longer request is cut to that.
    length = std::clamp(length, 0, kAccumWords * 4);
    // Blanked before the fetch, so the caller has a well-formed text even when the operand fails.
    // A value "ab" with length 6 becomes "ab" and four blanks.
    std::memset(text, ' ', static_cast<std::size_t>(length));
    text[length] = 0;
    rt.operand_pointer = at;
    const std::int32_t type = OpndAddress(kOpndFetch);
    if (rt.error != 0) return rt.operand_pointer;
    if (length > 0) OpndConvertAccum(type, length);
    const auto* bytes = reinterpret_cast<const char*>(rt.accum_area);
    for (int i = 0; i < length && bytes[i] != 0; ++i)
        text[i] = bytes[i];
    return rt.operand_pointer;
}

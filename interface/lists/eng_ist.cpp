/*
 * Carries out the list engine's operations: language code passes an operation number and a stack
 * pointer, and gets its answers through addresses it supplied among the operands. EngIst looks up
 * the operand layout, reads words and texts into two arrays, and hands them to IstRun, which picks
 * the list source, tree cursor or session call by number. Nothing runs until the whole operand
 * list has been read. Result addresses are tested before the call whose answer they receive, so no
 * handle is created that could not be handed back. Lists and cursors live in handle tables outside
 * these functions, which keep no state between calls.
 */
#include "interface/lists/eng_ist.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "interface/lists/list_sources.h"
#include "interface/lists/tree_cursor.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_ops.h"
#include "runtime/engines/engine_table.h"
#include "runtime/session/session.h"

namespace {

// Highest number EngIst accepts. A new operation needs this limit, an entry in kEngIstOperations
// and a case in IstRun to agree.
constexpr std::uint32_t kLastIstOperation = 40;
// Texts written into a language buffer: a title, a label, a message.
constexpr std::uint32_t kIstTextBytes = 256;

using eng::Put;
using eng::ResultAddress;

// The operands each operation reads, in reading order (engine_ops.h): s a
// text, any other letter a word.
std::string_view IstLayout(std::uint32_t op) {
    for (const EngineOperation& o : kEngIstOperations)
        if (o.op == static_cast<int>(op)) return o.operands;
    // An operation without a table entry gets an empty layout, so EngIst reads nothing for it and
    // its words stay 0.
    return {};
}

ListSource* IstList(std::int32_t h) {
    return LsrcUse(static_cast<std::uint32_t>(h));
}
// Null for a handle that names no cursor. IstRun then leaves the result word as it was, so the
// error, not the result, tells language code that nothing was done.
TreeCursor* IstCursor(std::int32_t h) {
    return TreeCursorUse(static_cast<std::uint32_t>(h));
}

// The handle in the word at `ref`; 0 with error 529 for a bad address.
bool IstRefHandle(std::int32_t ref, std::uint32_t* handle) {
    // Tested like a result word because ops 3, 8 and 9 store 0 in it afterwards.
    if (!ResultAddress(ref)) return false;
    return Rt().arena.Get32(static_cast<std::uint32_t>(ref), handle);
}

void IstPutText(std::int32_t buffer, const std::string& text, std::uint32_t cap) {
    // With a capacity of 0 there is no room even for the closing NUL, so nothing is written.
    if (cap == 0) return;
    (void)eng::PutBoundedText(static_cast<std::uint32_t>(buffer), text.c_str(), cap);
}

// A message buffer filled by a list function, into language memory.
struct IstMessage {
    char text[kIstTextBytes] = {};
    void PutTo(std::int32_t buffer) const {
        // An empty message leaves the language buffer untouched, so ops 3 and 29 do not wipe its
        // old text when there is nothing to report.
        if (text[0] != '\0') IstPutText(buffer, text, kIstTextBytes);
    }
};

// The flag of Last, Next and Prev chooses between every node (false) and only the visible ones
// (true): op 16 is Next(false), op 17 Next(true).
std::int32_t IstCursorMethod(std::uint32_t op, TreeCursor* c) {
    switch (op) {
        case 11:
            return c->Descend();
        case 12:
            return c->Last(false);
        case 13:
            return c->NextSibling();
        case 14:
            return c->Last(true);
        case 16:
            return c->Next(false);
        case 17:
            return c->Next(true);
        case 18:
            return c->Prev(false);
        case 19:
            return c->Ascend();
        case 20:
            return c->Prev(true);
        case 21:
            return c->PrevSibling();
        // Only op 22 gets here, since IstRun sends no other number without a case of its own.
        default:
            return c->Reset();
    }
}

// Runs an operation whose operands were read: w the words, t the texts, in
// reading order.
void IstRun(std::uint32_t op, const std::int32_t* w, const StringOperand* t) {
    // The last word of an operation with a result is its address.
    switch (op) {
        case 0:
            (void)IstAddSetMember(static_cast<std::uint32_t>(w[1]), w[0]);
            return;
        case 1:
            if (ResultAddress(w[2]))
                Put(w[2], static_cast<std::int32_t>(
                              LsrcCreateSymbolList(w[0], static_cast<std::uint32_t>(w[1]))));
            return;
        case 2:
            if (ResultAddress(w[2]))
                Put(w[2], static_cast<std::int32_t>(
                              LsrcCreateFiltered(static_cast<std::uint32_t>(w[1]), w[0])));
            return;
        case 3: {
            std::uint32_t h = 0;
            // Both addresses are tested before the close, which could not be undone if its result
            // had nowhere to go.
            if (!ResultAddress(w[2]) || !IstRefHandle(w[1], &h)) return;
            IstMessage m;
            Put(w[2], LsrcCloseFileList(h, m.text, kIstTextBytes));
            // The handle word is cleared whatever the close returned, unlike ops 8 and 9, which
            // clear it only on success.
            Put(w[1], 0);
            m.PutTo(w[0]);
            return;
        }
        case 4:
            if (ResultAddress(w[1]))
                Put(w[1],
                    static_cast<std::int32_t>(TreeCursorCreate(static_cast<std::uint32_t>(w[0]))));
            return;
        case 5:
            if (ResultAddress(w[1]))
                Put(w[1], static_cast<std::int32_t>(
                              LsrcCreateArrayGrid(static_cast<std::uint32_t>(w[0]))));
            return;
        case 6:
        case 32:
            if (ResultAddress(w[2])) {
                // Handle 0 means "no list" for op 32 alone and skips the lookup; op 6 looks it up
                // like any other. Whenever no list results, both store 0.
                ListSource* s = w[1] == 0 && op == 32 ? nullptr : IstList(w[1]);
                Put(w[2], s ? s->Count(w[0]) : 0);
            }
            return;
        case 7:
        case 30:
            if (ResultAddress(w[2]))
                if (TreeCursor* c = IstCursor(w[1]))
                    Put(w[2], op == 7 ? c->Remove(t[1].text, t[0].text, w[0])
                                      : c->Add(t[1].text, t[0].text, w[0]));
            return;
        case 8:
        case 9: {
            std::uint32_t h = 0;
            if (!IstRefHandle(w[0], &h)) return;
            // A failed free keeps the handle in the word, so language code does not lose it.
            if ((op == 8 ? LsrcFree(h) : TreeCursorFree(h)) == 0) Put(w[0], 0);
            return;
        }
        case 10: {
            // Tested before evaluating, because the statement may have effects of its own that
            // should not happen when its result text cannot be delivered.
            if (!Rt().arena.Contains(static_cast<std::uint32_t>(w[0]), 1)) {
                RtSetError(kErrBadAddress);
                return;
            }
            IstMessage m;
            (void)SessEvaluate(-1, t[0].text, static_cast<int>(t[0].length), m.text,
                               static_cast<int>(kIstTextBytes));
            // Written even when empty, so that an earlier result does not remain in the buffer.
            IstPutText(w[0], m.text, kIstTextBytes);
            return;
        }
        // Kept apart from the other numbers between 11 and 22 because it takes five words instead
        // of a cursor and a result address.
        case 15:
            if (ResultAddress(w[4]))
                if (TreeCursor* c = IstCursor(w[3]))
                    Put(w[4], c->JumpTo(static_cast<std::uint32_t>(w[0]),
                                        static_cast<std::uint32_t>(w[1]), w[2]));
            return;
        case 23:
            if (ResultAddress(w[3]))
                if (TreeCursor* c = IstCursor(w[2])) {
                    // The test also protects the unsigned cast below: -1 would become a capacity
                    // of 4294967295. With n = 1 only the closing NUL fits.
                    if (w[0] < 1) {
                        Put(w[3], -1);
                        return;
                    }
                    IstPutText(w[1], c->label(), static_cast<std::uint32_t>(w[0]));
                    Put(w[3], 0);
                }
            return;
        case 24: {
            // number out, m, label buffer, kind out, n, name buffer, cursor.
            if (!ResultAddress(w[7]) || !ResultAddress(w[0]) || !ResultAddress(w[3])) return;
            TreeCursor* c = IstCursor(w[6]);
            if (!c) return;
            // Refused before any output, so on -1 the buffers, kind and number keep their old
            // values.
            if (w[4] < 1 || w[1] < 1 || c->name().empty()) {
                Put(w[7], -1);
                return;
            }
            IstPutText(w[5], c->name(), static_cast<std::uint32_t>(w[4]));
            IstPutText(w[2], c->label(), static_cast<std::uint32_t>(w[1]));
            Put(w[3], c->kind());
            Put(w[0], static_cast<std::int32_t>(c->number()));
            Put(w[7], 0);
            return;
        }
        case 25:
            if (ResultAddress(w[2]) && ResultAddress(w[0]))
                if (TreeCursor* c = IstCursor(w[1])) {
                    Put(w[0], static_cast<std::int32_t>(c->number()));
                    // The number is stored in either case; the result is 0 for a node whose kind
                    // is not 0 and -1 for kind 0.
                    Put(w[2], c->kind() != 0 ? 0 : -1);
                }
            return;
        case 26:
            if (ResultAddress(w[2]) && ResultAddress(w[0])) {
                std::int32_t index = 0;
                const int r = LsrcCurrentIndex(static_cast<std::uint32_t>(w[1]), &index);
                // On failure the index word keeps its old value.
                if (r == 0) Put(w[0], index);
                Put(w[2], r);
            }
            return;
        case 27:
            if (ResultAddress(w[1]))
                if (ListSource* s = IstList(w[0])) Put(w[1], s->dim(0).first_shown);
            return;
        case 28:
            // Language code counts dimensions from 1 and the list functions from 0, so d = 1 asks
            // for dimension 0.
            if (ResultAddress(w[2]))
                Put(w[2], static_cast<std::int32_t>(
                              LsrcCreateForDimension(static_cast<std::uint32_t>(w[1]), w[0] - 1)));
            return;
        case 29: {
            // buffer, mode, name, file.
            if (!ResultAddress(w[3])) return;
            IstMessage m;
            Put(w[3], static_cast<std::int32_t>(LsrcOpenFileList(
                          static_cast<std::uint32_t>(w[2]), t[0].text,
                          static_cast<int>(t[0].length), w[1], m.text, kIstTextBytes)));
            m.PutTo(w[0]);
            return;
        }
        case 31:
        case 35:
            if (ResultAddress(w[1])) {
                // Handle 0 is a valid "no list" here and gives 0 without a lookup.
                ListSource* s = w[0] == 0 ? nullptr : IstList(w[0]);
                Put(w[1], !s ? 0 : op == 31 ? s->Load() : s->dims());
            }
            return;
        case 33:
            if (ResultAddress(w[1]))
                if (TreeCursor* c = IstCursor(w[0]))
                    Put(w[1], c->SetLabel(std::string(t[0].text, t[0].length)));
            return;
        case 34:
            if (ResultAddress(w[2]))
                if (TreeCursor* c = IstCursor(w[1])) Put(w[2], c->SetExpanded(w[0] != 0));
            return;
        case 36:
            if (ResultAddress(w[1]))
                Put(w[1], static_cast<std::int32_t>(
                              LsrcCreateSameGrid(static_cast<std::uint32_t>(w[0]))));
            return;
        case 37:
            if (ListSource* s = IstList(w[1])) IstPutText(w[2], s->Title(w[0]), kIstTextBytes);
            return;
        case 38:
            // There is no result word, so the outcome of the move is dropped.
            if (ListSource* s = IstList(w[1])) (void)s->Goto(0, w[0]);
            return;
        case 39: {
            // The buffer is the text variable itself, passed by reference;
            // its text runs to a NUL or fills the variable.
            if (!ResultAddress(w[3]) || !ResultAddress(w[2]) || w[1] < 0) return;
            const auto at = static_cast<std::uint32_t>(w[2]);
            // A length beyond the variable would let the field write into
            // the next one.
            std::int32_t capacity = w[1];
            // A room of 0 sets no limit and the passed length stands; otherwise the smaller
            // counts, so length 40 with room 24 gives capacity 24.
            if (const std::uint32_t room = eng::VariableRoom(at))
                capacity = std::min(capacity, static_cast<std::int32_t>(room));
            // At least one byte is asked for even at capacity 0, where strnlen then reads nothing
            // and the length is 0.
            const auto* text = Rt().arena.At(at, static_cast<std::uint32_t>(std::max(capacity, 1)));
            // The length never exceeds the capacity: with capacity 24, "abc" and a NUL give 3, and
            // 24 bytes without a NUL give 24.
            const int length = text ? static_cast<int>(strnlen(reinterpret_cast<const char*>(text),
                                                               static_cast<std::size_t>(capacity)))
                                    : 0;
            Put(w[3], static_cast<std::int32_t>(
                          LsrcCreateTextBuffer(at, "", 0, length, capacity, w[0] != 0)));
            return;
        }
        case 40:
            if (ResultAddress(w[2]))
                Put(w[2], static_cast<std::int32_t>(LsrcCreateRecordList(
                              static_cast<std::uint32_t>(w[1]), t[0].text,
                              static_cast<int>(t[0].length), static_cast<std::uint32_t>(w[0]))));
            return;
        default:
            // Ops 11 to 22 but 15: a cursor method.
            if (ResultAddress(w[1]))
                if (TreeCursor* c = IstCursor(w[0])) Put(w[1], IstCursorMethod(op, c));
            return;
    }
}

}  // namespace

std::uint32_t EngIst(std::uint32_t operation, std::uint32_t sp) {
    if (operation > kLastIstOperation) return sp;
    OperandReader r(sp);
    // Op 24 fills all eight words, and ops 7 and 30 both texts. The reading loop does not test
    // these sizes, so a longer layout needs larger arrays.
    std::int32_t w[8] = {};
    StringOperand t[2];
    int nw = 0;
    int nt = 0;
    // Words and texts each in their own reading order.
    for (const char k : IstLayout(operation)) {
        if (k == 's')
            r.String(&t[nt++]);
        else
            r.Word(&w[nw++]);
    }
    // A failed read skips the operation, so IstRun never sees half-read operands; the caller still
    // gets the position reached.
    if (!r.ok()) return r.position();
    IstRun(operation, w, t);
    return r.position();
}

void InstallEngIst() {
    InstallEngine(kEngIst, EngIst);
}

void IstEngineFreeAll() {
    // Unlike ops 8 and 9, this clears no handle words in language memory, so handles still stored
    // there must not be used afterwards.
    LsrcFreeAll();
    TreeCursorFreeAll();
}

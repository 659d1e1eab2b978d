/*
 * Carries out one numbered system operation for language code, from files, clipboard and registry
 * to dialogs, tracing and printing. EngSys puts an OperandReader on the stack pointer and the
 * switch takes operands last pushed first, so the reads run in reverse of the header's table.
 * Result addresses are checked before the service is called, so a bad one stops the operation with
 * nothing done. Answers then go back through eng::Put and eng::PutBoundedText. The longer
 * operations have their own functions, which advance the same reader, and its final position is
 * what EngSys returns.
 */
#include "runtime/engines/eng_sys.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/registry/registry.h"
#include "foundation/support/file_helpers.h"
#include "platform/system/system_services.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_table.h"

namespace {

using eng::OptionalAddress;
using eng::Pushed;
using eng::Put;
using eng::ResultAddress;

constexpr std::uint32_t kLastSysOperation = 42;
// Both the size of FileDialogOp's local name and the cap on the room it asks for: 259 characters
// and a NUL.
constexpr std::size_t kPathBytes = 260;
constexpr std::uint32_t kCommandLineBytes = 32768;  // the platform's longest, with its NUL

// ---- Operations -------------------------------------------------------------

// A text operand as a C string: null for an empty text, as for a null name.
const char* TextOf(const StringOperand& s) {
    return s.length == 0 ? nullptr : s.text;
}

// Ops 29 and 31: a read into the buffer at `buffer` of the size at
// `size_at`, bounded by the buffer's room; the size read written back.
template <class Read>
void ReadIntoBuffer(std::int32_t result, std::uint32_t buffer, std::int32_t size_at, Read read) {
    std::uint32_t size = 0;
    if (!ResultAddress(result) || !ResultAddress(size_at) ||
        !Rt().arena.Get32(static_cast<std::uint32_t>(size_at), &size))
        return;
    // A size of 0 is accepted and goes on to `read` with no room; a nonzero size at an address
    // without memory is an error.
    const std::uint32_t room = size == 0 ? 0 : eng::BufferRoom(buffer, size);
    if (size != 0 && room == 0) {
        RtSetError(kErrBadAddress);
        return;
    }
    // At least one byte, so that `read` gets a real pointer even when the room is 0.
    std::vector<char> local(std::max<std::uint32_t>(room, 1), '\0');
    // `read` is told the room, not the size the caller claimed: a size of 300 with 100 bytes left
    // in the block arrives as 100.
    DWORD n = room;
    const int ok = read(local.data(), &n);
    // The whole room is copied whatever `ok` says, so bytes that `read` left alone reach the
    // buffer as NULs.
    if (room > 0) std::memcpy(Rt().arena.At(buffer, room), local.data(), room);
    Put(size_at, static_cast<std::int32_t>(n));
    Put(result, ok);
}

void GetClipboardOp(OperandReader& r) {
    std::int32_t a[3];
    if (!Pushed(r, a, 3) || !ResultAddress(a[0])) return;
    const auto buffer = static_cast<std::uint32_t>(a[1]);
    // A size of 0 or less, or a buffer outside memory, gives 0; the clipboard is still asked and
    // its result stored, but no text is.
    const std::uint32_t size =
        a[2] > 0 ? eng::BufferRoom(buffer, static_cast<std::uint32_t>(a[2])) : 0;
    // The extra byte is not offered to the service, so the text has a NUL even when all `size`
    // bytes are filled.
    std::vector<char> local(size + 1, '\0');
    const int result = SysGetClipboardText(local.data(), size);
    if (result == 0 && size > 0) eng::PutBoundedText(buffer, local.data(), size);
    Put(a[0], result);
}

void MemoryStatusOp(OperandReader& r) {
    std::int32_t a[7];
    if (!Pushed(r, a, 7)) return;
    // The seven addresses are checked before the first is written, so one bad address leaves the
    // others untouched. Put later skips those that are 0.
    for (const std::int32_t address : a)
        if (!OptionalAddress(address)) return;
    DWORD v[7] = {};
    SysMemoryStatus(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    // The words are signed, so a count of 2^31 or more reads as negative: 3,000,000,000 is stored
    // as -1,294,967,296.
    for (int i = 0; i < 7; ++i)
        Put(a[i], static_cast<std::int32_t>(v[i]));
}

// Ops 0 and 33: the name buffer's text is the initial name; the chosen
// path comes back into it, cut to its room.
void FileDialogOp(OperandReader& r, int mode) {
    std::int32_t a[2];
    StringOperand filter, title;
    // The String results are not tested here or in the switch where Pushed follows: Pushed ends by
    // asking r.ok(), and that answer decides for the operands together.
    r.String(&title);
    r.String(&filter);
    if (!Pushed(r, a, 2)) return;
    const auto buffer = static_cast<std::uint32_t>(a[1]);
    const std::uint32_t room = eng::BufferRoom(buffer, kPathBytes);
    if (room == 0) {
        RtSetError(kErrBadAddress);
        return;
    }
    char name[kPathBytes] = {};
    const char* held = reinterpret_cast<const char*>(Rt().arena.At(buffer, room));
    // At most 259 bytes are taken, so the zeroed array keeps a NUL at its end even when the buffer
    // holds 260 bytes without one.
    std::memcpy(name, held, strnlen(held, std::min<std::uint32_t>(room, kPathBytes - 1)));
    SysFileDialog(mode, name, sizeof name, filter.text, title.text);
    eng::PutBoundedText(buffer, name, room);
}

// Op 7: this system has no help system; the operands are consumed.
void HelpOp(OperandReader& r) {
    std::int32_t a[2];
    StringOperand file;
    // Read only to move the reader on; without this EngSys would return a position that still has
    // the operands ahead of it.
    r.String(&file);
    Pushed(r, a, 2);
}

}  // namespace

// ---- The engine ---------------------------------------------------------------

std::uint32_t EngSys(std::uint32_t operation, std::uint32_t sp) {
    // The number is unsigned, so a negative one from language code is also above the limit and
    // leaves the stack pointer as it was.
    if (operation > kLastSysOperation) return sp;
    OperandReader r(sp);
    // Operations that read words in two steps give each step its own part of this array, since
    // Pushed fills from the pointer it is given.
    std::int32_t a[5] = {};
    StringOperand s1, s2, s3;
    switch (operation) {
        case 0:
        case 33:
            FileDialogOp(r, operation == 0 ? 0 : 1);
            break;
        case 1:
            if (Pushed(r, a, 2) && ResultAddress(a[0])) Put(a[0], SysClipboardHasFormat(a[1]));
            break;
        case 32:
            if (r.String(&s1)) SysOpenFileDialog(s1.text);
            break;
        case 34:
            r.String(&s2);
            r.String(&s1);
            if (Pushed(r, a, 1)) SysFileDialogSetup(a[0], s1.text, s2.text);
            break;
        case 2:
            // An address of 0 still closes the handle and drops the answer; a nonzero address
            // outside memory prevents the close.
            if (Pushed(r, a, 2) && OptionalAddress(a[1]))
                Put(a[1], static_cast<std::int32_t>(SysCloseHandle(static_cast<HANDLE>(a[0]))));
            break;
        case 5:
            if (Pushed(r, a, 1)) RegKeyClose(static_cast<HKEY>(a[0]));
            break;
        case 6:
            // The flag was pushed last and so is read first, into a[1]; the result address comes
            // after the texts, into a[0].
            Pushed(r, &a[1], 1);
            r.String(&s2);
            r.String(&s1);
            if (Pushed(r, a, 1) && ResultAddress(a[0]))
                Put(a[0], SysCopyFile(TextOf(s1), TextOf(s2), a[1]));
            break;
        case 12:
            GetClipboardOp(r);
            break;
        case 13:
            if (Pushed(r, a, 1)) {
                // As many bytes as the buffer can take, up to the cap; an empty string here means
                // the address names no memory.
                std::string line(
                    eng::BufferRoom(static_cast<std::uint32_t>(a[0]), kCommandLineBytes), '\0');
                if (line.empty()) {
                    RtSetError(kErrBadAddress);
                    break;
                }
                SysCommandLine(line.data(), line.size());
                // c_str() ends the text at its first NUL, so the unused rest of `line` is not
                // copied.
                eng::PutBoundedText(static_cast<std::uint32_t>(a[0]), line.c_str(),
                                    static_cast<std::uint32_t>(line.size()));
            }
            break;
        case 14:
            r.String(&s1);
            if (Pushed(r, a, 1) && ResultAddress(a[0]))
                Put(a[0], static_cast<std::int32_t>(SysDiskFree(s1.text)));
            break;
        case 15:
            MemoryStatusOp(r);
            break;
        case 17:
            r.String(&s2);
            r.String(&s1);
            if (Pushed(r, a, 1) && ResultAddress(a[0]))
                Put(a[0], SysMoveFile(TextOf(s1), TextOf(s2)));
            break;
        case 23:
            r.String(&s1);
            if (Pushed(r, a, 2) && ResultAddress(a[0]))
                Put(a[0], static_cast<std::int32_t>(RegKeyCreate(a[1], s1.text)));
            break;
        case 24:
            r.String(&s1);
            if (Pushed(r, a, 1) && ResultAddress(a[0])) Put(a[0], SysSetClipboardText(s1.text));
            break;
        case 29:
            Pushed(r, &a[1], 2);  // buffer, size pointer
            r.String(&s2);
            r.String(&s1);
            // The lambda holds s1 and s2 by reference, which is sound because ReadIntoBuffer calls
            // it before returning.
            if (Pushed(r, a, 1))
                ReadIntoBuffer(a[0], static_cast<std::uint32_t>(a[1]), a[2],
                               [&](char* buffer, DWORD* size) {
                                   return RegGetAppString(s1.text, s2.text, buffer, size);
                               });
            break;
        case 30:
            Pushed(r, &a[2], 1);  // value pointer
            r.String(&s1);
            // This fills a[0] and a[1] only, so the value pointer read earlier stays in a[2].
            if (Pushed(r, a, 2) && ResultAddress(a[0]) && ResultAddress(a[2])) {
                DWORD value = 0;
                const int ok = RegKeyGetDword(static_cast<HKEY>(a[1]), s1.text, &value);
                // A failed read leaves the language variable with its old value; the result word
                // is written either way.
                if (ok) Put(a[2], static_cast<std::int32_t>(value));
                Put(a[0], ok);
            }
            break;
        case 31:
            Pushed(r, &a[2], 2);  // buffer, size pointer
            r.String(&s1);
            if (Pushed(r, a, 2))
                ReadIntoBuffer(
                    a[0], static_cast<std::uint32_t>(a[2]), a[3], [&](char* buffer, DWORD* size) {
                        return RegKeyReadValue(static_cast<HKEY>(a[1]), s1.text, buffer, size);
                    });
            break;
        case 35:
            if (Pushed(r, a, 1)) SysTraceMode(a[0]);
            break;
        case 36:
            if (Pushed(r, a, 1)) SysSleep(static_cast<DWORD>(a[0]));
            break;
        case 37:
            if (Pushed(r, a, 1)) SysSetHandleCount(a[0]);
            break;
        case 38:
            r.String(&s3);
            r.String(&s2);
            r.String(&s1);
            if (Pushed(r, a, 1) && ResultAddress(a[0]))
                Put(a[0], RegSetAppString(s1.text, s2.text, s3.text));
            break;
        case 39:
            // The copy takes exactly `length` bytes and adds the NUL that SysTrace's C string
            // needs.
            if (r.String(&s1)) SysTrace(std::string(s1.text, s1.length).c_str());
            break;
        case 40:
            r.String(&s2);
            r.String(&s1);
            // No word operand follows the texts, so the reader is asked directly instead of
            // through Pushed.
            if (r.ok()) SysTracef(s1.text, s2.text);
            break;
        case 41:
            Pushed(r, &a[2], 1);  // value
            r.String(&s1);
            if (Pushed(r, a, 2) && ResultAddress(a[0]))
                Put(a[0],
                    RegKeySetDword(static_cast<HKEY>(a[1]), s1.text, static_cast<DWORD>(a[2])));
            break;
        case 42:
            r.String(&s2);
            r.String(&s1);
            if (Pushed(r, a, 2) && ResultAddress(a[0]))
                Put(a[0], RegKeySetString(static_cast<HKEY>(a[1]), s1.text, s2.text));
            break;
        case 3:
            SysDeletePrinterDC();
            break;
        case 4:
            if (Pushed(r, a, 1)) SysDeleteDC(static_cast<HDC>(a[0]));
            break;
        case 7:
            HelpOp(r);
            break;
        case 8:
            SysEndPrintDoc();
            break;
        case 9:
            if (Pushed(r, a, 1)) SysEndPrintDocOn(static_cast<HDC>(a[0]));
            break;
        case 10:
            SysEndPrintPage();
            break;
        case 11:
            if (Pushed(r, a, 1)) SysEndPrintPageOn(static_cast<HDC>(a[0]));
            break;
        case 16:
            // Both addresses must be good before the printer is asked, so the pair is written
            // together or not at all.
            if (Pushed(r, a, 2) && ResultAddress(a[0]) && ResultAddress(a[1])) {
                int horizontal = 0, vertical = 0;
                SysPrinterSize(&horizontal, &vertical);
                Put(a[0], horizontal);
                Put(a[1], vertical);
            }
            break;
        case 18:
            SysStartPrintDoc();
            break;
        case 19:
            if (Pushed(r, a, 1)) SysStartPrintDocOn(static_cast<HDC>(a[0]));
            break;
        case 20:
            SysDefaultPrinter();
            break;
        case 21:
        case 22:
        case 28:
            // The address is checked first, so no dialog opens for a context that could not be
            // stored. Operation 28 gets its context through the pointer, and `dc` stays 0 if
            // nothing is put there.
            if (Pushed(r, a, 1) && ResultAddress(a[0])) {
                HDC dc = 0;
                if (operation == 21) dc = SysDefaultPrinter();
                if (operation == 22) dc = SysPrintSetup();
                if (operation == 28) SysPrintDialog(&dc);
                Put(a[0], static_cast<std::int32_t>(dc));
            }
            break;
        case 25:
            if (r.String(&s1)) SysPrintText(s1.text);
            break;
        case 26:
            SysTestPage();
            break;
        case 27:
            if (Pushed(r, a, 1)) SysTestPageOn(static_cast<HDC>(a[0]));
            break;
        // Not reached: the cases cover 0 to 42 and larger numbers have already returned.
        default:
            break;
    }
    // Returned after failures too, so operands already read count as consumed even when the
    // operation was not done.
    return r.position();
}

void InstallEngSys() {
    InstallEngine(kEngSys, EngSys);
}

/*
 * Turns a typed reply of one or two characters into an event word, so that a prompt can be
 * answered from a stream or an input file. PpPromptReply gets the reply and passes its first two
 * characters to PpKeyCode, which mostly returns a code times 256, or 0 when there is no event. A
 * letter followed by a digit also sets a repeat count in the shared input state. Later prompts use
 * up that count by giving the last event again, before anything is read.
 */
#include "compiler/input/key_codes.h"

#include <cstdio>

#include "compiler/core/compile_state.h"
#include "compiler/input/preprocessor.h"
#include "compiler/lang/lang_texts.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/output/output.h"

namespace {

// Entries for a to z.
constexpr std::uint8_t kLetterKinds[26] = {5,  4, 0,  21, 17, 22, 0, 19, 8, 10, 0, 3, 18,
                                           24, 0, 23, 0,  2,  1,  9, 20, 0, 0,  7, 0, 6};
constexpr std::uint8_t kSecondKinds[26] = {12, 56, 13, 28, 29, 30, 53, 19, 25, 0,  11, 59, 14,
                                           0,  41, 0,  0,  54, 40, 55, 57, 0,  51, 58, 5,  6};
constexpr int kClearConsole = 1;
constexpr int kSessionCommandBase = 30;
constexpr int kNotationFirst = 66;
constexpr int kNotationLast = 88;

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// The result indexes the 26-entry tables, so -1 must be ruled out before use.
int LetterIndex(int c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

void ClearConsole() {
    TwnClearRect(ConCells, ConWindow);
    ConWindow.cursor_column = ConWindow.left;
    ConWindow.cursor_row = ConWindow.top;
    ConRepaint();
}

void WriteNotation() {
    for (int n = kNotationFirst; n <= kNotationLast; ++n) {
        const unsigned char* t = LangText(n);
        OutWriteText(false, reinterpret_cast<const char*>(t + 1), t[0]);
        OutEndLine(false);
    }
}

}  // namespace

std::int32_t PpKeyCode(int c1, int c2) {
    LineInputState& in = Cs().input;
    if (IsDigit(c1)) {
        int n = c1 - '0';
        if (IsDigit(c2)) n = n * 10 + (c2 - '0');
        // "12" gives (12 + 30) * 256 = 10752; "0" and "21" are out of range and give 0.
        return n >= 1 && n <= 20 ? (n + kSessionCommandBase) * 256 : 0;
    }
    if (const int i = LetterIndex(c1); i >= 0) {
        if (kLetterKinds[i] == kClearConsole) {
            ClearConsole();
            return 0;
        }
        // The count is of further replies: "3" stores 2, so the event is given three times in all,
        // while "0" and "1" store none.
        if (IsDigit(c2) && kLetterKinds[i] != 0) in.repeat_count = c2 > '0' ? c2 - '1' : 0;
        return kLetterKinds[i] * 256;
    }
    switch (c1) {
        case '!':
            return kEventEnter;
        case '#':
            // The mask undoes sign extension where char is signed; "#A" gives 65 + 256 = 321.
            return c2 != 0 ? (c2 & 0xFF) + 256 : 0;
        case '@': {
            const int i = LetterIndex(c2);
            return i >= 0 ? kSecondKinds[i] * 256 : 0;
        }
        case '?':
            WriteNotation();
            return 0;
        default:
            return 0;
    }
}

void PpPromptReply(const char* prompt, int length) {
    Runtime& rt = Rt();
    LineInputState& in = Cs().input;
    if (in.repeat_count > 0) {
        --in.repeat_count;
        rt.event_word = in.last_event;
        return;
    }
    char reply[kReplyBytes + 1];
    int n = 0;
    bool end = false;
    if (PpInputFileMode()) {
        // Only a reply's first characters count: a long one is cut quietly.
        const std::int32_t error = rt.error;
        end = PpPreprocess(reply, sizeof reply, &n) == 0;
        rt.error = error;
        if (end) {
            PpSetInputFile(nullptr, nullptr);
        } else if (rt.out.echo > 0) {
            OutWriteText(false, reply, n);
            OutEndLine(false);
        }
    } else {
        OutWriteText(false, prompt, length);
        bool cut = false;
        n = PpReadStreamLine(in.reply_stream ? in.reply_stream : stdin, reply, sizeof reply, &cut);
        end = n < 0;
    }
    std::int32_t event = kEventEndOfInput;
    // An empty reply counts as Enter, distinct from end of input; a missing second character is
    // passed as 0.
    if (!end) event = n == 0 ? kEventEnter : PpKeyCode(reply[0], n > 1 ? reply[1] : 0);
    in.last_event = event;
    rt.event_word = event;
}

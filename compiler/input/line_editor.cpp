/*
 * Edits one line of text behind a prompt, driven by key events or, in input-file mode, by lines of
 * the file. PpEditLine sets up the shared line input state and draws an empty field; each
 * PpEditKeys then passes the event word to HandleKey, which changes the text and gives 0, or goes
 * through Finish and Deliver when a key ends the line. The text lives in the Runtime's line
 * buffer, while cursor, scroll position and history stay in the state between calls. PpEditLine
 * must come first, since PpEditKeys does nothing while the input state is 0.
 */
#include "compiler/input/line_editor.h"

#include <algorithm>
#include <cstring>

#include "compiler/core/compile_state.h"
#include "compiler/input/key_codes.h"
#include "compiler/input/preprocessor.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"

namespace {

constexpr int kKindRight = 2;
constexpr int kKindLeft = 3;
constexpr int kKindBackspace = 4;
constexpr int kKindHome = 5;
constexpr int kKindLineEnd = 6;
constexpr int kKindDelete = 7;
constexpr int kKindInsert = 8;
constexpr int kKindTab = 9;
constexpr int kKindBackTab = 10;
// The five recall kinds must stay one unbroken range, 20 to 24, because Finish tests only its two
// ends.
constexpr int kKindOlder = 20;
constexpr int kKindNewer = 21;
constexpr int kKindNoEntry = 22;
constexpr int kKindOldest = 23;
constexpr int kKindNewest = 24;
constexpr int kKindAltEnter = 37;
constexpr int kIgnoredFirst = 25;
constexpr int kIgnoredLast = 60;
constexpr int kMaxEntry = 255;
constexpr int kTabWidth = 8;
constexpr int kCaretInsert = 2;
constexpr int kCaretOverwrite = 3;
constexpr int kEditWaitingForKeys = 1;
constexpr int kEditing = 2;

LineInputState& EditorInput() {
    return Cs().input;
}

TwnWindow* MainWindowOrConsole() {
    TwnWindow* w = Rt().out.window;
    return w ? w : &ConWindow;
}

// What lies before the read offset is the part of the logical line already gathered, so the editor
// counts its positions from here and leaves that part alone.
char* Text() {
    return Rt().line + EditorInput().read_offset;
}
int Length() {
    return Rt().line_length - EditorInput().read_offset;
}
int Capacity() {
    return kLineBytes - EditorInput().read_offset;
}
// Changes of length go through here so that the NUL follows the text; n may be Capacity() at most,
// which puts the NUL at index kLineBytes.
void SetLength(int n) {
    Runtime& rt = Rt();
    rt.line_length = EditorInput().read_offset + n;
    rt.line[rt.line_length] = '\0';
}

int FieldWidth() {
    const LineInputState& in = EditorInput();
    return std::max(1, in.edit_window.right - in.field_column + 1);
}

// Shows the line's visible part and puts the cursor on it.
void Draw() {
    LineInputState& in = EditorInput();
    const int width = FieldWidth();
    // Scrolls by the least that brings the cursor into view: with a width of 20 and first_shown 0,
    // a cursor at 20 gives first_shown 1 and lands on the field's last column.
    if (in.cursor < in.first_shown) in.first_shown = in.cursor;
    if (in.cursor >= in.first_shown + width) in.first_shown = in.cursor - width + 1;
    const int shown = std::clamp(Length() - in.first_shown, 0, width);
    const int attribute = in.edit_window.attribute;
    TwnPutText(Text() + in.first_shown, shown, attribute, in.field_column, in.field_row);
    // Blanks wipe what a longer text left behind in the rest of the field.
    TwnFillCells(' ', width - shown, attribute, in.field_column + shown, in.field_row);
    ConGotoXY(in.field_column + in.cursor - in.first_shown, in.field_row);
}

void ShowPrompt(const char* prompt, int length) {
    LineInputState& in = EditorInput();
    const TwnWindow& w = in.edit_window;
    int column = w.cursor_column;
    bool highlight = false;
    for (int i = 0; i < length; ++i) {
        if (prompt[i] == '\0') {
            highlight = !highlight;
            continue;
        }
        if (column > w.right) continue;
        const char c = prompt[i];
        TwnPutText(&c, 1, highlight ? w.highlight : w.attribute, column, w.cursor_row);
        ++column;
    }
    // A prompt that fills the row leaves the field one column wide, over the prompt's own last
    // character, and the line scrolls within it.
    in.field_column = std::min(column, static_cast<int>(w.right));
    in.field_row = w.cursor_row;
}

void Insert(char c) {
    LineInputState& in = EditorInput();
    char* t = Text();
    const int n = Length();
    // At the end of the line there is nothing to overwrite, so the character is appended by the
    // insert path below.
    if (in.overwrite && in.cursor < n) {
        t[in.cursor++] = c;
        return;
    }
    // A full line drops the character without an error.
    if (n >= Capacity()) return;
    std::memmove(t + in.cursor + 1, t + in.cursor, static_cast<std::size_t>(n - in.cursor));
    t[in.cursor++] = c;
    SetLength(n + 1);
}

void Delete() {
    LineInputState& in = EditorInput();
    char* t = Text();
    const int n = Length();
    if (in.cursor >= n) return;
    std::memmove(t + in.cursor, t + in.cursor + 1, static_cast<std::size_t>(n - in.cursor - 1));
    SetLength(n - 1);
}

// The target is cut to the capacity first, which keeps the blank fill inside the buffer. A tab at
// the end of a 5-character line goes to 8 and adds 3 blanks.
void MoveTo(int position) {
    LineInputState& in = EditorInput();
    position = std::min(position, Capacity());
    const int n = Length();
    if (position > n) {
        std::memset(Text() + n, ' ', static_cast<std::size_t>(position - n));
        SetLength(position);
    }
    in.cursor = position;
}

// Leaves history_at behind the new entry, so that the next step to an older line finds it. The
// length must fit one byte, and the entry must fit an empty history, or the loop below would run
// out of entries to drop.
void Store(const char* text, int n) {
    LineInputState& in = EditorInput();
    if (n <= 0 || n > kMaxEntry || n + 2 > kPpHistoryBytes) return;
    while (in.history_used + n + 2 > kPpHistoryBytes) {
        const int drop = in.history[0] + 2;
        std::memmove(in.history, in.history + drop,
                     static_cast<std::size_t>(in.history_used - drop));
        in.history_used -= drop;
    }
    std::uint8_t* p = in.history + in.history_used;
    p[0] = static_cast<std::uint8_t>(n);
    std::memcpy(p + 1, text, static_cast<std::size_t>(n));
    p[n + 1] = static_cast<std::uint8_t>(n);
    in.history_used += n + 2;
    in.history_at = in.history_used;
}

// Moves through the history by kind and puts the entry reached in the line.
void Recall(int kind) {
    // The length byte at both ends of an entry lets the walk go either way. With "ab" and "xyz"
    // stored, used is 9: older goes from 9 to 9 - (3 + 2) = 4, then to 4 - (2 + 2) = 0 and stays
    // there; newer goes back through 4 to 9, where the line comes out empty. The history must not
    // be empty, as the newest case reads the byte before its end.
    LineInputState& in = EditorInput();
    const int used = in.history_used;
    int& at = in.history_at;
    switch (kind) {
        case kKindOlder:
            if (at > 0) at -= in.history[at - 1] + 2;
            break;
        case kKindNewer:
            if (at < used) at += in.history[at] + 2;
            break;
        case kKindNoEntry:
            at = used;
            break;
        case kKindOldest:
            at = 0;
            break;
        default:
            at = used - (in.history[used - 1] + 2);
            break;
    }
    int n = 0;
    if (at < used) {
        n = std::min(static_cast<int>(in.history[at]), Capacity());
        std::memcpy(Text(), in.history + at + 1, static_cast<std::size_t>(n));
    }
    SetLength(n);
    in.cursor = n;
    Draw();
}

// The kind must not be 0, which callers take as editing going on. line_ready stays set until
// PpReadLine hands the line on. For the main window the real cursor, untouched so far, is put at
// the field's start and then moved to a new line.
std::int32_t Deliver(int kind) {
    Runtime& rt = Rt();
    LineInputState& in = EditorInput();
    in.input_state = 0;
    in.line_ready = true;
    if (in.edit_main) {
        TwnWindow* w = MainWindowOrConsole();
        w->cursor_row = static_cast<std::uint8_t>(in.field_row);
        w->cursor_column = static_cast<std::uint8_t>(in.field_column);
        TwnNewLine(*w);
    }
    rt.event_word = kind * 256;
    return rt.event_word;
}

// Ends editing with `kind`; 0 when editing goes on (a history recall).
std::int32_t Finish(int kind) {
    LineInputState& in = EditorInput();
    if (kind == kKindEnter) {
        Store(Text(), Length());
    } else if (kind == kKindEnd) {
        const int n = std::min(3, Capacity());
        std::memcpy(Text(), "End", static_cast<std::size_t>(n));
        SetLength(n);
        in.cursor = n;
        Draw();
    } else if (kind >= kKindOlder && kind <= kKindNewest && in.history_used > 0) {
        Recall(kind);
        return 0;
    }
    return Deliver(kind);
}

// Handles one key event; 0 while editing goes on, else the event that
// ended it.
std::int32_t HandleKey(std::int32_t event) {
    LineInputState& in = EditorInput();
    const int kind = (event >> 8) & 0xFF;
    switch (kind) {
        case kKindCharacter:
            Insert(static_cast<char>(event & 0xFF));
            break;
        case kKindRight:
            in.cursor = std::min(in.cursor + 1, Length());
            break;
        case kKindLeft:
            in.cursor = std::max(in.cursor - 1, 0);
            break;
        case kKindBackspace:
            if (in.cursor > 0) {
                --in.cursor;
                Delete();
            }
            break;
        case kKindHome:
            in.cursor = 0;
            break;
        case kKindLineEnd:
            in.cursor = Length();
            break;
        case kKindDelete:
            Delete();
            break;
        case kKindInsert:
            in.overwrite = !in.overwrite;
            CnvCaret(in.overwrite ? kCaretOverwrite : kCaretInsert);
            break;
        case kKindTab:
            MoveTo((in.cursor / kTabWidth + 1) * kTabWidth);
            break;
        case kKindBackTab:
            // Taking off 1 first makes a cursor already on a stop move to the one before: 16 gives
            // 15 / 8 * 8 = 8, and 13 gives 8 too.
            in.cursor = in.cursor == 0 ? 0 : (in.cursor - 1) / kTabWidth * kTabWidth;
            break;
        default:
            if (kind == 0 ||
                (kind >= kIgnoredFirst && kind <= kIgnoredLast && kind != kKindAltEnter))
                break;
            in.input_state = kEditing;
            return Finish(kind == kKindAltEnter ? kKindEnter : kind);
    }
    in.input_state = kEditing;
    Draw();
    return 0;
}

// Input-file mode: the file's lines stand for the keys.
std::int32_t EditFromFile() {
    // Key lines build the line up step by step: "##x" types x, and an empty line after it enters
    // "x", whereas a line of text replaces what was there. PpPreprocess takes its directives out
    // first, so a '#' line arriving here is a key line.
    LineInputState& in = EditorInput();
    for (;;) {
        char line[kLineBytes + 1];
        int n = 0;
        // The size counts the NUL, so n cannot pass Capacity() and the copy below fits.
        if (PpPreprocess(line, std::min(Capacity() + 1, static_cast<int>(sizeof line)), &n) == 0)
            return Deliver(kKindEscape);
        if (n > 0 && line[0] == '#') {
            const std::int32_t ended =
                HandleKey(PpKeyCode(n > 1 ? line[1] : 0, n > 2 ? line[2] : 0));
            if (ended != 0) return ended;
            continue;
        }
        if (n > 0) {
            std::memcpy(Text(), line, static_cast<std::size_t>(n));
            SetLength(n);
            in.cursor = n;
            Draw();
        }
        return Finish(kKindEnter);
    }
}

}  // namespace

std::int32_t PpEditLine(const char* prompt, int length, const TwnWindow* window) {
    LineInputState& in = EditorInput();
    in.edit_main = window == nullptr || window == MainWindowOrConsole();
    // A copy: the window's own cursor does not move while the line is edited, and Deliver writes
    // it back only for the main window.
    in.edit_window = window ? *window : *MainWindowOrConsole();
    in.cursor = 0;
    in.first_shown = 0;
    in.history_at = in.history_used;
    in.line_ready = false;
    SetLength(0);
    ShowPrompt(prompt, length);
    Draw();
    if (PpInputFileMode()) return EditFromFile();
    in.input_state = kEditWaitingForKeys;
    ConShowCursor(1);
    return 0;
}

std::int32_t PpEditKeys() {
    if (EditorInput().input_state == 0) return 0;
    return HandleKey(Rt().event_word);
}

bool PpEditing() {
    return EditorInput().input_state != 0;
}

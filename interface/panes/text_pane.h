// The text panes: one line of a list source's current item edited in place
// (kinds 3, the text entry, and 6, the combo box's entry), and the kinds
// built on it: 10 the editor (the item wrapped over many lines), 2 the
// console (a prompt, and the source's items as the lines entered before),
// 4 the stepping pane (one item at a time, the arrows step).
//
// The source holds the only copy of the text: every change goes through
// its Edit (open or delete characters at a position), MarkChanged and
// Commit, and the pane fetches the text again after each. A source that
// refuses an edit (full, read-only) leaves the text and the caret as they
// were and the pane beeps.
//
// The single line: ScrollStart..VisibleEnd is the window of characters
// shown from (X + 1, Y + 1); the caret is a character index; a selection
// runs between the caret and the anchor. Input modes: 1 any text, 2 an
// integer (digits, at most 9), 3 a decimal (digits and one "."). Style 2
// shows every character as "*". TextState 2 means the field is empty: a
// typed character replaces the source's placeholder character.
//
// Key results (the pane manager's exit codes): Enter 2, Tab 6, Shift+Tab 7,
// a stepping pane's step 5, every other key 1. Keys of the line: characters,
// Left/Right (Up/Down alike; Ctrl: by words), Home, End, Backspace, Delete
// (Ctrl: to the end; Shift: cut), Ctrl+X/C/V and Shift/Ctrl+Insert for the
// clipboard; Shift with a move selects.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "interface/panes/pane_manager.h"

inline constexpr int kTextStylePlain = 1, kTextStylePassword = 2;
inline constexpr int kTextShown = 1, kTextEmpty = 2;
inline constexpr int kTextModeAny = 1, kTextModeInteger = 2, kTextModeDecimal = 3;
inline constexpr int kTextIntegerDigits = 9;
// What one paste reads from the clipboard in a line.
inline constexpr int kTextPasteChars = 255;
inline constexpr int kEditorLineSlots = 200;
inline constexpr const char* kConsolePrompt = " tsf? ";

// The text part of kinds 2, 3, 4, 6 and 10, after the pane's head.
struct PaneTextPart : PaneExtension {
    std::int32_t EditItem = 0;     // the item edited; SourceItem goes back to it on focus lost
    std::int32_t ScrollStart = 0;  // the first character shown
    std::int32_t VisibleEnd = 0;   // one past the last character shown
    std::int32_t Caret = 0;        // a character index, 0 before the first
    std::int32_t SelStart = 0;     // the selection, ordered; both 0 for none
    std::int32_t SelEnd = 0;       //
    std::int32_t Anchor = -1;      // the selection's other end, -1 none
    std::int32_t Style = kTextStylePlain;
    std::int32_t TextState = kTextShown;
    std::int32_t InputMode = kTextModeAny;
    PaneMethodFn PointerDrag = nullptr;  // PanePointerDrag's method
};

// Kind 10 adds the wrapped lines.
struct PaneEditorPart : PaneTextPart {
    std::array<std::int32_t, kEditorLineSlots> LineStarts{};  // offsets into the text
    std::int32_t Lines = 0;        // lines the text wraps to (at least 1 once painted)
    std::int32_t CaretLine = 0;    // from 0
    std::int32_t CaretColumn = 0;  // characters from the line's start
    std::int32_t ShownLines = 0;   // Height / FontHeight
    std::int32_t TopLine = 0;      // the first line shown
};

// Kind 2 adds the console area around its one input line.
struct PaneConsolePart : PaneTextPart {
    std::int32_t ConsoleTop = 0;     // the pane's Y at installation
    std::int32_t ConsoleHeight = 0;  //
    std::int32_t ConsoleLines = 0;   // console lines that fit
    std::int32_t CurrentLine = 0;    // the input line, from 0
    std::int32_t FirstShown = 1;     // the item on console line 0
    std::int32_t ConsoleLeft = 0;    // the pane's X at installation
    std::int32_t PromptWidth = 0;    // pixels
    std::int32_t ItemShown = 1;      // the history item in the input line
    std::int32_t Newest = 1;         // the newest item
    std::string Kept;                // the typed line while the history is browsed
    bool KeptValid = false;
    std::int32_t ConsoleWidth = 0;       // the console area's width
    std::array<std::int32_t, 4> Line{};  // the input line's rectangle as last laid out
};

// The installers (each works on the current pane, just created).
void PaneInstallText();      // kinds 3 and 6
void PaneInstallEditor();    // kind 10
void PaneInstallConsole();   // kind 2
void PaneInstallSpinText();  // kind 4
// The base text pane's methods on the current pane with the part given (a
// derived kind's); false when there is no part (memory ran out) or the
// pane is a list pane: the pane then has no methods.
bool PaneInstallTextPart(std::unique_ptr<PaneTextPart> part);
// Registers the installers of kinds 2, 3, 4, 6 and 10 (the program's start).
void PaneInstallTextKinds();

// ---- Dispatchers for text panes (nothing for other panes or an empty slot) ----

// The pointer moved with the button held: the caret follows it.
void PanePointerDrag(int slot);
// A double click: selects the word at the caret.
void PaneSelectWord(int slot);
// Style 2 shows the text as "*" (no source needed).
void PaneSetTextStyle(int slot, int value);
// The input mode 1-3 (the combo box's own); others leave it.
void PaneSetInputMode(int slot, int mode);

// ---- For the text pane kinds ----

// The current pane's text part; null when the current pane is no text pane.
PaneTextPart* PaneCurrentText();
// Fetches the current item's text into ItemText and ItemLength.
void TextFetch();
// The text as shown: "*" for each character of a password.
std::string TextShown();
// Width in pixels of the characters from..to of the text as shown.
int TextWidthOf(int from, int to);
// ScrollStart moves right until the characters up to VisibleEnd fit.
void TextFitToEnd();
// The caret moves by d and comes into view; the pane is repainted.
void TextMoveCaret(int d);
// Repaints the current pane through its paint method.
void TextRepaint();
// The owner's colours (background, text), or the disabled pair.
void TextColours(int* background, int* text);
// True when the current pane is the active pane; and its owner's window is
// the current screen's.
bool TextIsActive();
bool TextOwnsCaretWindow();
// Deletes n characters at offset through the source; true when done.
bool TextDeleteAt(int offset, int n);
// Puts characters on the clipboard; their count.
int TextCopyOut(int from, int to);
// The clipboard's text, at most `limit` characters; false (and a beep when
// it is too long) when there is none.
bool TextClipboard(std::string* out, int limit);
// The base methods the derived kinds keep calling.
int TextKey();
int TextFocusGained();
int TextFocusLost();

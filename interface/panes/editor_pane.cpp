// Kind 10, the editor: the item's text wrapped at characters over lines of
// the pane's width (at most kEditorLineSlots lines; a text beyond them is
// not shown), a caret by line and column, a selection from the anchor (a
// text offset) to the caret, the clipboard, and vertical scrolling that
// keeps the caret's line shown. Every key returns 1.
#include "interface/panes/text_pane.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "interface/controls/control_input.h"
#include "interface/lists/list_sources.h"
#include "interface/screens/control.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/input/event_records.h"

namespace {

enum EdKeyKind : int {
    kEdChar = 1,
    kEdRight = 2,
    kEdLeft = 3,
    kEdBackspace = 4,
    kEdDelete = 7,
    kEdInsert = 8,
    kEdUp = 20,
    kEdDown = 21,
    kEdCut = 66,
    kEdCopy = 67,
    kEdPaste = 68,
};
constexpr int kEdHeld = 2;
constexpr int kEdCaretShape = 4, kEdCaretHide = 6;
constexpr int kEdSelFill = 4, kEdSelText = 5;
// What one paste reads from the clipboard into the editor.
constexpr int kEdPasteChars = 4096;

PaneRecord* EdPane() {
    return PaneCurrent();
}

PaneEditorPart* EdPart() {
    return dynamic_cast<PaneEditorPart*>(PaneCurrentText());
}

int EdLineHeight() {
    return std::max(EdPane()->FontHeight, 1);
}

// A line ends where the next one starts, and the last ends with the text. Starts 0, 10 and 18 in a
// text of 20 give lengths 10, 8 and 2. A line number out of range has length 0.
int EdLineLength(int line) {
    const PaneEditorPart* e = EdPart();
    if (line < 0 || line >= e->Lines) return 0;
    const int end = line + 1 < e->Lines ? e->LineStarts[static_cast<std::size_t>(line + 1)]
                                        : EdPane()->ItemLength;
    return end - e->LineStarts[static_cast<std::size_t>(line)];
}

// The caret's place as a text offset. CaretLine must index a wrapped line, so after a text change
// EdWrap has to run before this is trusted.
int EdOffset() {
    const PaneEditorPart* e = EdPart();
    return e->LineStarts[static_cast<std::size_t>(e->CaretLine)] + e->CaretColumn;
}

// Wraps the fetched text: each line takes the characters that fit the
// width, and at least one, so a glyph wider than the pane cannot stall it.
void EdWrap() {
    PaneRecord* p = EdPane();
    PaneEditorPart* e = EdPart();
    TextFetch();
    const std::string& text = p->ItemText;
    // One pixel is left free on each side; EdPaint starts the text at X + 1.
    const int room = p->Width - 2;
    int at = 0;
    e->Lines = 0;
    // The body runs at least once, so an empty text still has one line, starting at 0, for the
    // caret to stand on.
    do {
        e->LineStarts[static_cast<std::size_t>(e->Lines++)] = at;
        int n = 0, width = 0;
        // With room 50 and characters 8 wide, 6 fit (48 pixels), so a text of 20 wraps at 0, 6, 12
        // and 18.
        while (at + n < p->ItemLength) {
            const int w = CnvTextWidth(text.data() + at + n, 1);
            if (width + w > room) break;
            width += w;
            ++n;
        }
        at += std::max(n, 1);
    } while (at < p->ItemLength && e->Lines < kEditorLineSlots);
    // The text may have become shorter or wrapped differently. The line is clamped first because
    // the column's limit depends on it.
    e->CaretLine = std::clamp(e->CaretLine, 0, e->Lines - 1);
    e->CaretColumn = std::clamp(e->CaretColumn, 0, EdLineLength(e->CaretLine));
}

// The caret onto a text offset: the last line that starts at or before it.
void EdPlace(int offset) {
    PaneEditorPart* e = EdPart();
    offset = std::clamp(offset, 0, EdPane()->ItemLength);
    int line = 0;
    while (line + 1 < e->Lines && e->LineStarts[static_cast<std::size_t>(line + 1)] <= offset)
        ++line;
    e->CaretLine = line;
    e->CaretColumn =
        std::min(offset - e->LineStarts[static_cast<std::size_t>(line)], EdLineLength(line));
    e->Caret = EdOffset();
}

// The caret's line comes into the lines shown.
void EdScrollToCaret() {
    PaneEditorPart* e = EdPart();
    // Before the lines shown have been counted, one is assumed.
    const int shown = std::max(e->ShownLines, 1);
    if (e->CaretLine < e->TopLine) e->TopLine = e->CaretLine;
    if (e->CaretLine >= e->TopLine + shown) e->TopLine = e->CaretLine - shown + 1;
    e->TopLine = std::clamp(e->TopLine, 0, std::max(e->Lines - 1, 0));
}

// The column of a line nearest to x (pixels from the text's left), ties to
// the left.
int EdColumnAt(int line, int x) {
    const std::string& text = EdPane()->ItemText;
    const int start = EdPart()->LineStarts[static_cast<std::size_t>(line)];
    const int length = EdLineLength(line);
    int position = 0;
    for (int c = 0; c < length; ++c) {
        const int w = CnvTextWidth(text.data() + start + c, 1);
        // Each character is split at its middle: for one from 16 to 24, x 20 gives the column
        // before it and x 21 the one after. An x left of the text gives column 0.
        if (x <= position + w / 2) return c;
        position += w;
    }
    return length;
}

// The caret's distance in pixels from the text's left edge, measured over the run from the line's
// start. It reads ItemText, so the text must be fetched and wrapped.
int EdCaretX() {
    const PaneEditorPart* e = EdPart();
    const int start = e->LineStarts[static_cast<std::size_t>(e->CaretLine)];
    return e->CaretColumn > 0 ? CnvTextWidth(EdPane()->ItemText.data() + start, e->CaretColumn) : 0;
}

void EdClearSelection() {
    PaneEditorPart* e = EdPart();
    // Anchor -1 means no selection; offset 0 is a valid anchor.
    e->Anchor = -1;
    e->SelStart = e->SelEnd = 0;
}

// Derives the ordered range from anchor and caret, so a selection made backwards works too: anchor
// 9 and caret 4 give 4 to 9.
void EdSyncSelection() {
    PaneEditorPart* e = EdPart();
    if (e->Anchor < 0) return;
    e->SelStart = std::min(e->Anchor, EdOffset());
    e->SelEnd = std::max(e->Anchor, EdOffset());
}

// Brings SelStart and SelEnd up to date as well, which EdCopy and EdDeleteSelection count on. An
// anchor at the caret's own place is no selection.
bool EdHasSelection() {
    EdSyncSelection();
    const PaneEditorPart* e = EdPart();
    return e->Anchor >= 0 && e->SelStart < e->SelEnd;
}

// Has to run before the caret moves: with Shift held and no anchor yet, the old position becomes
// the anchor. Without Shift the selection is dropped.
void EdLeaveSelection() {
    if (WndKeyState.shift != kEdHeld)
        EdClearSelection();
    else if (EdPart()->Anchor < 0)
        EdPart()->Anchor = EdOffset();
}

// Text changed at `offset`: wrap again and put the caret there.
void EdChanged(int offset) {
    // The order matters: EdPlace needs the new line starts, and scrolling needs the caret's new
    // line.
    EdWrap();
    EdPlace(offset);
    EdScrollToCaret();
    TextRepaint();
}

bool EdDeleteSelection() {
    if (!EdHasSelection()) return false;
    PaneEditorPart* e = EdPart();
    // The range is copied out because EdClearSelection resets it, and whether it spans the whole
    // text is settled before the deletion changes ItemLength.
    const int from = e->SelStart, n = e->SelEnd - e->SelStart;
    const bool all = from == 0 && n >= EdPane()->ItemLength;
    EdClearSelection();
    if (!TextDeleteAt(from, n)) return false;
    // Deleting the whole text marks the item empty and commits at once, as EdDeleteOne does for
    // the last character.
    if (all) {
        e->TextState = kTextEmpty;
        if (ListSource* src = PaneSource()) (void)src->Commit();
    }
    EdChanged(from);
    return true;
}

void EdDeleteOne(int offset) {
    if (!TextDeleteAt(offset, 1)) return;
    if (EdPane()->ItemLength == 0) {
        EdPart()->TextState = kTextEmpty;
        if (ListSource* src = PaneSource()) (void)src->Commit();
    }
    EdChanged(offset);
}

// Opens n characters at the caret and writes them; a refusal beeps.
void EdInsert(const std::string& chars) {
    ListSource* src = PaneSource();
    // The offset is taken before the edit; the caret later lands behind the inserted characters,
    // at this offset plus their number.
    const int at = EdOffset();
    // A missing source, an empty string and a refused edit all end as null, and the text stays
    // unchanged.
    char* place =
        src != nullptr && !chars.empty() ? src->Edit(static_cast<int>(chars.size()), at) : nullptr;
    if (place == nullptr) {
        CnvBeep();
        return;
    }
    std::copy(chars.begin(), chars.end(), place);
    // The source is told of the change only after the opened gap has been filled.
    src->MarkChanged();
    EdPart()->TextState = kTextShown;
    EdChanged(at + static_cast<int>(chars.size()));
}

void EdCopy() {
    // Without a selection nothing is copied, so the clipboard keeps what it had.
    if (EdHasSelection()) TextCopyOut(EdPart()->SelStart, EdPart()->SelEnd);
}

void EdPaste() {
    std::string text;
    // With nothing to read, the paste ends here and the selection stays.
    if (!TextClipboard(&text, kEdPasteChars)) return;
    // One item is one text: a line break or other control character ends
    // what is taken.
    std::size_t n = 0;
    // The cast keeps bytes from 128 up: as signed characters they would be negative and count as
    // control characters. From "ab", a line break and "cd", only "ab" is taken, with a beep.
    while (n < text.size() && static_cast<unsigned char>(text[n]) >= 32)
        ++n;
    if (n < text.size()) CnvBeep();
    text.resize(n);
    (void)EdDeleteSelection();
    if (!text.empty()) EdInsert(text);
}

void EdMoveHorizontally(int d) {
    PaneEditorPart* e = EdPart();
    // The anchor is settled before the move and the range after it, so the selection grows by
    // exactly the step taken.
    EdLeaveSelection();
    if (d > 0 && EdOffset() < EdPane()->ItemLength) {
        // Moving by offset carries the caret over a wrap: from the last character of one line it
        // lands on column 0 of the next.
        EdPlace(EdOffset() + 1);
    } else if (d < 0 && EdOffset() > 0) {
        // From a line's start the caret crosses to the previous line.
        EdPlace(EdOffset() - 1);
    } else if (d < 0) {
        e->CaretLine = e->CaretColumn = 0;
    }
    EdSyncSelection();
    EdScrollToCaret();
    TextRepaint();
}

void EdMoveVertically(int d) {
    PaneEditorPart* e = EdPart();
    EdLeaveSelection();
    const int line = std::clamp(e->CaretLine + d, 0, std::max(e->Lines - 1, 0));
    if (line != e->CaretLine) {
        // The x is read while CaretLine is still the old line. The caret keeps its pixel position,
        // not its column number, since characters differ in width.
        const int x = EdCaretX();
        e->CaretLine = line;
        e->CaretColumn = EdColumnAt(line, x);
        e->Caret = EdOffset();
    }
    EdSyncSelection();
    EdScrollToCaret();
    TextRepaint();
}

// ---- Methods ----

void EdWriteRun(int line_y, int x0, int from, int to, int fill, int colour) {
    const PaneRecord* p = EdPane();
    CnvSetTextColour(colour, fill);
    // The width given is what remains from x0 to the pane's right margin, so later runs on a line
    // get less.
    CnvTextOut(x0, line_y, p->X + p->Width - 1 - x0, p->FontHeight, p->ItemText.data() + from,
               to - from, p->FitMode);
}

int EdPaint() {
    PaneRecord* p = EdPane();
    PaneEditorPart* e = EdPart();
    int background = 0, colour = 0;
    TextColours(&background, &colour);
    CnvFillBox(p->X, p->Y, p->X + p->Width, p->Y + p->Height, background);
    const bool active = TextIsActive();
    // The caret is hidden while the text is drawn and placed again at the end.
    if (active) CnvCaret(kEdCaretHide);
    // Wrapping on each paint picks up any change of text, width or font before line numbers are
    // used.
    EdWrap();
    if (e->ShownLines < 1) e->ShownLines = std::max(p->Height / EdLineHeight(), 1);
    EdScrollToCaret();
    EdSyncSelection();
    const Control* owner = PaneOwner(p);
    const int sel_fill = owner != nullptr ? owner->Colours[kEdSelFill] : kCnvNone;
    const int sel_text = owner != nullptr ? owner->Colours[kEdSelText] : kCnvNone;
    for (int line = e->TopLine; line < e->Lines; ++line) {
        const int y = p->Y + 1 + (line - e->TopLine) * EdLineHeight();
        // A last line that only partly fits is still drawn; one starting below the pane ends the
        // loop.
        if (y >= p->Y + p->Height) break;
        const int start = e->LineStarts[static_cast<std::size_t>(line)];
        const int end = start + EdLineLength(line);
        const bool selecting = e->Anchor >= 0 && e->SelStart < e->SelEnd;
        // Cuts the line into the parts before, inside and after the selection. For a line from 10
        // to 20 and a selection from 15 to 30 the cuts are 10, 15, 20, 20, so the third part is
        // empty and skipped. Without a selection the first part is the whole line.
        const int cuts[4] = {start, selecting ? std::clamp(e->SelStart, start, end) : end,
                             selecting ? std::clamp(e->SelEnd, start, end) : end, end};
        int x = p->X + 1;
        for (int r = 0; r < 3; ++r) {
            if (cuts[r + 1] <= cuts[r]) continue;
            EdWriteRun(y, x, cuts[r], cuts[r + 1], r == 1 ? sel_fill : background,
                       r == 1 ? sel_text : colour);
            // The next run starts where this one ends, measured as one string.
            x += CnvTextWidth(p->ItemText.data() + cuts[r], cuts[r + 1] - cuts[r]);
        }
    }
    // An active pane sets the caret only if TextOwnsCaretWindow agrees.
    if (active && TextOwnsCaretWindow()) {
        CnvCaret(kEdCaretShape);
        CnvSetCaretPos(p->X + 1 + EdCaretX(),
                       p->Y + 1 + (e->CaretLine - e->TopLine) * EdLineHeight());
    }
    return 0;
}

int EdKey() {
    int kind = 0, character = 0;
    TranslateKey(&kind, &character, nullptr);
    // A key without a kind changes nothing but still counts as handled.
    if (kind < 1) return kPaneExitHandled;
    // The handlers below turn line and column into offsets, so the lines must match the present
    // text.
    EdWrap();
    const bool shift = WndKeyState.shift == kEdHeld, ctrl = WndKeyState.ctrl == kEdHeld;
    switch (kind) {
        case kEdChar:
            (void)EdDeleteSelection();
            EdInsert(std::string(1, static_cast<char>(character)));
            break;
        case kEdRight:
        case kEdLeft:
            EdMoveHorizontally(kind == kEdRight ? 1 : -1);
            break;
        case kEdUp:
        case kEdDown:
            EdMoveVertically(kind == kEdDown ? 1 : -1);
            break;
        case kEdBackspace:
            // When a selection is deleted, that is the key's whole effect; no further character
            // goes.
            if (EdDeleteSelection()) break;
            // An anchor may remain with an empty range; left in place, it would turn into a
            // selection once the caret moves.
            EdClearSelection();
            // Works on offsets, so at the start of a wrapped line it removes the last character of
            // the line above.
            if (EdOffset() > 0) EdDeleteOne(EdOffset() - 1);
            break;
        case kEdDelete:
            // Shift+Delete cuts: the copy has to come before the deletion, which drops the range.
            if (shift) {
                EdCopy();
                (void)EdDeleteSelection();
                break;
            }
            if (EdDeleteSelection()) break;
            EdClearSelection();
            // Not past the caret's line end.
            if (EdPart()->CaretColumn < EdLineLength(EdPart()->CaretLine)) EdDeleteOne(EdOffset());
            break;
        case kEdInsert:
            // Shift+Insert pastes and Ctrl+Insert copies; Shift wins when both are held, and
            // Insert alone does nothing.
            if (shift)
                EdPaste();
            else if (ctrl)
                EdCopy();
            break;
        case kEdCut:
            EdCopy();
            (void)EdDeleteSelection();
            break;
        case kEdCopy:
            EdCopy();
            break;
        case kEdPaste:
            EdPaste();
            break;
        default:
            break;
    }
    return kPaneExitHandled;
}

int EdPointer() {
    PaneRecord* p = EdPane();
    PaneEditorPart* e = EdPart();
    const Control* owner = PaneOwner(p);
    // A pane whose owner is not on a screen ignores the press.
    if (owner == nullptr || owner->Parent == nullptr || owner->Parent->Screen == nullptr) return 0;
    EdWrap();
    const int y = CtlInputPointerY() - p->Y;
    if (y < 0) return 0;
    // With TopLine 3, line height 16 and a press 35 pixels down, the line is 3 + 35 / 16 = 5. A
    // press below the text lands on the last line.
    e->CaretLine = std::clamp(e->TopLine + y / EdLineHeight(), 0, e->Lines - 1);
    e->CaretColumn = EdColumnAt(e->CaretLine, CtlInputPointerX() - p->X - 1);
    e->Caret = EdOffset();
    // The anchor starts at the caret, an empty selection that EdPointerDrag then stretches by
    // moving only the caret.
    e->Anchor = e->Caret;
    EdSyncSelection();
    TextRepaint();
    return 0;
}

int EdPointerDrag() {
    PaneRecord* p = EdPane();
    PaneEditorPart* e = EdPart();
    EdWrap();
    const int y = CtlInputPointerY() - p->Y;
    // Above the pane the target is the line before TopLine. That case is separate because integer
    // division would turn -5 / 16 into 0 and never scroll up.
    const int line = std::clamp(e->TopLine + (y < 0 ? -1 : y / EdLineHeight()), 0, e->Lines - 1);
    const int column = EdColumnAt(line, CtlInputPointerX() - p->X - 1);
    // Small moves within one character cause no repaint.
    if (line == e->CaretLine && column == e->CaretColumn) return 0;
    e->CaretLine = line;
    e->CaretColumn = column;
    e->Caret = EdOffset();
    EdSyncSelection();
    EdScrollToCaret();
    TextRepaint();
    return 0;
}

int EdFocusGained() {
    TextRepaint();
    return 0;
}

int EdFontChanged() {
    PaneRecord* p = EdPane();
    // The number of lines that fit depends on the font's height; at least one is assumed even in a
    // very low pane.
    EdPart()->ShownLines = std::max(p->Height / EdLineHeight(), 1);
    return 0;
}

int EdReload() {
    PaneEditorPart* e = EdPart();
    // Caret, scroll position and selection refer to the text shown before, so they go back to the
    // start.
    e->CaretLine = e->CaretColumn = e->TopLine = 0;
    EdClearSelection();
    e->Caret = 0;
    if (ListSource* src = PaneSource()) {
        EdPane()->ItemCount = src->Count(1);
        EdPane()->SourceItem = src->dim(0).current;
        // The item being edited follows the source's current item.
        e->EditItem = EdPane()->SourceItem;
    }
    return 0;
}

void EdSetMethod(int method, PaneMethodFn fn) {
    // Method numbers start at kPaneFirstMethod, the array at 0.
    EdPane()->methods[static_cast<std::size_t>(method - kPaneFirstMethod)] = fn;
}

}  // namespace

void PaneInstallEditor() {
    PaneRecord* p = PaneCurrent();
    // A pane already set up as a list is refused, since this installs a text part.
    if (p == nullptr || p->list_family) return;
    if (!PaneInstallTextPart(std::unique_ptr<PaneTextPart>(new (std::nothrow) PaneEditorPart)))
        return;
    EdSetMethod(kPanePointer, EdPointer);
    EdSetMethod(kPanePaint, EdPaint);
    EdSetMethod(kPaneKeyMethod, EdKey);
    EdSetMethod(kPaneFocusGained, EdFocusGained);
    EdSetMethod(kPaneFontChanged, EdFontChanged);
    EdSetMethod(kPaneReload, EdReload);
    // The drag handler is a member of the editor part, not one of the pane's numbered methods.
    if (PaneEditorPart* e = EdPart()) e->PointerDrag = EdPointerDrag;
}

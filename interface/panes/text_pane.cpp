/*
 * Runs the one-line text pane. It fetches the source's current item into the pane, draws the part
 * that fits, and turns keys and pointer events into caret moves, selections and edits. Edits go
 * into the source through Edit and MarkChanged and the text is then fetched again, so ItemText is
 * a copy that must be refreshed before offsets into it are trusted. Commit follows when the focus
 * is lost, the store method runs or the text becomes empty. The dispatchers at the end select the
 * pane first, and the spin kind replaces paint and keys to step through items.
 */
#include "interface/panes/text_pane.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "foundation/support/char_tables.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/lists/list_sources.h"
#include "interface/panes/pane_source.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/input/event_records.h"
#include "platform/system/system_services.h"

namespace {

constexpr int kTextHeld = 2;
// TextMoveCaret also uses this as the number of characters it tries to show right of the caret
// when scrolling forward.
constexpr int kTextScrollBack = 5;  // characters kept left of the caret
constexpr int kTextDeleteBack = 4;  // the same after a deleted selection
constexpr int kTextStepFill = 4, kTextStepText = 5;
constexpr int kTextFocusA = 12, kTextFocusB = 1;

PaneRecord* TxPane() {
    return PaneCurrent();
}

// The methods below use the result without a null test: they are installed on a pane only after
// PaneInstallTextPart has given it a text part.
PaneTextPart* TxPart() {
    return PaneCurrentText();
}

bool TextSeparator(char c) {
    return IsCharBlank(c);
}

bool TextShiftHeld() {
    return WndKeyState.shift == kTextHeld;
}

bool TextCtrlHeld() {
    return WndKeyState.ctrl == kTextHeld;
}

// An Anchor of -1 means no selection; 0 would not do, as it is a valid offset before the first
// character.
void TextClearSelection() {
    PaneTextPart* t = TxPart();
    t->Anchor = -1;
    t->SelStart = t->SelEnd = 0;
}

// The ordered selection from the anchor and the caret.
void TextSyncSelection() {
    // With the caret at 2 and the anchor at 5 the range is 2 to 5, the end not included. Dragging
    // or moving left of the anchor therefore needs no case of its own.
    PaneTextPart* t = TxPart();
    if (t->Anchor < 0) return;
    t->SelStart = std::min(t->Caret, t->Anchor);
    t->SelEnd = std::max(t->Caret, t->Anchor);
}

// Without Shift a move drops the selection; with it the selection grows
// from where the caret was.
void TextLeaveSelection() {
    // Call this before the caret moves, because a new selection takes its anchor from the caret's
    // present place.
    PaneTextPart* t = TxPart();
    if (!TextShiftHeld())
        TextClearSelection();
    else if (t->Anchor < 0)
        t->Anchor = t->Caret;
}

void TextStore() {
    if (ListSource* src = PaneSource()) (void)src->Commit();
}

// Characters the input mode lets through; false (with a beep) for one it
// refuses.
bool TextModeAccepts(char c) {
    const PaneTextPart* t = TxPart();
    if (t->InputMode != kTextModeInteger && t->InputMode != kTextModeDecimal) return true;
    if (IsCharDigit(c)) {
        // The length is tested before the insertion, so a digit is refused once the item already
        // holds kTextIntegerDigits characters.
        if (t->InputMode == kTextModeInteger && TxPane()->ItemLength >= kTextIntegerDigits) {
            CnvBeep();
            return false;
        }
        return true;
    }
    // A decimal text takes one point. The search reads ItemText, so the caller must have fetched
    // it; TextInsertChar does so first.
    if (c == '.' && t->InputMode == kTextModeDecimal &&
        TxPane()->ItemText.find('.') == std::string::npos)
        return true;
    CnvBeep();
    return false;
}

// The clipboard text cut to what the input mode takes; a cut beeps.
int TextPasteFilter(std::string* text) {
    const PaneTextPart* t = TxPart();
    std::size_t n = 0;
    if (t->InputMode == kTextModeInteger || t->InputMode == kTextModeDecimal) {
        std::size_t limit = text->size();
        if (t->InputMode == kTextModeInteger) {
            // An empty field's placeholder does not use up a digit, since the paste writes over
            // it.
            const int held = t->TextState == kTextEmpty ? 0 : TxPane()->ItemLength;
            limit = static_cast<std::size_t>(std::max(kTextIntegerDigits - held, 0));
        }
        // Only the leading digits are kept: "12a5" becomes "12".
        while (n < text->size() && n < limit && IsCharDigit((*text)[n]))
            ++n;
        // When nothing is kept there is no beep here, because TextPaste beeps for an empty result
        // itself.
        if (n > 0 && n < text->size()) CnvBeep();
    } else {
        // The text ends at the first control character, such as a line break. The cast keeps
        // characters from 128 up, which a signed char makes negative, from being taken for control
        // characters.
        while (n < text->size() && static_cast<unsigned char>((*text)[n]) >= 32)
            ++n;
        if (n < text->size()) CnvBeep();
    }
    text->resize(n);
    return static_cast<int>(n);
}

// The character under the pointer: the first whose middle lies right of it.
int TextCharAtX() {
    // The text is drawn one pixel inside the pane, so positions start at 1. With characters 8
    // pixels wide, a pointer 5 pixels in still gives the first character (1 + 4 >= 5), and at 6 it
    // gives the next. The shown text is measured, so a password is measured by its stars. A
    // pointer right of the drawn part gives VisibleEnd.
    const PaneRecord* p = TxPane();
    const PaneTextPart* t = TxPart();
    const std::string shown = TextShown();
    const int x = CtlInputPointerX() - p->X;
    int position = 1;
    int i = 0;
    while (t->ScrollStart + i < t->VisibleEnd &&
           t->ScrollStart + i < static_cast<int>(shown.size())) {
        const int w = CnvTextWidth(shown.data() + t->ScrollStart + i, 1);
        if (position + w / 2 >= x) break;
        position += w;
        ++i;
    }
    return t->ScrollStart + i;
}

// Passes blanks, then a word, then the blanks after it. In "ab  cd" the caret goes from 0 to 4,
// but from 2 the first loop reaches 4 and the second carries on to the end at 6.
void TextWordRight() {
    PaneTextPart* t = TxPart();
    const std::string& s = TxPane()->ItemText;
    const int n = TxPane()->ItemLength;
    while (t->Caret < n && TextSeparator(s[static_cast<std::size_t>(t->Caret)]))
        ++t->Caret;
    while (t->Caret < n && !TextSeparator(s[static_cast<std::size_t>(t->Caret)]))
        ++t->Caret;
    while (t->Caret < n && TextSeparator(s[static_cast<std::size_t>(t->Caret)]))
        ++t->Caret;
    // A move by 0 leaves the caret where the loops put it, but scrolls it into view, updates the
    // selection and repaints.
    TextMoveCaret(0);
}

// Ends on the first character of a word: in "ab  cd" the caret at 4 passes the blanks back to 2
// and the word back to 0.
void TextWordLeft() {
    PaneTextPart* t = TxPart();
    const std::string& s = TxPane()->ItemText;
    while (t->Caret > 0 && TextSeparator(s[static_cast<std::size_t>(t->Caret - 1)]))
        --t->Caret;
    while (t->Caret > 0 && !TextSeparator(s[static_cast<std::size_t>(t->Caret - 1)]))
        --t->Caret;
    TextMoveCaret(0);
}

// Widens from the caret to both ends of the word. The search goes left first, so a caret on the
// blank just after a word takes that word: in "ab cd" caret 2 selects 0 to 2. Between two blanks
// the selection is empty.
int TextSelectWord() {
    PaneTextPart* t = TxPart();
    TextFetch();
    const std::string& s = TxPane()->ItemText;
    // The fetched text may be shorter than when the caret was last set, and the loops index it
    // without a check of their own.
    t->Caret = std::clamp(t->Caret, 0, TxPane()->ItemLength);
    while (t->Caret > 0 && !TextSeparator(s[static_cast<std::size_t>(t->Caret - 1)]))
        --t->Caret;
    t->Anchor = t->Caret;
    while (t->Caret < TxPane()->ItemLength && !TextSeparator(s[static_cast<std::size_t>(t->Caret)]))
        ++t->Caret;
    TextSyncSelection();
    if (t->Caret > t->VisibleEnd) TextMoveCaret(0);
    TextRepaint();
    return 0;
}

// VisibleEnd cut to the text after a deletion.
void TextCutVisibleEnd() {
    PaneTextPart* t = TxPart();
    if (t->VisibleEnd <= TxPane()->ItemLength) return;
    t->VisibleEnd = TxPane()->ItemLength;
    TextFitToEnd();
}

void TextDeleteAtCaret() {
    PaneTextPart* t = TxPart();
    if (t->Caret < TxPane()->ItemLength && TextDeleteAt(t->Caret, 1)) {
        // A field that has lost its last character goes to the empty state and is committed at
        // once, without waiting for the focus to leave.
        if (TxPane()->ItemLength == 0) {
            t->TextState = kTextEmpty;
            TextStore();
        }
    }
    TextCutVisibleEnd();
    TextClearSelection();
}

void TextDeleteToEnd() {
    PaneTextPart* t = TxPart();
    if (t->Caret < TxPane()->ItemLength &&
        TextDeleteAt(t->Caret, TxPane()->ItemLength - t->Caret)) {
        // The deletion runs to the end, so a caret at 0 means that the whole text went.
        if (t->Caret == 0) {
            TextStore();
            t->TextState = kTextEmpty;
        }
    }
    TextClearSelection();
}

// Callers see to it that an anchor is set. Without one SelStart is 0, and the caret would jump to
// the start of the text.
void TextDeleteSelection() {
    PaneTextPart* t = TxPart();
    TextSyncSelection();
    // Taken before the deletion, since TextDeleteAt fetches again and changes ItemLength; the test
    // for a whole-text selection needs the old length.
    const int length = TxPane()->ItemLength;
    if (t->SelStart != t->SelEnd && TextDeleteAt(t->SelStart, t->SelEnd - t->SelStart)) {
        if (t->SelStart == 0 && t->SelEnd >= length) {
            t->TextState = kTextEmpty;
            TextStore();
        }
        TextFetch();
    }
    t->Caret = std::min(t->SelStart, TxPane()->ItemLength);
    // When the caret falls left of the view, the view moves back and leaves a few characters
    // before it: a caret at 7 with ScrollStart 10 gives ScrollStart 3.
    if (t->ScrollStart > t->Caret) t->ScrollStart = std::max(t->Caret - kTextDeleteBack, 0);
    TextCutVisibleEnd();
    TextClearSelection();
}

// Typing: the placeholder of an empty field is overwritten, otherwise the
// character is opened at the caret.
void TextInsertChar(char c) {
    PaneTextPart* t = TxPart();
    TextFetch();
    if (!TextModeAccepts(c)) return;
    ListSource* src = PaneSource();
    if (t->TextState == kTextEmpty && TxPane()->ItemLength == 1) {
        // Edit with 0 opens no room, so the typed character replaces the placeholder and the
        // length stays 1.
        char* at = src->Edit(0, 0);
        if (at == nullptr) {
            CnvBeep();
            return;
        }
        *at = c;
        t->Caret = 1;
    } else {
        // Edit with 1 opens one place at the caret and returns where to write; null means that the
        // source refused, and nothing has changed in the pane.
        char* at = src->Edit(1, t->Caret);
        if (at == nullptr) {
            CnvBeep();
            return;
        }
        *at = c;
        ++t->Caret;
    }
    src->MarkChanged();
    t->TextState = kTextShown;
    TextFetch();
    // Typing at or past the right edge makes the caret the new visible end, and TextFitToEnd then
    // scrolls the left side off as needed.
    if (t->Caret >= t->VisibleEnd) {
        t->VisibleEnd = t->Caret;
        TextFitToEnd();
    }
    TextRepaint();
}

// Returns the number of characters copied, and 0 for no selection, a password or a clipboard that
// failed. TextCut relies on this.
int TextCopy() {
    PaneTextPart* t = TxPart();
    TextSyncSelection();
    if (t->Anchor < 0 || t->SelStart >= t->SelEnd) return 0;
    // A password never leaves its field in clear: copy and cut beep.
    if (t->Style == kTextStylePassword) {
        CnvBeep();
        return 0;
    }
    return TextCopyOut(t->SelStart, t->SelEnd);
}

void TextCut() {
    // The text is removed only after it has reached the clipboard, so a failed copy loses nothing.
    if (TextCopy() >= 1) TextDeleteSelection();
    TextRepaint();
}

void TextPaste() {
    PaneTextPart* t = TxPart();
    if (t->Anchor >= 0) TextDeleteSelection();
    std::string text;
    if (TextClipboard(&text, kTextPasteChars)) {
        TextFetch();
        const int n = TextPasteFilter(&text);
        if (n < 1) {
            CnvBeep();
        } else {
            // A numeric field's placeholder takes the first character.
            const bool reuse = t->InputMode != kTextModeAny && t->TextState == kTextEmpty &&
                               TxPane()->ItemLength == 1;
            ListSource* src = PaneSource();
            const int at_offset = reuse ? 0 : t->Caret;
            // Pasting "123" over the one-character placeholder opens 2 places and writes from
            // offset 0; otherwise 3 places are opened at the caret. The copy below then fills
            // exactly n characters, as the filter has cut the text to n.
            char* at = src->Edit(reuse ? n - 1 : n, at_offset);
            if (at == nullptr) {
                CnvBeep();
            } else {
                std::copy(text.begin(), text.end(), at);
                src->MarkChanged();
                t->TextState = kTextShown;
                t->Caret = at_offset + n;
                TextFetch();
                if (t->Caret >= t->VisibleEnd) {
                    t->VisibleEnd = t->Caret;
                    TextFitToEnd();
                }
            }
        }
    }
    TextClearSelection();
    TextRepaint();
}

// ---- Base methods ----

int TextPaint() {
    PaneRecord* p = TxPane();
    PaneTextPart* t = TxPart();
    int background = 0, colour = 0;
    TextColours(&background, &colour);
    if (TextIsActive()) CnvCaret(kTextCaretHide);
    TextFetch();
    // The source's text may have become shorter since the last paint, and a view scrolled beyond
    // it starts again from the left.
    if (t->ScrollStart > 0 && p->ItemLength < t->VisibleEnd) t->ScrollStart = 0;
    if (t->Caret > p->ItemLength) t->Caret = 0;
    t->ScrollStart = std::min(t->ScrollStart, p->ItemLength);
    CnvFillBox(p->X, p->Y, p->X + p->Width, p->Y + p->Height, background);
    // In the empty state only the background is drawn, so the placeholder character stays unseen.
    if (t->TextState == kTextShown) {
        const std::string shown = TextShown();
        const int room = p->Width - 2;
        if (t->Anchor < 0) {
            CnvSetTextColour(colour, background);
            const int n =
                CnvTextOut(p->X + 1, p->Y + 1, room, p->FontHeight, shown.data() + t->ScrollStart,
                           p->ItemLength - t->ScrollStart, p->FitMode);
            // CnvTextOut's count sets VisibleEnd, so the last paint tells TextCharAtX and
            // TextMoveCaret how far the visible text reaches.
            t->VisibleEnd = t->ScrollStart + n;
        } else {
            TextSyncSelection();
            const Control* owner = PaneOwner(p);
            const int sel_fill = owner != nullptr ? owner->Colours[kTextSelFill] : kCnvNone;
            const int sel_text = owner != nullptr ? owner->Colours[kTextSelText] : kCnvNone;
            // Three runs, each from where the one before ended.
            const int runs[3][2] = {{t->ScrollStart, t->SelStart},
                                    {std::max(t->SelStart, t->ScrollStart), t->SelEnd},
                                    {t->SelEnd, std::max(t->VisibleEnd, t->SelEnd)}};
            int x = 0;
            int written = 0;
            for (int r = 0; r < 3; ++r) {
                // Keeps a run from starting left of the view or over text already drawn. With
                // ScrollStart 2 and a selection of 0 to 1, the first two runs are empty and the
                // third starts at 2 instead of 1.
                const int from = std::max(runs[r][0], t->ScrollStart + written);
                const int to = std::min(runs[r][1], p->ItemLength);
                if (to <= from || x >= room) continue;
                if (r == 1)
                    CnvSetTextColour(sel_text, sel_fill);
                else
                    CnvSetTextColour(colour, background);
                const int n = CnvTextOut(p->X + 1 + x, p->Y + 1, room - x, p->FontHeight,
                                         shown.data() + from, to - from, p->FitMode);
                x += CnvTextWidth(shown.data() + from, n);
                written = from + n - t->ScrollStart;
            }
            t->VisibleEnd = t->ScrollStart + written;
        }
    }
    if (TextIsActive() && TextOwnsCaretWindow()) {
        // The offset is held within the pane's inner width, so the caret stays inside even when
        // its character is scrolled out of view.
        const int offset =
            std::clamp(TextWidthOf(t->ScrollStart, t->Caret), 1, std::max(p->Width - 2, 1));
        CnvCaret(kTextCaretShape);
        CnvSetCaretPos(p->X + 1 + offset, p->Y + 1);
    }
    return 0;
}

int TextPointer() {
    PaneTextPart* t = TxPart();
    TextFetch();
    t->Caret = TextCharAtX();
    // A press sets an anchor with an empty range, from which a drag can grow. Code that looks for
    // a selection must therefore compare SelStart with SelEnd as well as test Anchor.
    t->Anchor = t->SelStart = t->SelEnd = t->Caret;
    TextRepaint();
    return 0;
}

int TextPointerDrag() {
    PaneTextPart* t = TxPart();
    TextFetch();
    const int at = TextCharAtX();
    // Pointer moves within one character change nothing, so the repaint is saved. After a real
    // move TextPaint works out the new range from the anchor.
    if (at == t->Caret) return 0;
    t->Caret = at;
    TextRepaint();
    return 0;
}

int TextStoreMethod() {
    TextStore();
    return 0;
}

// Resets the view and the caret and takes the item numbers again, but neither fetches the text nor
// repaints; the next paint fetches it.
int TextReload() {
    PaneRecord* p = TxPane();
    PaneTextPart* t = TxPart();
    t->ScrollStart = t->VisibleEnd = t->Caret = 0;
    TextClearSelection();
    if (ListSource* src = PaneSource()) {
        p->ItemCount = PaneSrcCount(src);
        p->SourceItem = PaneSrcCurrent(src);
        t->EditItem = p->SourceItem;
    }
    return 0;
}

// ---- Kind 4: one item at a time ----

int SpinPaint() {
    PaneRecord* p = TxPane();
    PaneTextPart* t = TxPart();
    const Control* owner = PaneOwner(p);
    int fill = kCnvNone, colour = kCnvNone;
    if (owner != nullptr) {
        const bool active = TextIsActive();
        const bool disabled = owner->Enabled == 2;
        // The colours go in pairs of fill and text: 2 and 3 for a disabled owner, 4 and 5 for the
        // active pane, 0 and 1 otherwise. Disabled wins over active.
        fill = owner->Colours[disabled ? 2 : active ? kTextStepFill : 0];
        colour = owner->Colours[disabled ? 3 : active ? kTextStepText : 1];
    }
    TextFetch();
    CnvFillRect(p->X + 1, p->Y + 1, p->Width - 1, p->Height - 1, fill);
    CnvSetTextColour(colour, fill);
    t->VisibleEnd = CnvTextOut(p->X + 2, p->Y + 1, p->Width - 4, p->Height - 2, p->ItemText.data(),
                               p->ItemLength, p->FitMode);
    if (TextIsActive())
        CtlFocusRect(p->X + 1, p->Y + 1, p->X + p->Width - 1, p->Y + p->Height - 1, kTextFocusA,
                     kTextFocusB);
    return 0;
}

// Steps through the source's items without wrapping: on item 1, Left is handled and changes
// nothing. A real step returns kPaneExitChanged, so the caller can tell the two apart.
int SpinKey() {
    PaneRecord* p = TxPane();
    PaneTextPart* t = TxPart();
    int kind = 0;
    TranslateKey(&kind, nullptr, nullptr);
    int step = 0;
    switch (kind) {
        case kTextKindRight:
        case kTextKindDown:
            if (t->EditItem < p->ItemCount) step = 1;
            break;
        case kTextKindLeft:
        case kTextKindUp:
            if (t->EditItem > 1) step = -1;
            break;
        case kTextKindTab:
            return kPaneExitTab;
        case kTextKindShiftTab:
            return kPaneExitShiftTab;
        default:
            return kPaneExitHandled;
    }
    if (step == 0) return kPaneExitHandled;
    t->EditItem += step;
    p->SourceItem = t->EditItem;
    // The source must move before the repaint, because SpinPaint fetches whatever item is current
    // there.
    PaneSrcGoto(PaneSource(), t->EditItem);
    TextRepaint();
    return kPaneExitChanged;
}

}  // namespace

// Fails for no current pane, a list pane or a null part, which is what a failed allocation in the
// installers gives. Derived installers must see true before they replace methods, as this call
// would overwrite theirs.
bool PaneInstallTextPart(std::unique_ptr<PaneTextPart> part) {
    PaneRecord* p = TxPane();
    if (p == nullptr || p->list_family || part == nullptr) return false;
    part->EditItem = p->SourceItem;
    part->PointerDrag = TextPointerDrag;
    p->extension = std::move(part);
    TextSetMethod(kPanePointer, TextPointer);
    TextSetMethod(kPanePaint, TextPaint);
    TextSetMethod(kPaneStore, TextStoreMethod);
    TextSetMethod(kPaneKeyMethod, TextKey);
    TextSetMethod(kPaneFocusLost, TextFocusLost);
    TextSetMethod(kPaneFocusGained, TextFocusGained);
    TextSetMethod(kPaneReload, TextReload);
    return true;
}

namespace {

// The current pane when it is a text pane with a source (dispatchers).
PaneTextPart* TextSelectedWithSource(int slot) {
    // The slot is checked before PaneSelect, which makes no checks. The pane stays selected even
    // when null is returned for want of a source.
    if (PaneAt(slot) == nullptr) return nullptr;
    PaneSelect(slot);
    return PaneSource() != nullptr ? PaneCurrentText() : nullptr;
}

}  // namespace

// ---- Shared with the derived kinds ----

void TextSetMethod(int method, PaneMethodFn fn) {
    // The method must be a number from 16 to 25, and a pane must be current; neither is checked.
    // Method 18, for example, goes to index 2.
    TxPane()->methods[static_cast<std::size_t>(method - kPaneFirstMethod)] = fn;
}

PaneTextPart* PaneCurrentText() {
    PaneRecord* p = PaneCurrent();
    if (p == nullptr || p->list_family) return nullptr;
    // The cast gives null for a pane with no extension or with one of another type, so callers can
    // use this as the test for a text pane.
    return dynamic_cast<PaneTextPart*>(p->extension.get());
}

void TextFetch() {
    PaneRecord* p = TxPane();
    const std::string_view text = PaneSrcText(PaneSource());
    // Copied because the source's view is valid only until the source is next used. Without a
    // source the text becomes empty and the length 0.
    p->ItemText.assign(text);
    p->ItemLength = static_cast<std::int32_t>(text.size());
}

std::string TextShown() {
    const PaneRecord* p = TxPane();
    // One star per character keeps the length, so offsets into the shown text and into ItemText
    // agree.
    if (TxPart()->Style == kTextStylePassword)
        return std::string(static_cast<std::size_t>(p->ItemLength), '*');
    return p->ItemText;
}

int TextWidthOf(int from, int to) {
    const std::string shown = TextShown();
    // The clamps go in this order so that `to` is never below `from`; a reversed range measures 0.
    from = std::clamp(from, 0, static_cast<int>(shown.size()));
    to = std::clamp(to, from, static_cast<int>(shown.size()));
    return to > from ? CnvTextWidth(shown.data() + from, to - from) : 0;
}

// Callers set VisibleEnd first, and the view is then fitted to end there. With a pane width of 32
// and five characters of 10 pixels, the width falls from 50 to 40, 30 and 20, and ScrollStart
// becomes 3: a width equal to the 30 pixels of room still counts as too wide.
void TextFitToEnd() {
    PaneRecord* p = TxPane();
    PaneTextPart* t = TxPart();
    TextFetch();
    t->VisibleEnd = std::clamp(t->VisibleEnd, 0, p->ItemLength);
    t->ScrollStart = 0;
    const std::string shown = TextShown();
    // One measure, then each character taken off the left as it goes.
    int width = TextWidthOf(0, t->VisibleEnd);
    while (width >= p->Width - 2 && t->ScrollStart < t->VisibleEnd) {
        width -= CnvTextWidth(shown.data() + t->ScrollStart, 1);
        ++t->ScrollStart;
    }
}

void TextMoveCaret(int d) {
    PaneTextPart* t = TxPart();
    t->Caret = std::clamp(t->Caret + d, 0, TxPane()->ItemLength);
    // Well inside the view only the left edge matters: a caret at 8 with ScrollStart 8 scrolls
    // back to 3. From the last visible character on, the view is fitted again to end up to five
    // characters past the caret.
    if (t->Caret < t->VisibleEnd - 1) {
        if (t->Caret <= t->ScrollStart) t->ScrollStart = std::max(t->Caret - kTextScrollBack, 0);
    } else {
        t->VisibleEnd = std::min(t->Caret + kTextScrollBack, TxPane()->ItemLength);
        TextFitToEnd();
    }
    TextSyncSelection();
    TextRepaint();
}

void TextRepaint() {
    const PaneRecord* p = TxPane();
    // Goes through the method table, so a kind with its own paint, such as the spin text, is drawn
    // by that one.
    PaneMethodFn paint = p->methods[kPanePaint - kPaneFirstMethod];
    if (paint != nullptr && p->Width > 0 && p->Height > 0) paint();
}

void TextColours(int* background, int* text) {
    const Control* owner = PaneOwner(TxPane());
    if (owner == nullptr) {
        *background = *text = kCnvNone;
        return;
    }
    const bool disabled = owner->Enabled == 2;
    *background = owner->Colours[disabled ? 2 : 0];
    *text = owner->Colours[disabled ? 3 : 1];
}

bool TextIsActive() {
    // The slot test matters when no pane is selected: both numbers can be -1 and would otherwise
    // match.
    return PaneActive() == PaneCurrentSlot() && PaneCurrentSlot() >= 0;
}

bool TextOwnsCaretWindow() {
    const Control* owner = PaneOwner(TxPane());
    return owner != nullptr && owner->Window == ScreenTable().current;
}

// A negative count makes Edit remove characters. On success ItemText and ItemLength are already
// the new ones, but the change is not committed and the caret and view are left to the caller.
bool TextDeleteAt(int offset, int n) {
    ListSource* src = PaneSource();
    if (src == nullptr || n < 1 || src->Edit(-n, offset) == nullptr) return false;
    src->MarkChanged();
    TextFetch();
    return true;
}

int TextCopyOut(int from, int to) {
    const PaneRecord* p = TxPane();
    from = std::clamp(from, 0, p->ItemLength);
    to = std::clamp(to, from, p->ItemLength);
    // The whole selection, however long.
    const std::string chars =
        p->ItemText.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    return SysSetClipboardText(chars.c_str()) == 0 ? to - from : 0;
}

bool TextClipboard(std::string* out, int limit) {
    // One byte more than the limit, for the closing zero.
    std::string buffer(static_cast<std::size_t>(limit) + 1, '\0');
    const int rc = SysGetClipboardText(buffer.data(), buffer.size());
    if (rc != 0) {
        // A result of 1 beeps; other failures are silent. Either way `out` is left untouched.
        if (rc == 1) CnvBeep();
        return false;
    }
    out->assign(buffer.c_str());
    return true;
}

int TextKey() {
    PaneTextPart* t = TxPart();
    int kind = 0, character = 0;
    TranslateKey(&kind, &character, nullptr);
    if (kind < 1) return kPaneExitHandled;
    TextFetch();
    switch (kind) {
        case kTextKindChar:
            // Typing replaces the selection, so that goes first and the character lands where it
            // began.
            if (t->Anchor >= 0) TextDeleteSelection();
            TextInsertChar(static_cast<char>(character));
            break;
        case kTextKindRight:
        case kTextKindDown:
            TextLeaveSelection();
            if (TextCtrlHeld())
                TextWordRight();
            else
                TextMoveCaret(1);
            break;
        case kTextKindLeft:
        case kTextKindUp:
            TextLeaveSelection();
            if (TextCtrlHeld())
                TextWordLeft();
            else
                TextMoveCaret(-1);
            break;
        case kTextKindBackspace:
            if (t->Caret > 0) {
                TextSyncSelection();
                // A plain press leaves an anchor with an empty range, which counts as no selection
                // here.
                if (t->Anchor < 0 || t->SelStart >= t->SelEnd) {
                    // Backspace is a step left followed by a delete at the caret, so the deletion
                    // rules stay in one place.
                    TextMoveCaret(-1);
                    TextDeleteAtCaret();
                } else {
                    TextDeleteSelection();
                }
                TextRepaint();
            }
            break;
        case kTextKindDelete:
            TextSyncSelection();
            if (TextShiftHeld()) {
                TextCut();
                break;
            }
            if (t->Anchor >= 0 && t->SelStart < t->SelEnd)
                TextDeleteSelection();
            else if (!TextCtrlHeld())
                TextDeleteAtCaret();
            else
                TextDeleteToEnd();
            TextRepaint();
            break;
        case kTextKindInsert:
            if (TextShiftHeld())
                TextPaste();
            else if (TextCtrlHeld())
                TextCopy();
            break;
        case kTextKindCut:
            TextCut();
            break;
        case kTextKindCopy:
            TextCopy();
            break;
        case kTextKindPaste:
            TextPaste();
            break;
        case kTextKindHome:
            if (t->Caret == 0) break;
            TextLeaveSelection();
            // The caret is set directly instead of through TextMoveCaret, so the selection and the
            // repaint have to be seen to here.
            t->Caret = t->ScrollStart = 0;
            TextSyncSelection();
            TextRepaint();
            break;
        case kTextKindEnd:
            TextLeaveSelection();
            // With VisibleEnd at the end of the text, TextFitToEnd finds the left edge that lets
            // the last characters show.
            t->Caret = t->VisibleEnd = TxPane()->ItemLength;
            TextFitToEnd();
            TextSyncSelection();
            TextRepaint();
            break;
        case kTextKindTab:
            TextLeaveSelection();
            return kPaneExitTab;
        case kTextKindShiftTab:
            return kPaneExitShiftTab;
        case kTextKindEnter:
            return kPaneExitEnter;
        default:
            break;
    }
    return kPaneExitHandled;
}

int TextFocusGained() {
    PaneRecord* p = TxPane();
    PaneTextPart* t = TxPart();
    TextFetch();
    ListSource* src = PaneSource();
    p->SourceItem = PaneSrcCurrent(src);
    p->ItemCount = PaneSrcCount(src);
    t->EditItem = p->SourceItem;
    t->ScrollStart = 0;
    if (t->TextState != kTextEmpty) {
        t->VisibleEnd = p->ItemLength;
        // The view is fitted to end at a caret that still lies in the text; one beyond it goes to
        // the end. With length 20 and caret 8, VisibleEnd starts as 8 and the paint then extends
        // it over whatever else fits.
        if (t->Caret <= t->VisibleEnd)
            t->VisibleEnd = t->Caret;
        else
            t->Caret = t->VisibleEnd;
        TextFitToEnd();
    } else {
        t->Caret = t->VisibleEnd = 0;
    }
    TextClearSelection();
    TextRepaint();
    return 0;
}

int TextFocusLost() {
    PaneRecord* p = TxPane();
    PaneTextPart* t = TxPart();
    CnvCaret(kTextCaretDestroy);
    TextStore();
    TextClearSelection();
    p->SourceItem = t->EditItem;
    // TextPaint draws text only in this state, so a field left empty shows its item again once the
    // focus has gone.
    t->TextState = kTextShown;
    TextRepaint();
    return 0;
}

// ---- Installers ----

void PaneInstallText() {
    (void)PaneInstallTextPart(std::unique_ptr<PaneTextPart>(new (std::nothrow) PaneTextPart));
}

void PaneInstallSpinText() {
    if (!PaneInstallTextPart(std::unique_ptr<PaneTextPart>(new (std::nothrow) PaneTextPart)))
        return;
    // These must follow the base installation, which sets its own paint and key methods.
    TextSetMethod(kPanePaint, SpinPaint);
    TextSetMethod(kPaneKeyMethod, SpinKey);
}

void PaneInstallTextKinds() {
    PaneSetInstaller(2, PaneInstallConsole);
    PaneSetInstaller(3, PaneInstallText);
    PaneSetInstaller(4, PaneInstallSpinText);
    // Kind 6 shares the plain text installer with kind 3.
    PaneSetInstaller(6, PaneInstallText);
    PaneSetInstaller(10, PaneInstallEditor);
}

// ---- Dispatchers ----

void PanePointerDrag(int slot) {
    PaneTextPart* t = TextSelectedWithSource(slot);
    // The bracket selects the pane's font and clip, which the drag needs both to measure
    // characters and to repaint.
    if (t != nullptr && t->PointerDrag != nullptr) PaneCallBracketed(t->PointerDrag, true);
}

void PaneSelectWord(int slot) {
    if (TextSelectedWithSource(slot) != nullptr) PaneCallBracketed(TextSelectWord, true);
}

// Needs no source, unlike the two dispatchers above, and does not repaint; the style shows at the
// next paint.
void PaneSetTextStyle(int slot, int value) {
    if (PaneAt(slot) == nullptr) return;
    PaneSelect(slot);
    if (PaneTextPart* t = PaneCurrentText()) t->Style = value;
}

void PaneSetInputMode(int slot, int mode) {
    // A mode out of range leaves the old one in force. Text already in the field is not checked
    // against a new mode; it governs later typing and pasting.
    if (PaneAt(slot) == nullptr || mode < kTextModeAny || mode > kTextModeDecimal) return;
    PaneSelect(slot);
    if (PaneTextPart* t = PaneCurrentText()) t->InputMode = mode;
}

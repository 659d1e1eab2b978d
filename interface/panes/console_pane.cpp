// Kind 2, the console: the pane is one input line to the right of the
// prompt inside the console area it was made with; the lines above it show
// the source's items entered before. Enter appends a new item and moves the
// input line down (on the last line the console scrolls up); Up and Down
// bring earlier items into the input line, keeping what was being typed.
#include "interface/panes/text_pane.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "interface/lists/list_sources.h"
#include "interface/panes/pane_source.h"
#include "interface/screens/control.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"

namespace {

constexpr int kCslKindEnter = 16, kCslKindUp = 20, kCslKindDown = 21;
constexpr int kCslCaretHide = 6;
constexpr int kCslPromptLength = 6;

PaneRecord* CslPane() {
    return PaneCurrent();
}

PaneConsolePart* CslPart() {
    return dynamic_cast<PaneConsolePart*>(PaneCurrentText());
}

int CslBackground() {
    int background = 0, text = 0;
    TextColours(&background, &text);
    return background;
}

void CslClipToConsole() {
    // The right and bottom edges are inclusive: left 10 with width 100 clips at 109.
    const PaneConsolePart* c = CslPart();
    CnvClip(c->ConsoleLeft, c->ConsoleTop, c->ConsoleLeft + c->ConsoleWidth - 1,
            c->ConsoleTop + c->ConsoleHeight - 1, 0);
}

void CslWritePrompt() {
    const PaneRecord* p = CslPane();
    int background = 0, text = 0;
    TextColours(&background, &text);
    CnvSetTextColour(text, background);
    // The prompt stands left of the pane's own rectangle, so it is placed from ConsoleLeft and
    // only its height comes from the pane.
    CnvTextOut(CslPart()->ConsoleLeft, p->Y + 1, 0, 0, kConsolePrompt, kCslPromptLength, 0);
}

// The input line at the current console line; a rectangle changed by the
// owner (the pane moved) becomes the new console area.
int CslMoved() {
    PaneRecord* p = CslPane();
    PaneConsolePart* c = CslPart();
    const std::array<std::int32_t, 4> now{p->X, p->Y, p->Width, p->Height};
    // Line is the input rectangle the console itself last set. If the pane still has it, nobody
    // moved the pane; without this test the narrow input line would be taken for the whole console
    // and the area would shrink on every call.
    if (now != c->Line) {
        c->ConsoleLeft = p->X;
        c->ConsoleTop = p->Y;
        c->ConsoleWidth = p->Width;
        c->ConsoleHeight = p->Height;
    }
    c->PromptWidth = CnvTextWidth(kConsolePrompt, kCslPromptLength);
    // A console at top 20 with height 100 and a line height of 15 gets rows of 16, so 6 lines;
    // with CurrentLine 2 the input line lies at 20 + 2 * 16 = 52.
    p->Height = CnvLineHeight() + 1;
    c->ConsoleLines = std::max(c->ConsoleHeight / p->Height, 1);
    // A console made smaller may have fewer lines than before, so the input line is pulled back
    // inside it.
    c->CurrentLine = std::clamp(c->CurrentLine, 0, c->ConsoleLines - 1);
    p->X = c->ConsoleLeft + c->PromptWidth;
    p->Y = c->ConsoleTop + c->CurrentLine * p->Height;
    p->Width = c->ConsoleWidth + 1 - c->PromptWidth;
    c->Line = {p->X, p->Y, p->Width, p->Height};
    TextFitToEnd();
    return 0;
}

// History item k into the newest item, the one being typed.
void CslShow(int k) {
    // Recalled text is copied into the newest item, so editing it never alters the earlier item it
    // came from. The text is read into a string first because the source then moves to the newest
    // item.
    PaneConsolePart* c = CslPart();
    ListSource* src = PaneSource();
    std::string text;
    if (k == c->Newest) {
        if (c->KeptValid) text = c->Kept;
    } else if (PaneSrcGoto(src, k) == 0) {
        text.assign(PaneSrcText(src));
    }
    // The edits below act on the source's current item, so it has to be the newest one again.
    PaneSrcGoto(src, c->Newest);
    TextFetch();
    const int old = CslPane()->ItemLength;
    // A negative count removes that many characters. If the source refuses, ItemShown stays as it
    // was and the input line keeps its text.
    if (old > 0 && src->Edit(-old, 0) == nullptr) return;
    if (!text.empty()) {
        char* at = src->Edit(static_cast<int>(text.size()), 0);
        if (at == nullptr) {
            CnvBeep();
            text.clear();
        } else {
            std::memcpy(at, text.data(), text.size());
        }
    }
    src->MarkChanged();
    // The kept text is back in the item now, so the copy is dropped; the next Up saves it afresh.
    if (k == c->Newest) {
        c->Kept.clear();
        c->KeptValid = false;
    }
    c->ItemShown = k;
    c->TextState = kTextShown;
    TextFetch();
    // The caret goes to the end of the recalled text, and the view is fitted to that end before
    // repainting.
    c->Caret = c->VisibleEnd = CslPane()->ItemLength;
    TextFitToEnd();
    TextRepaint();
}

int CslEnter() {
    PaneRecord* p = CslPane();
    PaneConsolePart* c = CslPart();
    ListSource* src = PaneSource();
    c->Anchor = -1;
    c->SelStart = c->SelEnd = 0;
    if (c->ScrollStart > 0) {
        c->ScrollStart = 0;
        TextRepaint();
    }
    CslClipToConsole();
    CnvFillBox(p->X, p->Y, p->X + p->Width, p->Y + p->Height, CslBackground());
    PaneSrcGoto(src, c->Newest);
    // If the source refuses a new item, Newest and CurrentLine stay put and typing goes on in the
    // same item. The exit code is the same as after success.
    if (src->Insert("", 0, nullptr) != 0) {
        CnvBeep();
        return kPaneExitEnter;
    }
    c->Newest = PaneSrcCurrent(src);
    c->ItemShown = c->Newest;
    c->Kept.clear();
    c->KeptValid = false;
    p->ItemCount = PaneSrcCount(src);
    p->SourceItem = c->EditItem = c->Newest;
    c->Caret = c->VisibleEnd = 0;
    // On the last line the picture moves up and CurrentLine stays: with 6 lines and CurrentLine 5,
    // FirstShown grows by one instead.
    if (c->CurrentLine >= c->ConsoleLines - 1) {
        CnvCaret(kCslCaretHide);
        CnvScrollRect(0, -p->Height, c->ConsoleLeft, c->ConsoleTop,
                      c->ConsoleLeft + c->ConsoleWidth - 1,
                      c->ConsoleTop + c->ConsoleLines * p->Height - 1);
        // Keeps the rule CslRedraw relies on: console line i shows item FirstShown + i.
        ++c->FirstShown;
        TextRepaint();
    } else {
        ++c->CurrentLine;
        p->Y = c->ConsoleTop + c->CurrentLine * p->Height;
        // Line must follow the pane's new Y, or CslMoved would take the step down for a move by
        // the owner and reset the console area.
        c->Line = {p->X, p->Y, p->Width, p->Height};
        TextRepaint();
    }
    CslWritePrompt();
    return kPaneExitEnter;
}

int CslKey() {
    PaneConsolePart* c = CslPart();
    int kind = 0;
    TranslateKey(&kind, nullptr, nullptr);
    switch (kind) {
        case kCslKindEnter:
            return CslEnter();
        case kCslKindUp:
            if (c->ItemShown > 1) {
                // Only text typed into the newest item is kept. With Newest 4 and "ab" typed, Up
                // keeps "ab" and shows item 3, a second Up shows item 2 without touching the copy,
                // and two Downs bring "ab" back.
                if (c->ItemShown == c->Newest) {
                    TextFetch();
                    c->Kept = CslPane()->ItemText;
                    c->KeptValid = true;
                }
                CslShow(c->ItemShown - 1);
            }
            return kPaneExitHandled;
        case kCslKindDown:
            if (c->ItemShown < c->Newest) CslShow(c->ItemShown + 1);
            return kPaneExitHandled;
        default:
            return TextKey();
    }
}

// Slot 19: the lines above the input line again, then the input line.
int CslRedraw() {
    PaneRecord* p = CslPane();
    PaneConsolePart* c = CslPart();
    if (c->Newest < 1) return 0;
    ListSource* src = PaneSource();
    int background = 0, text = 0;
    TextColours(&background, &text);
    CnvSetTextColour(text, background);
    for (int i = 0; i < c->CurrentLine; ++i) {
        const int y = c->ConsoleTop + i * p->Height;
        CnvFillBox(p->X, y, p->X + p->Width, y + p->Height, background);
        // The line was filled with background just before, so an item that cannot be reached
        // leaves it blank.
        if (PaneSrcGoto(src, c->FirstShown + i) != 0) continue;
        const std::string line(PaneSrcText(src));
        CnvTextOut(p->X + 1, y + 1, p->Width - 2, p->FontHeight, line.data(),
                   static_cast<int>(line.size()), p->FitMode);
    }
    // Reading the history moved the source; typing must find it on the newest item again.
    PaneSrcGoto(src, c->Newest);
    // The prompt is shown only while the input line is active, matching CslFocusLost, which wipes
    // it.
    if (TextIsActive()) CslWritePrompt();
    TextRepaint();
    return 0;
}

int CslFocusGained() {
    // The clip covers the whole console because the prompt lies outside the pane's rectangle.
    CslClipToConsole();
    CslWritePrompt();
    return TextFocusGained();
}

int CslFocusLost() {
    const PaneRecord* p = CslPane();
    const PaneConsolePart* c = CslPart();
    CslClipToConsole();
    // Fills just the prompt's strip on the input line; the text to its right is left to
    // TextFocusLost.
    CnvFillRect(c->ConsoleLeft, p->Y, c->PromptWidth, p->Height, CslBackground());
    return TextFocusLost();
}

void CslSetMethod(int method, PaneMethodFn fn) {
    CslPane()->methods[static_cast<std::size_t>(method - kPaneFirstMethod)] = fn;
}

}  // namespace

void PaneInstallConsole() {
    PaneRecord* p = PaneCurrent();
    if (p == nullptr) return;
    // A failed allocation passes null on, and a false result leaves before any method is replaced.
    if (!PaneInstallTextPart(std::unique_ptr<PaneTextPart>(new (std::nothrow) PaneConsolePart)))
        return;
    PaneConsolePart* c = CslPart();
    // Items count from 1, so a source without a current item still starts at 1.
    c->Newest = c->ItemShown = std::max(p->SourceItem, 1);
    // Replaces five methods only; the rest stay as PaneInstallTextPart set them. CslRedraw goes
    // into the store slot.
    CslSetMethod(kPaneStore, CslRedraw);
    CslSetMethod(kPaneKeyMethod, CslKey);
    CslSetMethod(kPaneFocusLost, CslFocusLost);
    CslSetMethod(kPaneMoved, CslMoved);
    CslSetMethod(kPaneFocusGained, CslFocusGained);
    // The layout needs the pane's font: measured in the dispatchers' bracket.
    PaneCallBracketed(CslMoved, false);
}

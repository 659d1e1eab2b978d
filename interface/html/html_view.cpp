/*
 * Shows a laid-out HTML document inside a bordered control. The control holds the settings and a
 * pane slot; the pane owns the document, and its methods work on the current pane. HtmlViewCreate
 * fills the control from its record and then makes the pane, whose installer reads those settings
 * back through the pane's owner. Later paints, moves and scrolls go from the control to the
 * document through WithPane, while reloads and scroll bar changes arrive at the pane's own
 * methods. HtmlViewRegister has to run before the first view is created.
 */
#include "interface/html/html_view.h"

#include <string>
#include <string_view>

#include "interface/controls/control_common.h"
#include "interface/controls/scroll_bars.h"
#include "interface/frames/frame_drawing.h"
#include "interface/panes/pane_source.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"

namespace {

// The type is compared before the cast, so null and controls of another type both give null.
HtmlViewControl* AsHtmlView(Control* o) {
    return o != nullptr && o->Type == kCtlTypeHtmlView ? static_cast<HtmlViewControl*>(o) : nullptr;
}

// Also null for an HTML pane without an extension, as when HtmlPaneInstall could not allocate one.
HtmlPane* HtmlPaneOf(PaneRecord* p) {
    return p != nullptr && p->Kind == kPaneKindHtml ? static_cast<HtmlPane*>(p->extension.get())
                                                    : nullptr;
}

// The first item of the list source a variable names; empty when none.
std::string FirstItemOf(std::uint32_t variable) {
    if (variable == 0) return {};
    ListSource* source = PaneSourceOf({variable, 0});
    if (source == nullptr || PaneSrcCount(source) < 1 || PaneSrcGoto(source, 1) != 0) return {};
    // The text is cut at its first NUL and copied, so the result no longer depends on the source.
    const std::string_view text = PaneSrcText(source);
    return std::string(text.substr(0, text.find('\0')));
}

// A number of 0 and one that CnvColour cannot resolve both give the fallback.
int ColourRgb(int number, int fallback) {
    COLORREF rgb = 0;
    return number != 0 && CnvColour(number, &rgb) ? static_cast<int>(rgb) : fallback;
}

// Reads the source names into the document; true when one changed (or
// nothing is loaded yet).
bool ReadSourceNames(const HtmlViewControl* view, HtmlDocument* d, std::string names[3]) {
    // Only `names` is written; the document's own names are compared, not changed. The array is
    // filled even when the result is false.
    for (int i = 0; i < 3; ++i)
        names[i] = FirstItemOf(view->sources[static_cast<std::size_t>(i)]);
    // The built-in text has no source names, so whatever the variables hold is ignored in mode 2.
    if (view->mode == 2) names[0] = names[1] = names[2] = "";
    return d->source == 0 || names[0] != d->keyed_file || names[1] != d->text_name ||
           names[2] != d->file_name;
}

// Loads and lays out the pane's document from the names; a document that
// cannot be loaded is freed and only its background shows.
void LoadPaneDocument(PaneRecord* p, HtmlPane* pane, const HtmlViewControl* view,
                      const std::string names[3]) {
    HtmlDocument& d = pane->document;
    // The old document goes first. Colours and rectangle are set after the free and before the
    // load, so that they are in place when the text is laid out.
    HtmlFreeDocument(&d);
    d.link_colour = kHtmlBlue;
    d.text_colour = ColourRgb(view->text_colour, kHtmlBlack);
    HtmlSetRectangle(&d, p->X, p->Y, p->Width, p->Height);
    const int errors = view->mode == 2 ? HtmlLoadBuiltIn(&d)
                                       : HtmlLoadDocument(&d, names[0].c_str(), names[1].c_str(),
                                                          names[2].c_str());
    // Set after the load, so the control's colour replaces whatever the load put there.
    d.background = ColourRgb(view->background, kHtmlSilver);
    if (errors != 0) {
        HtmlFreeDocument(&d);
        // Set once more after the free, so the pane has its background colour whatever the free
        // does to the field.
        d.background = ColourRgb(view->background, kHtmlSilver);
        return;
    }
    HtmlLayoutDocument(&d);
}

// A pane method inside a drawing bracket on its owner's window, clipped to
// the pane; nothing without an owner.
template <class F>
void WithPane(int slot, F f) {
    PaneRecord* p = PaneAt(slot);
    HtmlPane* pane = HtmlPaneOf(p);
    if (pane == nullptr) return;
    // Pane methods find their pane through PaneCurrent, so the slot is selected before f runs;
    // HtmlPaneMoved, called from HtmlViewMoved, depends on this. The pane selected before is not
    // restored here.
    PaneSelect(slot);
    HtmlViewControl* view = AsHtmlView(PaneOwner(p));
    if (view == nullptr) return;
    // The early returns lie before this point, so each begin gets its end. The clip sits inside
    // the drawing bracket and is closed first.
    CnvBeginDraw(view->Window);
    PaneClipBegin();
    f(p, pane, view);
    PaneClipEnd();
    CnvEndDraw();
}

// ---- Pane methods (on the current pane) ----

int HtmlPaneDestroy() {
    // Frees what the document holds; the HtmlPane object itself belongs to the pane record's
    // extension.
    if (HtmlPane* pane = HtmlPaneOf(PaneCurrent())) HtmlFreeDocument(&pane->document);
    return 0;
}

int HtmlPanePaint() {
    if (HtmlPane* pane = HtmlPaneOf(PaneCurrent())) HtmlPaintDocument(&pane->document);
    return 0;
}

int HtmlPaneMoved() {
    PaneRecord* p = PaneCurrent();
    HtmlPane* pane = HtmlPaneOf(p);
    if (pane == nullptr) return 0;
    HtmlDocument& d = pane->document;
    HtmlSetRectangle(&d, p->X, p->Y, p->Width, p->Height);
    if (d.text != nullptr) {
        const int first = d.first_line;
        HtmlLayoutDocument(&d);
        d.first_line = std::min(first, std::max(d.line_count, 1));
    }
    HtmlPaintDocument(&d);
    return 0;
}

int HtmlPaneReload() {
    PaneRecord* p = PaneCurrent();
    HtmlPane* pane = HtmlPaneOf(p);
    HtmlViewControl* view = AsHtmlView(PaneOwner(p));
    if (pane == nullptr || view == nullptr) return 0;
    std::string names[3];
    // Unchanged names end the reload here, without a load or a repaint.
    if (!ReadSourceNames(view, &pane->document, names)) return 0;
    LoadPaneDocument(p, pane, view, names);
    // A new document starts at its top, so the list's rows are put back before the paint.
    p->list.TopRow = 0;
    p->list.CurrentRow = 1;
    HtmlPaintDocument(&pane->document);
    return 0;
}

// The vertical bar moved: its position is the first line to show.
int HtmlPaneScrollTo(int bar_handle) {
    HtmlPane* pane = HtmlPaneOf(PaneCurrent());
    // A handle that finds no scroll bar leaves the document where it is.
    const ScrollBarControl* bar = CtlAsScrollBar(CtlFind(static_cast<std::uint32_t>(bar_handle)));
    if (pane == nullptr || bar == nullptr) return 0;
    HtmlScrollTo(&pane->document, bar->position);
    return 0;
}

// ---- Control slots ----

int HtmlViewFocusQuery(Control* o) {
    return PaneAt(o->PaneSlot) != nullptr ? 0 : -1;
}

int HtmlViewPaint(Control* o) {
    auto* v = static_cast<HtmlViewControl*>(o);
    if (!CtlShown(o)) return 0;
    // The border is drawn in the control's own box; the document is clipped to the pane inside it.
    CtlFrameBorder(o->Left, o->Top, o->Right, o->Bottom, v->border);
    WithPane(o->PaneSlot, [](PaneRecord*, HtmlPane* pane, HtmlViewControl*) {
        HtmlPaintDocument(&pane->document);
    });
    return 0;
}

int HtmlViewMoved(Control* o) {
    auto* v = static_cast<HtmlViewControl*>(o);
    PaneRecord* p = PaneAt(o->PaneSlot);
    if (p == nullptr) return 0;
    // The pane is the box less the border on each side: a width of 200 with a border of 2 gives
    // 196. A box narrower than its two borders gives 0, not a negative size. HtmlViewCreate uses
    // the same sums, and the two must agree.
    const int w = v->border_width;
    p->X = o->Left + w;
    p->Y = o->Top + w;
    p->Width = std::max(o->CurWidth - 2 * w, 0);
    p->Height = std::max(o->CurHeight - 2 * w, 0);
    // The new layout measures fonts, so it has to run inside the drawing bracket that WithPane
    // opens.
    WithPane(o->PaneSlot, [](PaneRecord*, HtmlPane*, HtmlViewControl*) { HtmlPaneMoved(); });
    return 0;
}

int HtmlViewFocusGained(Control* o) {
    PaneFocusGained(o->PaneSlot);
    return 0;
}

int HtmlViewFocusLost(Control* o) {
    PaneFocusLost(o->PaneSlot);
    return 0;
}

int HtmlViewDestroy(Control* o) {
    PaneDestroy(o->PaneSlot);
    // Back to -1, the value the slot has before a pane is made.
    o->PaneSlot = -1;
    return 0;
}

const JmpTable& HtmlViewTable() {
    // Built on the first call and shared by all HTML views; slots not set here keep their
    // value-initialised state.
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpFocusQuery] = HtmlViewFocusQuery;
        t[kJmpPaint] = HtmlViewPaint;
        t[kJmpMoved] = HtmlViewMoved;
        t[kJmpFocusGained] = HtmlViewFocusGained;
        t[kJmpFocusLost] = HtmlViewFocusLost;
        t[kJmpDestroy] = HtmlViewDestroy;
        return t;
    }();
    return table;
}

}  // namespace

void HtmlPaneInstall() {
    PaneRecord* p = PaneCurrent();
    if (p == nullptr) return;
    auto pane = std::unique_ptr<HtmlPane>(new (std::nothrow) HtmlPane);
    if (!pane) return;
    // Taken before the move below, which leaves `pane` empty.
    HtmlPane* html = pane.get();
    p->extension = std::move(pane);
    // Method numbers start at kPaneFirstMethod but the array at 0, hence the subtraction; list
    // methods have a base of their own.
    p->methods[kPaneDestroy - kPaneFirstMethod] = HtmlPaneDestroy;
    p->methods[kPanePaint - kPaneFirstMethod] = HtmlPanePaint;
    p->methods[kPaneReload - kPaneFirstMethod] = HtmlPaneReload;
    p->methods[kPaneMoved - kPaneFirstMethod] = HtmlPaneMoved;
    p->list.methods[kListVBarChanged - kListFirstMethod] = HtmlPaneScrollTo;
    const HtmlViewControl* view = AsHtmlView(PaneOwner(p));
    if (view == nullptr) return;
    std::string names[3];
    // The result is ignored because the first load happens in any case.
    ReadSourceNames(view, &html->document, names);
    // Fonts are measured on the view's window.
    CnvBeginDraw(view->Window);
    LoadPaneDocument(p, html, view, names);
    CnvEndDraw();
}

// The document belongs to the pane, so the pointer must not be kept beyond the pane's life.
HtmlDocument* HtmlPaneDocument(int slot) {
    HtmlPane* pane = HtmlPaneOf(PaneAt(slot));
    return pane != nullptr ? &pane->document : nullptr;
}

void HtmlViewScrollTo(HtmlViewControl* view, int line) {
    // A hidden view ignores the call; the line is not kept for later.
    if (view == nullptr || !CtlShown(view)) return;
    WithPane(view->PaneSlot, [line](PaneRecord*, HtmlPane* pane, HtmlViewControl*) {
        HtmlScrollTo(&pane->document, line);
    });
}

void HtmlViewRegister() {
    CtlRegisterType(kCtlTypeHtmlView, HtmlViewCreate);
    PaneSetInstaller(kPaneKindHtml, HtmlPaneInstall);
}

int HtmlViewCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace h = html_view_record;
    int result = 0;
    auto* o = CtlStartControl<HtmlViewControl>(r, parent, h::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &HtmlViewTable();
    o->Flags = static_cast<std::int32_t>(RecGet(r, h::kFlags));
    CtlReadBox(o, r, h::kX, h::kY, h::kWidth, h::kHeight);
    o->border = static_cast<int>(RecGet(r, h::kBorder));
    o->border_width = CtlBorderWidth(o->border);
    o->background = static_cast<int>(RecGet(r, h::kBackground));
    o->text_colour = static_cast<int>(RecGet(r, h::kTextColour));
    // A variable of 0 names no source. With {0, 7, 9} and BoundVar still 0, the loop below binds
    // the view to 7.
    o->sources = {RecGet(r, h::kKeyedFile), RecGet(r, h::kTextName), RecGet(r, h::kFileName)};
    // Bound to its first source: the pane manager reloads (CMD PaneReload)
    // only a pane whose owner is bound to a variable.
    for (const std::uint32_t variable : o->sources)
        if (o->BoundVar == 0) o->BoundVar = variable;
    o->mode = static_cast<int>(RecGet(r, h::kMode));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, h::kVisible)));
    o->TabOrder = 0;
    // The control is attached before its pane exists, so the slot says "none" until PaneCreate
    // returns one.
    o->PaneSlot = -1;
    CtlAttach(o, parent);
    const int w = o->border_width;
    // HtmlPaneInstall reads the sources, mode, colours and window through the owner passed here,
    // so they have to be set by now.
    o->PaneSlot = PaneCreate(o->Left + w, o->Top + w, std::max(o->CurWidth - 2 * w, 0),
                             std::max(o->CurHeight - 2 * w, 0), kPaneKindHtml, o);
    return result;
}

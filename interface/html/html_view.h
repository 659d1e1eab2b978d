// The HTML view (control type 12): a bordered area that shows a document
// of the renderer (html_render.h) in a pane of kind 8, scrolled by whole
// lines through the pane's list part.
//
//   SLOT  WHAT
//   15    may take the focus when it has a pane (0), else -1
//   19    paint: the border, then the document (when shown)
//   20    moved: the pane follows and the document is laid out again
//   21    focus gained, 22 lost: forwarded to the pane
//   23    destroy: the pane and its document go
//
// The pane (kind 8) reads the document's source names from the list
// sources its control's three variables name (each source's first item),
// loads and lays the document out when installed, and loads it again on a
// reload (PaneReload; the control is bound to the first of its variables)
// when a name changed. List method 54 (the vertical bar changed)
// scrolls to the bar's position as a line number.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "interface/html/html_render.h"
#include "interface/panes/pane_manager.h"
#include "interface/screens/control.h"

inline constexpr int kCtlTypeHtmlView = 12;
inline constexpr int kPaneKindHtml = 8;

struct HtmlViewControl : Control {
    int border = 0;
    int border_width = 0;
    int background = 0;   // colour number, 0 the document's own (silver)
    int text_colour = 0;  // colour number, 0 black
    // Variables naming the list sources of the keyed text file, the text's
    // name and the file.
    std::array<std::uint32_t, 3> sources{};
    int mode = 0;  // 2: the built-in agreement text
};

// The document a pane of kind 8 shows.
struct HtmlPane : PaneExtension {
    HtmlDocument document;
};

// Enters the constructor of type 12 and the installer of pane kind 8 (the
// program does at start-up, after the other control types).
void HtmlViewRegister();
// Builds the view and its pane from a record (type byte first): 42, or 0
// for a short record.
int HtmlViewCreate(std::span<const std::uint8_t> record, tScreen* parent);
// Installs pane kind 8 on the current pane: loads and lays out its document.
void HtmlPaneInstall();
// The document of a pane slot; null when the slot holds no HTML pane.
HtmlDocument* HtmlPaneDocument(int slot);
// Scrolls the view's document so that `line` is the first shown.
void HtmlViewScrollTo(HtmlViewControl* view, int line);

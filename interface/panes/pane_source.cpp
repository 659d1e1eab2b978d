/*
 * Gives panes null-tolerant access to a list source: without a source the helpers report no items,
 * no text or a failed move.
 */
#include "interface/panes/pane_source.h"

#include "interface/lists/list_sources.h"
#include "interface/lists/tree_cursor.h"

ListSource* PaneSrcFind(std::uint32_t handle) {
    if (ListSource* source = LsrcFind(handle)) return source;
    // A tree cursor shows as its outline.
    TreeCursor* cursor = TreeCursorFind(handle);
    return cursor != nullptr ? cursor->Outline() : nullptr;
}

int PaneSrcCount(ListSource* s) {
    return s != nullptr ? s->Count(1) : 0;
}

int PaneSrcCurrent(ListSource* s) {
    return s != nullptr ? s->dim(0).current : 0;
}

int PaneSrcGoto(ListSource* s, int n) {
    return s != nullptr ? s->Goto(0, n) : 1;
}

std::string_view PaneSrcText(ListSource* s) {
    return s != nullptr ? s->ItemText() : std::string_view();
}

// Edit(0, 0) is used here to write in place, so the text keeps its length. An empty item has no
// character to mark and gives false.
bool PaneSrcWriteFirst(ListSource* s, char c) {
    if (s == nullptr || s->ItemText().empty()) return false;
    char* text = s->Edit(0, 0);
    if (text == nullptr) return false;
    text[0] = c;
    s->MarkChanged();
    return s->Commit() == 0;
}

// What a pane asks of its list source: the items' count, the current item,
// a move to an item and the current item's text, and writing a mark over an
// item's first character. Only the rows a pane shows are read.
#pragma once

#include <cstdint>
#include <string_view>

class ListSource;

// The source a handle names (a tree cursor's: its outline); null when none.
ListSource* PaneSrcFind(std::uint32_t handle);
// Count(1): the items.
int PaneSrcCount(ListSource* source);
// The current item (from 1).
int PaneSrcCurrent(ListSource* source);
// Goto(0, n): 0 done, 1 when n is outside 1..count (nothing changes).
int PaneSrcGoto(ListSource* source, int n);
// The current item's text, valid until the source is next used.
std::string_view PaneSrcText(ListSource* source);
// Writes `c` over the first character of the current item's text and has
// the source keep the change (MarkChanged, Commit); false when it cannot.
bool PaneSrcWriteFirst(ListSource* source, char c);

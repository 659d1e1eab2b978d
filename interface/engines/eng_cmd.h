// EngCmd: the host functions (slot 1, opcode 194), through which language
// code commands the interface: picture animations, screens and controls
// (closing, enabling, repainting, showing, focus), the folders' tab row,
// the main window's title, size and the pointer's cursor, choice groups,
// statement texts evaluated in the current session, object stores, and
// panes.
//
// Operands in reading order (the first at the stack pointer); "text" is a
// StringOperand, ->r an address operand that receives the result word:
//
//   OP  OPERANDS                        OPERATION
//   0   control text                    picture: stop its animation (Command 4, slot 26)
//   1   control text                    picture: start its animation (Command 3, slot 26)
//   2   store, ->r                      object store: close
//   3   screen text                     destroy the screen's window slot
//   4   file text, ->r                  object store: create
//   5   value, control text             Enabled := value, repainted when it changed
//   6   value, screen text              Enabled := value on it and everything inside
//   7   control text                    pane: slot 19
//   8   ->r, screen text                its window slot, -1 none
//   9   ->size, name text, store, ->r   object store: find
//   10  control text                    repaint when shown
//   11  five words                      nothing
//   12  value, screen text              cursor 2 (wait) when value is 2, else 1 (arrow)
//   13  title text                      main window: title (3 characters or more), minimised
//   14  file text, ->r                  object store: open
//   15  value, control text             pane: paint row
//   16  screen text                     repaint its tree when shown
//   17  title text                      main window: title as 13, shown normally
//   18  value, group                    choice buttons of the group (below)
//   19  value, control text             its set-visible callback (2 shown, 1 hidden)
//   20  file text, store, ->r           object store: import
//   21  control text                    pane: list slot 62
//   22  control text                    pane: reload
//   23  value, control text             pane: list command
//   24  value, control text             folders (type 9): the tab row's mode
//   25  -                               main window maximised
//   26  statement text, word, ->r       evaluate the statement: 0, -1 a message
//   27  control text                    give it the focus
//
// Object stores (interface/images/bin_store.h) are handles of a table of
// their own: 0 from create or open when the store cannot be made or opened;
// a bad handle sets error 531 and gives -1 (close, find, import). Find writes
// the object's size only when it finds it. Stores left open are closed (their
// counts written) by EngCmdCloseStores or at the program's end.
//
// Panes (7, 15, 21, 22, 23) act on a control that has one (PaneSlot not
// -1) through the pane manager's dispatchers (interface/panes/
// pane_manager.h): 7 PaneCallSlot19 (a text pane's store, the console's
// redraw), 15 PanePaintRow of a shown control, 21 PaneCallListSlot62 (a
// tree back to its current row), 22 PaneReload, 23 PaneListCommand (the
// marks read again from the items); 15, 22 and 23 draw inside a bracket
// on the control's window.
//
// Operations above 27 consume nothing. A name that finds nothing makes the
// operation do nothing (->r of op 8 gets -1). A bad operand sets the reader's
// error and nothing is done.
//
// Names. A screen or group is named by its own name; a control by a
// compound name: the name of its screen or of a group inside it, one
// separator character of any kind, the control's name. A control's name is
// the text cell of its Id at its Level; a screen's or group's (whose Id is
// its screens-table handle) that entry's name; Id 0 has none. Comparisons ignore
// case. A screen or group is found as the first, over window slots 0-99 and
// then each screen's groups depth first, whose whole name is a prefix of the
// given name (an empty name matches nothing); its control is then the first
// object of its window's screen, in pre-order, whose name is exactly the
// rest.
//
// Choice groups (18): every choice button (type 19) of every open screen
// whose BoundVar equals the group: its group value (ValueB) becomes the
// value; it is repainted when it was selected (ValueB = ValueA) or becomes
// so.
//
// Statements (26): the word 0 gives -1 at once; so does a text longer than
// 255 characters, whose length its copy's length byte cannot hold. The
// listing width becomes 132 columns; the copy (length byte and text) runs
// in the current session; 0 when it left no message.
#pragma once

#include <cstdint>
#include <string_view>

struct Control;
struct tScreen;

std::uint32_t EngCmd(std::uint32_t operation, std::uint32_t sp);
// Stores EngCmd in its engine slot.
void InstallEngCmd();
// Closes every object store language code still holds.
void EngCmdCloseStores();

// The screen or group whose name is a prefix of `name`; *matched is set to
// its name's length. Null when none.
Control* CmdFindScreenObject(std::string_view name, std::size_t* matched);
// The control a compound name names; null when none.
Control* CmdFindControl(std::string_view name);

// Pulldown menus (DEFINE kind 3): a tree of cascades and items in the
// directory of pulldown menus, which the menu control reads in place.
//
// DEFINE PULLDOWN name, then lines:
//   Cascade "text"          an entry whose children follow, up to its END
//   Item "&text\tAccel"     an item; '&' marks the mnemonic, backslash and t
//                           start the accelerator text
//   Separator = Yes         flag 2 on the level's last entry (with none yet,
//                           on the cascade that holds the level)
//   Checkmark = Yes         flag 4 on the level's last entry
//   Enabled = No            flag 64 on the level's last entry
//   WHEN event instruction  the level's last item's WHEN list (def_segment.h)
//   END [name]              closes the innermost cascade, at the top the menu
// The opposite values (Separator = No ...) change nothing.
//
// The object: u16 its length, then entries from offset 2, every offset
// counted from the object's start:
//
//   OFFSET  WIDTH  FIELD
//   0       u8     flags: 1 item (clear: cascade), 2 separator, 4 check mark,
//                  8 accelerator text, 16 top level, 64 disabled
//   1       u8     mnemonic position from 1, 0 none
//   2       u16    item: its WHEN list's start (0 none); cascade: its first child
//   4       u16    the next entry of the same level, 0 the last
//   6       u8     text length n
//   7       u8     0 (the reader's width)
//   8       n      text
//   8 + n          with flag 8: [u8 accelerator length m][0][m characters]
//
// Errors (error word; an error abandons the block): 141 "=" missing; 167 no
// quoted text; 223 a value other than yes or no; 228 an unlisted word; 234
// words left; 236 an attribute or WHEN with no entry to belong to, or a
// WHEN on a cascade (whose field names its children); 553 the segment is
// full or the menu would pass 65535 bytes.
#pragma once

#include "compiler/defs/def_compile.h"

inline constexpr int kErrDefNoMenuEntry = 236;

namespace menuflag {
inline constexpr int kItem = 1;
inline constexpr int kSeparator = 2;
inline constexpr int kCheck = 4;
inline constexpr int kAccelerator = 8;
inline constexpr int kTop = 16;
inline constexpr int kDisabled = 64;
}  // namespace menuflag

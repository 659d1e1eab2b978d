// A readable dump of a store for debugging: the header, every directory
// entry with its words, and what each entry holds: the root-set table (entry
// 4 when its slots name key sets), key sets and bare indexes (their records
// and levels in the text IfsIndexDump writes), streams with their pages,
// record lists with their records, record tables with their geometry.
// The directory does not say what kind an entry is. Each entry is read as
// every kind, each reading walked whole (every record of a list, every page
// of a table's tree and of a stream, every record of an index), and shown as
// what it is: the first kind, in the order root-set table, key set, index,
// stream, list, table, whose words the entry holds as that kind's maker
// leaves them (an index just after its level-0 list, a key set's just after
// its record list too, a table's word 0 zero, ...) and that reads whole. A
// reading that fails is damage only when no other reading of the entry
// fits and reads whole; then the fitting one is shown with its damage.
#pragma once

#include <cstdio>

struct IfsStore;

// Writes the dump of an open store to `out`. What cannot be read is marked
// by a line "    damaged: <what>" where it was met, and the listing goes on
// with the next entry. Gives 0 when everything read; kIfsErrDamaged when
// something did not (kIfsErrIo when a read of the file failed); -1 when the
// store or out is null or no scratch file (std::tmpfile) can be had. The
// configuration's error word is left as it was.
[[nodiscard]] int IfsDumpStore(IfsStore* store, std::FILE* out);

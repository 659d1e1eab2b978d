// A readable dump of a store for debugging: the header, every directory
// entry with its words, and what each entry holds: the root-set table (entry
// 4 when its slots name key sets), key sets and bare indexes (their records
// and levels in the text IfsIndexDump writes), streams with their pages,
// record lists with their records, record tables with their geometry.
// The directory does not say what kind an entry is, so every reading that
// opens cleanly is shown; a root-set table or a consecutive stream cannot be
// anything else and is shown alone.
#pragma once

#include <cstdio>

struct IfsStore;

// Writes the dump of an open store to `out`. What cannot be read is marked
// by a line "    damaged: <what>" where it was met, and the listing goes on
// with the next entry. Gives 0 when everything read; kIfsErrDamaged when
// something did not (kIfsErrIo when a read of the file failed); -1 when the
// store or out is null. The configuration's error word is left as it was.
int IfsDumpStore(IfsStore* store, std::FILE* out);

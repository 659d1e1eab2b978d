// A readable dump of a store for debugging: the header, every directory
// entry with its words, and what each entry holds (index or key set with its
// levels, record list with its records, record table with its geometry).
// The directory does not say what kind an entry is, so every reading that
// opens cleanly is shown.
#pragma once

#include <cstdio>

struct IfsStore;

// Writes the dump of an open store to `out`. Gives 0, or -1 when the store
// is null.
int IfsDumpStore(IfsStore* store, std::FILE* out);

// Set entries of an array database: the DEFINE blocks' sets, table 0.
#include "foundation/storage/page_stream.h"
#include "runtime/files/array_db.h"

std::uint32_t AdbAddSetEntry(const char* name, std::uint32_t count, const char* description) {
    AdbHandle* h = AdbCurrent();
    if (!h) return 0;
    PageStream* sets = AdbStream(h, adbh::kSetStream);
    std::uint32_t at = 0;
    if (!sets || !PageStreamAllocWords(sets, kAdbSetEntryWords, &at) || at == 0) return 0;
    std::uint32_t entry[kAdbSetEntryWords] = {};
    entry[adbs::kCount] = count;
    entry[adbs::kCapacity] = count != 0 ? count : static_cast<std::uint32_t>(h->page_words);
    // The description before the name: a refused description leaves no name
    // behind that would keep the set from being defined again.
    if (description) {
        entry[adbs::kDescription] = AdbAppendDescription(h, description);
        if (entry[adbs::kDescription] == 0) return 0;
    }
    if (name) {
        entry[adbs::kName] = AdbAddName(h, 0, name, at);
        if (entry[adbs::kName] == 0) return 0;
    }
    if (PageStreamWrite(sets, entry, at, kAdbSetEntryWords) != 0 ||
        !AdbChainRecord(h, 0, sets, kAdbSetEntryWords, adbs::kNext, at))
        return 0;
    return at;
}

#include "interface/lists/list_sources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/storage/ifs_index.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/base/byte_order.h"
#include "host/base/handle_table.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

// A one-dimensional array of texts, as an array descriptor names it.
struct TextArray {
    std::int32_t storage = 0;
    std::int32_t base = 0;   // data address
    std::int32_t type = 0;   // n: characters of an element
    std::int32_t words = 0;  // words of an element
    std::int32_t elements = 0;
};

// False when `symbol` names no one-dimensional text array whose data holds
// its elements.
bool ArrayOf(std::int32_t symbol, TextArray* a) {
    if (symbol <= 0) return false;
    const auto s = static_cast<std::uint32_t>(symbol);
    const int error = Rt().error;
    const std::int32_t dims = VarDims(s);
    const std::int32_t type = VarTypeCode(s);
    const std::int32_t dim = VarDimension(s, 0);
    if (Rt().error != error || dims != 1 || type <= 0 || dim == 0) return false;
    const std::int32_t elements = dim < 0 ? -dim : SetElements(static_cast<std::uint32_t>(dim));
    if (Rt().error != error || elements <= 0) return false;
    const std::uint32_t data = VarResolve(s);
    if (data == 0 || Rt().error != error) return false;
    a->type = type;
    a->words = ValueWords(type);
    a->elements = elements;
    if (static_cast<std::int64_t>(elements) * a->words > VarSize(data) || a->words > kAccumWords)
        return false;
    a->storage = VarStorage(data);
    a->base = VarDataAddress(data);
    return Rt().error == error;
}

// Element i (from 0) of the array from `text` cut to its length.
bool PutElement(const TextArray& a, std::int32_t i, const std::uint8_t* text, std::size_t n) {
    std::uint8_t bytes[kAccumWords * 4] = {};
    // An empty record or prefix may come without an address.
    if (n > 0) std::memcpy(bytes, text, std::min(n, static_cast<std::size_t>(a.type)));
    for (int w = 0; w < a.words; ++w)
        Rt().accum_area[w] = le::GetS32(bytes + 4 * w);
    return VarWriteValues(a.storage, a.base, static_cast<std::int64_t>(i) * a.words, a.type) >= 0;
}

// The text of element i (from 0), up to its first NUL.
bool GetElement(const TextArray& a, std::int32_t i, std::string* out) {
    if (VarReadValues(a.storage, a.base, static_cast<std::int64_t>(i) * a.words, a.type) < 0)
        return false;
    std::uint8_t bytes[kAccumWords * 4] = {};
    for (int w = 0; w < a.words; ++w)
        le::Put32(bytes + 4 * w, static_cast<std::uint32_t>(Rt().accum_area[w]));
    const char* p = reinterpret_cast<const char*>(bytes);
    out->assign(p, strnlen(p, static_cast<std::size_t>(a.type)));
    return true;
}

// Gives an emptied list another prefix length, in its directory entry too.
bool SetEmptyListPrefix(RecList* list, std::size_t prefix) {
    IfsDirEntry e;
    if (!IfsReadDirEntry(list->store, list->entry, &e)) return false;
    e.param = static_cast<std::uint32_t>(prefix);
    e.first = list->first;
    e.count = list->count;
    e.last = list->last;
    if (!IfsWriteDirEntry(list->store, list->entry, e)) return false;
    list->prefix = static_cast<int>(prefix);
    return true;
}

}  // namespace

int LsrcCopyToArray(RecList* records, std::int32_t first, std::int32_t second) {
    TextArray a;
    TextArray b;
    if (!records || records->count == 0 || !ArrayOf(first, &a) || (second && !ArrayOf(second, &b)))
        return -1;
    const auto count = static_cast<std::int64_t>(records->count);
    if (count > a.elements || (second && count > b.elements)) return -1;
    const auto prefix = static_cast<std::size_t>(records->prefix);
    for (std::uint32_t i = 1; i <= records->count; ++i) {
        // The position says whether the move worked.
        (void)RecListGoto(records, i);
        int length = 0;
        std::uint8_t* start = nullptr;
        const std::uint8_t* data =
            records->position == i ? RecListGet(records, &length, &start, 0) : nullptr;
        if (!data) return -1;
        // Out of the page cache before a value is written (a unit's store may
        // share it).
        const std::vector<std::uint8_t> text(data, data + length);
        const std::vector<std::uint8_t> pre(start, start + prefix);
        const std::int32_t e = static_cast<std::int32_t>(i - 1);
        if (!PutElement(a, e, text.data(), text.size())) return -1;
        if (second && !PutElement(b, e, pre.data(), pre.size())) return -1;
    }
    return 0;
}

int RecordListFillFromArray(RecList** list_place, KeySet* set, std::int32_t first,
                            std::int32_t second) {
    if ((!list_place || !*list_place) && !set) return -1;
    TextArray a;
    TextArray b;
    if (!ArrayOf(first, &a) || (second && !ArrayOf(second, &b))) return -1;
    const std::size_t prefix = second ? static_cast<std::size_t>(b.type) : 0;
    // Every value first: nothing changes when one cannot be read.
    std::vector<std::string> texts;
    std::vector<std::string> prefixes;
    for (std::int32_t i = 0; i < a.elements; ++i) {
        std::string text;
        std::string pre;
        if (!GetElement(a, i, &text)) return -1;
        if (second && i < b.elements && !GetElement(b, i, &pre)) return -1;
        if (text.empty()) continue;
        pre.resize(prefix, '\0');
        texts.push_back(std::move(text));
        prefixes.push_back(std::move(pre));
    }
    if (set) {
        if (set->list->count != 0 || set->index->key_kind < 1) return -1;
        std::vector<char> pre(static_cast<std::size_t>(set->list->prefix), '\0');
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (!pre.empty())
                std::memcpy(pre.data(), prefixes[i].data(),
                            std::min(pre.size(), prefixes[i].size()));
            if (KeySetAdd(set, texts[i].data(), static_cast<int>(texts[i].size()),
                          pre.empty() ? nullptr : pre.data()) == 0)
                return -1;
        }
        return 0;
    }
    // The list keeps its directory entry: its name and the list sources over
    // it go on naming it.
    RecList* list = *list_place;
    if (static_cast<int>(prefix) > RecListMaxRecord(list->store)) return -1;
    while (list->count > 0 && RecListRewind(list) == 0)
        if (RecListDelete(list) != 0) return -1;
    if (static_cast<std::size_t>(list->prefix) != prefix && !SetEmptyListPrefix(list, prefix))
        return -1;
    RecListBeforeFirst(list);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (RecListInsert(list, texts[i].data(), static_cast<int>(texts[i].size()),
                          prefix ? prefixes[i].data() : nullptr) != 0)
            return -1;
    return 0;
}

#include "interface/panes/pane_source.h"

#include "foundation/storage/rec_list.h"
#include "interface/lists/list_sources.h"

namespace {

// The record an item of a record-list source stands for.
std::uint32_t PaneSrcRecord(const ListSource* s, std::int32_t item) {
    return s->kind_word != 0 ? static_cast<std::uint32_t>(s->kind_word)
                             : static_cast<std::uint32_t>(item);
}

}  // namespace

ListSource* PaneSrcFind(std::uint32_t handle) {
    return const_cast<ListSource*>(LsrcFind(handle));
}

int PaneSrcCount(ListSource* s) {
    if (s == nullptr || s->records == nullptr) return 0;
    return s->kind_word != 0 ? 1 : static_cast<int>(RecListCount(s->records));
}

int PaneSrcCurrent(ListSource* s) {
    return s != nullptr ? s->dim[0].current : 0;
}

int PaneSrcGoto(ListSource* s, int n) {
    if (s == nullptr || n < 1 || n > PaneSrcCount(s)) return 1;
    s->dim[0].current = n;
    return 0;
}

std::string_view PaneSrcText(ListSource* s) {
    if (s == nullptr || s->records == nullptr) return {};
    int length = 0;
    const std::uint8_t* data =
        RecListAt(s->records, PaneSrcRecord(s, s->dim[0].current), &length, nullptr, 0);
    if (data == nullptr || length <= 0) return {};
    return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)};
}

bool PaneSrcWriteFirst(ListSource* s, char c) {
    if (s == nullptr || s->records == nullptr) return false;
    int length = 0;
    std::uint8_t* data =
        RecListAt(s->records, PaneSrcRecord(s, s->dim[0].current), &length, nullptr, 1);
    if (data == nullptr || length <= 0) return false;
    data[0] = static_cast<std::uint8_t>(c);
    return true;
}

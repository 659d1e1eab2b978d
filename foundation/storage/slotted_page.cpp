#include "foundation/storage/slotted_page.h"

#include <bit>
#include <cstring>
#include <vector>

#include "host/base/byte_order.h"

namespace {

int Boundary(const std::uint8_t* page, int k) {
    return le::GetS16(page + 2 * k);
}
void SetBoundary(std::uint8_t* page, int k, int v) {
    le::Put16(page + 2 * k, static_cast<std::uint16_t>(v));
}

// Count c when the header words describe a sane page: boundary 1 = P and the
// lowest record start b(c+1) lies between the slot array's end and P.
int CheckedCount(const std::uint8_t* page, int page_size) {
    if (page_size < 4 || page_size > kSlotPageMaxSize) return -1;
    int c = le::GetS16(page);
    if (c < 0 || 2 * c + 4 > page_size) return -1;
    if (Boundary(page, 1) != page_size) return -1;
    int low = Boundary(page, c + 1);
    if (low < 2 * c + 4 || low > page_size) return -1;
    return c;
}

// Bounds of record k, checked so that [start, end) lies inside the page.
bool RecordBounds(const std::uint8_t* page, int page_size, int c, int k, int* start, int* end) {
    if (k < 1 || k > c) return false;
    int e = Boundary(page, k);
    int s = Boundary(page, k + 1);
    if (s < 2 * c + 4 || s > e || e > page_size) return false;
    *start = s;
    *end = e;
    return true;
}

// Subtracts `change` from boundaries from..to, each modulo 2^16 as
// SetBoundary stores it. Every insert and delete in the middle of a page
// renumbers half its slots: on a little-endian host the words are updated in
// place, which the compiler turns into vector code.
void ShiftBoundaries(std::uint8_t* page, int from, int to, int change) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto d = static_cast<std::uint16_t>(change);
        std::uint8_t* p = page + 2 * from;
        for (int n = to - from + 1; n > 0; --n, p += 2) {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            v = static_cast<std::uint16_t>(v - d);
            std::memcpy(p, &v, 2);
        }
    } else {
        for (int j = from; j <= to; ++j)
            SetBoundary(page, j, Boundary(page, j) - change);
    }
}

// SlotPageResize on a page whose count c, record k's bounds [s, e) and lowest
// record start were checked.
std::uint8_t* ResizeChecked(std::uint8_t* page, int c, int k, int s, int e, int low, int place,
                            int change) {
    const int len = e - s;
    if (place < 0 || place > len) return nullptr;
    if (change < 0 && change < place - len) return nullptr;  // removes past the end
    if (change > low - (2 * c + 4)) return nullptr;
    // The block from the lowest record start up to the place moves by -change
    // (removing, the bytes [s+place, s+place-change) vanish under it); records
    // 1..k-1 and the tail of record k behind the place stay.
    const int block = s + place - low;
    if (change != 0 && block > 0) std::memmove(page + low - change, page + low, block);
    ShiftBoundaries(page, k + 1, c + 1, change);
    return page + s - change + place;
}

}  // namespace

void SlotPageFormat(std::uint8_t* page, int page_size) {
    le::Put16(page, 0);
    SetBoundary(page, 1, page_size);
}

int SlotPageCount(const std::uint8_t* page, int page_size) {
    return CheckedCount(page, page_size);
}

std::uint8_t* SlotPageGet(std::uint8_t* page, int page_size, int k, int* length) {
    int c = CheckedCount(page, page_size);
    int s, e;
    if (c < 0 || !RecordBounds(page, page_size, c, k, &s, &e)) return nullptr;
    if (length) *length = e - s;
    return page + s;
}

int SlotPageFree(const std::uint8_t* page, int page_size, bool for_new_record) {
    int c = CheckedCount(page, page_size);
    if (c < 0) return -1;
    int f = Boundary(page, c + 1) - (2 * c + 4) - (for_new_record ? 2 : 0);
    return f < 0 ? 0 : f;
}

std::uint8_t* SlotPageResize(std::uint8_t* page, int page_size, int k, int place, int change) {
    int c = CheckedCount(page, page_size);
    int s, e;
    if (c < 0 || !RecordBounds(page, page_size, c, k, &s, &e)) return nullptr;
    return ResizeChecked(page, c, k, s, e, Boundary(page, c + 1), place, change);
}

std::uint8_t* SlotPageInsert(std::uint8_t* page, int page_size, int i, int n) {
    int c = CheckedCount(page, page_size);
    if (c < 0 || n < 0) return nullptr;
    if (i < 0) i = c;
    if (i > c) return nullptr;
    int low = Boundary(page, c + 1);
    if (n > low - (2 * c + 4) - 2) return nullptr;
    // The new slot i+1 starts as an empty record at the start of record i;
    // the lowest record start moves up one slot with the others.
    const int at = Boundary(page, i + 1);
    std::memmove(page + 2 * (i + 2), page + 2 * (i + 1), 2 * (c + 1 - i));
    le::Put16(page, static_cast<std::uint16_t>(c + 1));
    if (at < 2 * (c + 1) + 4 || at > page_size) return nullptr;  // damaged: out of order
    return ResizeChecked(page, c + 1, i + 1, at, at, low, 0, n);
}

int SlotPageDelete(std::uint8_t* page, int page_size, int k) {
    int c = CheckedCount(page, page_size);
    int s, e;
    if (c < 0 || !RecordBounds(page, page_size, c, k, &s, &e)) return -1;
    if (c == 1) {
        SlotPageFormat(page, page_size);
        return 1;
    }
    if (!ResizeChecked(page, c, k, s, e, Boundary(page, c + 1), 0, -(e - s))) return -1;
    // Drop boundary k+1 (now equal to boundary k).
    std::memmove(page + 2 * (k + 1), page + 2 * (k + 2), 2 * (c - k));
    le::Put16(page, static_cast<std::uint16_t>(c - 1));
    return 0;
}

int SlotPageSplit(std::uint8_t* page, std::uint8_t* empty_page, int page_size, int i) {
    int c = CheckedCount(page, page_size);
    if (c < 0) return -1;
    if (i < 0) i = c / 2;
    if (i > c) return -1;
    int top = Boundary(page, i + 1);  // end of the moved block
    int low = Boundary(page, c + 1);
    if (top < low || top > page_size) return -1;
    int shift = page_size - top;
    int moved = c - i;
    SlotPageFormat(empty_page, page_size);
    std::memcpy(empty_page + low + shift, page + low, top - low);
    for (int j = 1; j <= moved; ++j)
        SetBoundary(empty_page, j + 1, Boundary(page, i + j + 1) + shift);
    le::Put16(empty_page, static_cast<std::uint16_t>(moved));
    le::Put16(page, static_cast<std::uint16_t>(i));
    return 0;
}

namespace {

// Count of a page whose boundaries all descend from P to at least the slot
// array's end; -1 otherwise.
int OrderedCount(const std::uint8_t* page, int page_size) {
    const int c = CheckedCount(page, page_size);
    if (c < 0) return -1;
    for (int k = 1; k <= c; ++k)
        if (Boundary(page, k + 1) > Boundary(page, k)) return -1;
    return c;
}

// The bytes `from` needs the run of moves to start from: it is rewritten in
// place while its old boundaries and records are still read.
std::vector<std::uint8_t>& Scratch(const std::uint8_t* page, int page_size) {
    thread_local std::vector<std::uint8_t> copy;
    copy.assign(page, page + page_size);
    return copy;
}

// Room in `to` for n more records holding `bytes` in all, as n inserts of one
// record each check it.
bool Fits(const std::uint8_t* to, int count, int n, int bytes) {
    return bytes + 2 * n <= Boundary(to, count + 1) - (2 * count + 4);
}

// The counts of two pages a move of n records may go between: distinct,
// sound, `from` fully in order and keeping at least one record.
bool MoveCounts(const std::uint8_t* from, const std::uint8_t* to, int page_size, int n, int* c,
                int* ct) {
    *c = OrderedCount(from, page_size);
    *ct = CheckedCount(to, page_size);
    return from != to && *c >= 0 && *ct >= 0 && n >= 1 && n < *c;
}

}  // namespace

int SlotPageMoveFirst(std::uint8_t* from, std::uint8_t* to, int page_size, int n) {
    int c, ct;
    if (!MoveCounts(from, to, page_size, n, &c, &ct)) return -1;
    const int P = page_size;
    const int low = Boundary(from, c + 1);
    const int cut = Boundary(from, n + 1);  // records 1..n lie in [cut, P)
    const int moved = P - cut;
    if (!Fits(to, ct, n, moved)) return -1;
    // Appended to `to`: the records keep their order and bytes, and each new
    // boundary is the lowest record start of its step.
    const int low_to = Boundary(to, ct + 1);
    std::memcpy(to + low_to - moved, from + cut, static_cast<std::size_t>(moved));
    for (int i = 1; i <= n; ++i)
        SetBoundary(to, ct + 1 + i, low_to - (P - Boundary(from, i + 1)));
    le::Put16(to, static_cast<std::uint16_t>(ct + n));
    // Deleting record 1 moves the block below it (records 2..c) up over it and
    // leaves the bytes under the block's new start as they were; the old last
    // slot word stays behind the shortened slot array.
    const std::vector<std::uint8_t>& old = Scratch(from, P);
    const std::uint8_t* o = old.data();
    std::memcpy(from + low + moved, o + low, static_cast<std::size_t>(cut - low));
    for (int i = 1; i <= n; ++i) {
        const int start = P - le::GetS16(o + 2 * i);  // bytes records 1..i-1 held
        const int length = le::GetS16(o + 2 * i) - le::GetS16(o + 2 * i + 2);
        const int block = le::GetS16(o + 2 * i + 2) - low;
        const int kept = length < block ? length : block;
        std::memcpy(from + low + start, o + low, static_cast<std::size_t>(kept));
        if (length > kept)
            std::memcpy(from + low + start + kept, o + low + block,
                        static_cast<std::size_t>(length - kept));
    }
    for (int k = 1; k <= c - n + 1; ++k)
        SetBoundary(from, k, le::GetS16(o + 2 * (k + n)) + moved);
    for (int i = 1; i <= n; ++i)
        SetBoundary(from, c - i + 2, low + P - le::GetS16(o + 2 * (i + 1)));
    le::Put16(from, static_cast<std::uint16_t>(c - n));
    return 0;
}

int SlotPageMoveLast(std::uint8_t* from, std::uint8_t* to, int page_size, int n) {
    int c, ct;
    if (!MoveCounts(from, to, page_size, n, &c, &ct)) return -1;
    const int P = page_size;
    const int low = Boundary(from, c + 1);
    const int top = Boundary(from, c - n + 1);  // records c-n+1..c lie in [low, top)
    const int moved = top - low;
    if (!Fits(to, ct, n, moved)) return -1;
    // Inserted at the front of `to`: its records move down under the new ones.
    const int low_to = Boundary(to, ct + 1);
    std::memmove(to + low_to - moved, to + low_to, static_cast<std::size_t>(P - low_to));
    std::memcpy(to + P - moved, from + low, static_cast<std::size_t>(moved));
    std::memmove(to + 2 * (n + 1), to + 2, 2 * static_cast<std::size_t>(ct + 1));
    ShiftBoundaries(to, n + 1, n + ct + 1, moved);
    for (int m = 1; m <= n; ++m)
        SetBoundary(to, m, Boundary(from, c - n + m) + P - top);
    le::Put16(to, static_cast<std::uint16_t>(ct + n));
    // Deleting the last record moves nothing: its bytes stay, and so does its
    // end boundary, in the word behind the shortened slot array.
    std::memmove(from + 2 * (c - n + 2), from + 2 * (c - n + 1), 2 * static_cast<std::size_t>(n));
    le::Put16(from, static_cast<std::uint16_t>(c - n));
    return 0;
}

bool SlotPageCheck(const std::uint8_t* page, int page_size) {
    int c = CheckedCount(page, page_size);
    if (c < 0) return false;
    for (int k = 1; k <= c; ++k)
        if (Boundary(page, k + 1) > Boundary(page, k)) return false;
    return true;
}

/*
 * Finds an object in a block-file unit by name or number and returns its record, checked and in
 * second-format layout. The unit header supplies the root of a B-tree index, the tree gives the
 * record's word position, and the record is read into the caller's buffer. Variable records from a
 * first-format unit are rewritten there before the parser checks them. Failures return 0 with the
 * error word set.
 */
#include "runtime/files/block_objects.h"

#include <algorithm>

#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"

namespace {

constexpr int kSetTextAt = 7;
constexpr int kVarDimsAt = 4;
constexpr int kVarElementWordsAt = 5;
constexpr int kVarExtentsAt = 6;
constexpr int kFirstFormatDimsAt = 5;
constexpr std::int32_t kDefaultWidth = 8;

// A positive type counts bytes, rounded up to whole words: 9 gives 3. Zero or a negative type
// takes one word.
std::int32_t ElementWords(std::int32_t type) {
    return type > 0 ? (type - 1) / 4 + 1 : 1;
}

int Fail(int error) {
    RtSetError(error);
    return 0;
}

// Turns a first-format variable record into the second format in place.
bool CompleteFirstFormat(std::int32_t* r) {
    const int n = r[0];
    const std::int64_t d = static_cast<std::int64_t>(r[kFirstFormatDimsAt]) - 1;
    // Extents must end before the name at n - 2, where the new tail starts; otherwise the loop
    // below would read words already overwritten. This also rejects n below 8.
    if (d < 0 || kVarExtentsAt + d > n - 2) return false;
    // With n = 12 and d = 2 the record grows to 16 words: width, 0, two negated extents, name and
    // number fill words 10 to 15.
    const std::int64_t grown = n + d + 2;
    if (grown > kObjectWords) return false;
    const std::int32_t name = r[n - 2];
    const std::int32_t number = r[n - 1];
    std::int32_t* tail = r + n - 2;
    *tail++ = r[2] > 0 ? r[2] : kDefaultWidth;
    *tail++ = 0;
    for (std::int64_t i = 0; i < d; ++i)
        *tail++ = static_cast<std::int32_t>(-static_cast<std::int64_t>(r[kVarExtentsAt + i]));
    *tail++ = name;
    *tail = number;
    r[0] = static_cast<std::int32_t>(grown);
    r[kVarDimsAt] = static_cast<std::int32_t>(d + 1);
    r[kVarElementWordsAt] = ElementWords(r[2]);
    return true;
}

}  // namespace

// The pointers set in `out` refer into `r`, so `r` must outlive it. After false, `out` may be
// partly filled.
bool ParseObjectRecord(const std::int32_t* r, ObjectRecord* out) {
    *out = ObjectRecord{};
    const std::int64_t n = r[0];
    if (n < 4 || n > kObjectWords) return false;
    out->length = static_cast<int>(n);
    out->name = r[n - 2];
    out->number = r[n - 1];
    const std::int64_t body_end = n - 2;  // words before the name
    if (r[1] == 0) {
        out->is_set = true;
        out->size = r[2];
        out->links = r + 3;
        const std::int32_t t = r[kSetTextAt];
        if (out->size < 0 || t < 0 || kSetTextAt + 1 + DescriptionWords(t) > body_end) return false;
        out->text_length = t;
        out->text = r + kSetTextAt;
        return true;
    }
    out->size = r[1];
    out->type = r[2];
    out->data_position = r[3];
    const std::int64_t d = static_cast<std::int64_t>(r[kVarDimsAt]) - 1;
    if (out->size < 0 || out->data_position < 0 || d < 0) return false;
    const std::int64_t text_at = kVarExtentsAt + d;
    if (text_at + 1 > body_end) return false;
    const std::int32_t t = r[text_at];
    if (t < 0) return false;
    const std::int64_t after_text = text_at + 1 + DescriptionWords(t);
    if (after_text > body_end) return false;
    out->dims = static_cast<int>(d);
    out->element_words = r[kVarElementWordsAt];
    out->extents = r + kVarExtentsAt;
    for (int i = 0; i < out->dims; ++i)
        if (out->extents[i] < 0) return false;
    out->text_length = t;
    out->text = r + text_at;
    // The display tail is optional: with two dimensions it needs four words, and a shorter
    // remainder still parses, with has_display left false.
    if (body_end - after_text >= 2 + d) {
        out->has_display = true;
        out->display_width = r[after_text];
        out->decimals = r[after_text + 1];
        out->dim_sets = r + after_text + 2;
    }
    return true;
}

int UnitFindObject(int unit, std::int32_t name, std::int32_t* record) {
    std::int32_t header[unithdr::kWords];
    if (UnitReadWords(unit, header, unithdr::kWords, 0) != 0) return Fail(kErrObjectLookup);
    const bool second = header[unithdr::kFormat] != 0;
    std::int32_t key = name;
    int keylen = -2;
    std::int32_t root = header[unithdr::kFirstNameRoot];
    if (second) {
        root = header[unithdr::kNameRoot];
        const std::int32_t number = PackedNameNumber(static_cast<std::uint32_t>(name));
        // In the second format, -12 looks up number 12, as does a name for which PackedNameNumber
        // gives 12.
        if (name <= 0 || number > 0) {
            key = name <= 0 ? static_cast<std::int32_t>(-static_cast<std::int64_t>(name)) : number;
            keylen = -1;
            root = header[unithdr::kNumberRoot];
        }
    }
    // Root 0 passes, since the lookup itself reports it as a missing root.
    if (root < 0) {
        Rt().io_status = kIoDamaged;
        return Fail(kErrObjectLookup);
    }
    std::int32_t position = 0;
    if (BTreeLookup(unit, &key, keylen, static_cast<std::uint32_t>(root), &position) != 0)
        return Fail(kErrObjectLookup);
    if (position <= 0) {
        Rt().io_status = kIoDamaged;
        return Fail(kErrObjectRecord);
    }
    const auto pos = static_cast<std::uint32_t>(position);
    if (UnitReadWords(unit, record, 1, pos) != 0) return Fail(kErrObjectLength);
    const std::int32_t n = record[0];
    if (n < 1 || n > kObjectWords || UnitReadWords(unit, record, n, pos) != 0 || record[0] != n) {
        // A failed read keeps its own status; a bad length becomes damage.
        if (Rt().io_status == 0) Rt().io_status = kIoDamaged;
        return Fail(kErrObjectRecord);
    }
    ObjectRecord parsed;
    const bool variable = n > 1 && record[1] != 0;
    // Conversion must precede parsing, which expects the dimension count in word 4.
    if ((!second && variable && !CompleteFirstFormat(record)) ||
        !ParseObjectRecord(record, &parsed)) {
        Rt().io_status = kIoDamaged;
        return Fail(kErrObjectRecord);
    }
    // Conversion may have lengthened the record, so n can be out of date here.
    return record[0];
}

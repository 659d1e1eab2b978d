/*
 * Keeps the list sources in one handle table and implements the numbered, record-list and
 * text-buffer kinds. A creator checks its input, builds a source and returns its handle. Callers
 * turn the handle back into a source, make an item current with Goto and then read or edit it. A
 * record source looks its list up again on each use, and a text source in runtime memory resolves
 * its address again, so neither keeps a pointer between calls. Record edits wait in a buffer until
 * Commit writes them to the current record, so Commit has to run before the current item changes.
 */
#include "interface/lists/list_sources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/storage/rec_list.h"
#include "host/base/handle_table.h"
#include "interface/lists/list_edit_buffer.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/eng_ifs.h"
#include "runtime/engines/eng_mth.h"

namespace {

host::HandleTable<std::unique_ptr<ListSource>>& SourceTable() {
    static host::HandleTable<std::unique_ptr<ListSource>> t(host::HandleKind::kRuntimeListSource);
    return t;
}

// Copies at most `cap` characters and stops early at a NUL: 30 characters with cap 24 give 24, and
// "ab", NUL, "cd" with length 5 gives "ab". Null text or a length below 1 gives an empty string.
std::string LsrcBounded(const char* text, int length, int cap) {
    if (!text || length <= 0) return {};
    return std::string(text, strnlen(text, static_cast<std::size_t>(std::min(length, cap))));
}

std::string LsrcCountTitle(std::int32_t n) {
    return "(" + std::to_string(n) + ")";
}

// Kind 2: the items 1..n, titled by a text of their own.
class NumberedSource : public ListSource {
  public:
    NumberedSource(std::string title, std::int32_t n) : ListSource(kLsrcNumbered), title_(title) {
        dim_[0].count = n;
        // An empty range has no current item, so ItemText gives an empty text for it.
        dim_[0].current = n > 0 ? 1 : 0;
    }
    std::string Title(int part) override {
        return part == 0 && !title_.empty() ? title_ : LsrcCountTitle(dim_[0].count);
    }
    // Digits of n, the brackets and the title.
    int Width() override {
        // For n = 120 and the title "rows" this is 3 + 2 + 4 = 9.
        return static_cast<int>(std::to_string(dim_[0].count).size() + 2 + title_.size());
    }
    std::string_view ItemText() override {
        // The text is held in a member because the returned view only points at it; the next call
        // overwrites it.
        text_ = dim_[0].current > 0 ? LsrcCountTitle(dim_[0].current) : std::string();
        return text_;
    }

  private:
    std::string title_;
    std::string text_;
};

// The record list a handle of the storage engine names, or a set of a
// loaded specification (EngMth); nullptr when neither names one now.
RecList* LsrcEngineRecords(std::uint32_t handle, bool* key_set) {
    // The storage engine is asked first; a specification's sets are tried only when it finds
    // nothing.
    RecList* list = IfsEngineRecords(handle, key_set);
    return list != nullptr ? list : EngMthSetRecords(handle, key_set);
}

// Kind 5: the records of a record list, which the storage engine names by a
// handle (or the source owns), or of a specification's set. The list is
// looked up on every use.
class RecordSource : public ListSource {
  public:
    RecordSource(std::uint32_t handle, LsrcOwnedList owned, std::uint32_t record, std::string name)
        : ListSource(kLsrcRecordList),
          handle_(handle),
          owned_(std::move(owned)),
          name_(std::move(name)) {
        // Must be set before Count runs below, since Shown reads it to choose between one record
        // and all.
        kind_word_ = static_cast<std::int32_t>(record);
        // Starts on the first item; Count then lowers this to 0 when there is nothing to show.
        dim_[0].current = 1;
        (void)Count(0);
    }

    int Goto(int part, std::int32_t n) override {
        // Commit writes to the current record, so it runs before the move. It also drops a loaded
        // but unchanged buffer, which ItemText would otherwise go on showing for the new row. A
        // refused n or the row already current leaves the edit pending, and a failed write does
        // not stop the move.
        if (part == 0 && n != dim_[0].current && n >= 1 && n <= Count(0)) (void)Commit();
        return ListSource::Goto(part, n);
    }
    std::string Title(int part) override {
        return part == 0 && !name_.empty() ? name_ : LsrcCountTitle(Count(0));
    }
    char* Edit(int delta, int position) override {
        // The record is loaded on the first edit only, so later calls build on the changes already
        // in the buffer. A record too long for the buffer is refused by Load.
        if (!edit_.loaded && Load() != 0) return nullptr;
        return edit_.Apply(delta, position, kLsrcEditBytes);
    }
    std::string ItemData() override {
        RecList* list = Records();
        std::uint8_t* start = nullptr;
        int length = 0;
        // `start` is where the record's prefix begins; the data length is not needed here. A list
        // with prefix length 0 gives an empty string.
        if (!list || !At(list, &length, &start)) return {};
        return std::string(reinterpret_cast<const char*>(start),
                           static_cast<std::size_t>(list->prefix));
    }
    int Insert(const char* text, int length, const void* prefix) override {
        RecList* list = Records();
        // Records must run first, because it refreshes key_set_. A view of one single record takes
        // no new ones either.
        if (!list || key_set_ || kind_word_ != 0 || length < 0) return 1;
        (void)Commit();
        // The cursor is placed after Commit, which moves it itself. With no current item, as after
        // Clear, the new record becomes the first; otherwise it goes behind the current one, so
        // inserting at item 3 of 5 makes item 4 of 6.
        if (dim_[0].current == 0 || list->count == 0)
            RecListBeforeFirst(list);
        else if (!At(list, nullptr, nullptr))
            return 1;
        if (RecListInsert(list, text, length, prefix) != 0) return 1;
        dim_[0].current = static_cast<std::int32_t>(list->position);
        dim_[0].count = static_cast<std::int32_t>(list->count);
        width_ = std::max(width_, length);
        return 0;
    }
    // The longest record read so far: the first records on the first call,
    // then every record shown. A long list is never read whole for it.
    int Width() override {
        RecList* list = Records();
        if (!list) return 0;
        if (!width_scanned_) {
            // Set before the scan so that it runs once, even over an empty list. With 5000 records
            // only 1 to 1000 are measured here; a longer record 3000 counts once ItemText has read
            // it.
            width_scanned_ = true;
            const std::uint32_t n = std::min<std::uint32_t>(Shown(list), kWidthScan);
            for (std::uint32_t i = 1; i <= n; ++i) {
                int length = 0;
                // This moves the list's cursor, so methods that depend on the cursor place it
                // again through At.
                if (RecListAt(list, Record(i), &length, nullptr, 0))
                    width_ = std::max(width_, length);
            }
        }
        return width_;
    }
    int Clear() override {
        RecList* list = Records();
        if (!list) return 0;
        (void)Commit();
        // No record is removed: only the current item is given up, after its edit is written.
        // ItemText is then empty and the next Insert goes to the front.
        RecListBeforeFirst(list);
        dim_[0].current = 0;
        return 0;
    }
    int Delete() override {
        RecList* list = Records();
        // At also puts the list's cursor on the current record, the one RecListDelete removes.
        if (!list || key_set_ || kind_word_ != 0 || !At(list, nullptr, nullptr)) return 1;
        // Dropped, not committed, since the record it belongs to is going away.
        edit_.Drop();
        if (RecListDelete(list) != 0) return 1;
        dim_[0].count = static_cast<std::int32_t>(list->count);
        // Deleting item 5 of 5 makes item 4 current; deleting item 2 leaves 2 current, now the
        // record that followed. Deleting the sole record gives 0.
        dim_[0].current = std::min(dim_[0].current, dim_[0].count);
        return 0;
    }
    // An unchanged buffer is dropped without touching the list. A changed one is dropped whether
    // or not the write succeeds, so after -1 the edit is lost and cannot be tried again.
    int Commit() override {
        if (!edit_.changed) {
            edit_.Drop();
            return 0;
        }
        RecList* list = Records();
        // The order matters: At sets the cursor that RecListReplace writes to. A key set's records
        // are not rewritten, so a changed edit there ends in -1.
        const bool ok = list && !key_set_ && At(list, nullptr, nullptr) &&
                        RecListReplace(list, edit_.text.data(), static_cast<int>(edit_.text.size()),
                                       nullptr) == 0;
        edit_.Drop();
        return ok ? 0 : -1;
    }
    void MarkChanged() override {
        // Ignored without a loaded buffer; otherwise Commit would write an empty text over the
        // record.
        if (edit_.loaded) edit_.changed = true;
    }
    // Counts afresh on every call, as the list can change outside this source. If it shrinks from
    // 8 records to 5 while item 7 is current, item 5 becomes current.
    std::int32_t Count(int /*part*/) override {
        RecList* list = Records();
        dim_[0].count = list ? static_cast<std::int32_t>(Shown(list)) : 0;
        if (dim_[0].current > dim_[0].count) dim_[0].current = dim_[0].count;
        return dim_[0].count;
    }
    int Load() override {
        RecList* list = Records();
        int length = 0;
        const std::uint8_t* data = list ? At(list, &length, nullptr) : nullptr;
        // A record over the limit is refused, not cut, because Commit would write the cut text
        // back. A refusal leaves the buffer as it was; success replaces any pending changes.
        if (!data || length > kLsrcEditBytes) return 1;
        edit_.text.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        edit_.loaded = true;
        edit_.changed = false;
        return 0;
    }
    std::string_view ItemText() override {
        // A loaded edit is shown in place of the stored record, so uncommitted changes are
        // visible.
        if (edit_.loaded) return edit_.text;
        RecList* list = Records();
        int length = 0;
        const std::uint8_t* data = list ? At(list, &length, nullptr) : nullptr;
        text_.assign(data ? reinterpret_cast<const char*>(data) : "",
                     data ? static_cast<std::size_t>(length) : 0);
        width_ = std::max(width_, length);
        return text_;
    }

  private:
    static constexpr std::uint32_t kWidthScan = 1000;

    // The list now; nullptr with error 531 once it has closed.
    RecList* Records() {
        // An owned list is used directly and key_set_ stays false; for a handle, each lookup
        // passes key_set_ along to be refreshed.
        RecList* list = owned_ ? owned_.get() : LsrcEngineRecords(handle_, &key_set_);
        if (!list) {
            RtSetError(kErrBadHandle);
            dim_[0].count = dim_[0].current = 0;
            edit_.Drop();
        }
        return list;
    }
    // With kind_word_ 7, a list of 9 records shows one item and a list of 5 shows none.
    std::uint32_t Shown(const RecList* list) const {
        if (kind_word_ == 0) return list->count;
        return static_cast<std::uint32_t>(kind_word_) <= list->count ? 1 : 0;
    }
    // Maps an item to its record number: with kind_word_ 7, item 1 is record 7.
    std::uint32_t Record(std::uint32_t item) const {
        return kind_word_ != 0 ? static_cast<std::uint32_t>(kind_word_) : item;
    }
    // The current item's record, with the list's cursor on it.
    const std::uint8_t* At(RecList* list, int* length, std::uint8_t** start) {
        if (dim_[0].current < 1 || dim_[0].current > Count(0)) return nullptr;
        // Takes the length for callers that only want the cursor moved.
        int n = 0;
        return RecListAt(list, Record(static_cast<std::uint32_t>(dim_[0].current)),
                         length ? length : &n, start, 0);
    }

    std::uint32_t handle_;
    LsrcOwnedList owned_;
    bool key_set_ = false;
    std::int32_t kind_word_ = 0;  // the one record shown, 0 all
    std::string name_;
    std::string text_;
    LsrcEditBuffer edit_;
    // Only grows: deleting the longest record does not narrow it.
    int width_ = 0;
    bool width_scanned_ = false;
};

// Kind 7: one text, addressed by a character position, in runtime memory or
// owned.
class TextSource : public ListSource {
  public:
    TextSource(std::uint32_t address, std::string owned, int capacity, bool read_only,
               std::string name)
        : ListSource(kLsrcTextBuffer),
          address_(address),
          owned_(std::move(owned)),
          capacity_(capacity),
          read_only_(read_only),
          name_(std::move(name)) {
        // Address 0 marks an owned text. The extra byte leaves room for a NUL at full capacity:
        // capacity 10 gives 11 bytes. The length stays 0 until the creator calls SetLength.
        if (address_ == 0) owned_.resize(static_cast<std::size_t>(capacity_) + 1, '\0');
        length_ = 0;
        dim_[0].count = 1;
        dim_[0].current = 1;
    }

    // Part 0: the one item; any other part: the character position.
    int Goto(int part, std::int32_t n) override {
        if (part == 0) return ListSource::Goto(0, n);
        // n may equal the length, the place behind the last character, so that Insert can append.
        if (!Buffer() || n < 0 || n > Length()) return 1;
        position_ = n;
        return 0;
    }
    std::string Title(int part) override {
        return part == 0 && !name_.empty() ? name_ : LsrcCountTitle(1);
    }
    char* Edit(int delta, int position) override {
        char* b = Buffer();
        const int length = b ? Length() : 0;
        // All checks come before any byte moves, so a refused edit leaves the text unchanged.
        if (!b || read_only_ || position < 0 || position > length) return nullptr;
        if (delta > 0) {
            // Compared by subtraction, since length + delta could overflow. With "abcd", delta 2
            // and position 1, "bcd" moves to 3 and blanks fill 1 and 2, giving "a  bcd".
            if (delta > capacity_ - length) return nullptr;
            std::memmove(b + position + delta, b + position,
                         static_cast<std::size_t>(length - position));
            std::memset(b + position, ' ', static_cast<std::size_t>(delta));
        } else if (delta < 0) {
            // With "abcd", delta -2 and position 1, the single character "d" moves to 1, giving
            // "ad".
            if (-delta > length - position) return nullptr;
            std::memmove(b + position, b + position - delta,
                         static_cast<std::size_t>(length - position + delta));
        }
        SetLength(length + delta);
        return b + position;
    }
    int Insert(const char* text, int length, const void* /*prefix*/) override {
        if (!text || length < 0) return 1;
        // Refused when the variable has become shorter than position_ since the last Goto, because
        // Edit checks against the present length.
        char* at = Edit(length, position_);
        if (!at) return 1;
        std::memcpy(at, text, static_cast<std::size_t>(length));
        // Moves behind the inserted text, so repeated inserts follow one another in order.
        position_ += length;
        return 0;
    }
    int Width() override { return Buffer() ? Length() : 0; }
    int Clear() override {
        // Only the position returns to the start; the text stays.
        position_ = 0;
        return 0;
    }
    std::int32_t Count(int part) override { return part == 0 ? 1 : (Buffer() ? Length() : 0); }
    std::string_view ItemText() override {
        const char* b = Buffer();
        return b ? std::string_view(b, static_cast<std::size_t>(Length())) : std::string_view();
    }

    bool Valid() { return Buffer() != nullptr; }
    // Expects n within 0..capacity. In runtime memory with capacity 8, n = 8 writes no NUL and
    // Length stops at the capacity instead. A position beyond the new end is pulled back to it.
    void SetLength(int n) {
        char* b = Buffer();
        if (!b) return;
        length_ = n;
        // A full text in runtime memory has no NUL: the byte after it is
        // another variable's.
        if (n < capacity_ || address_ == 0) b[n] = '\0';
        if (position_ > n) position_ = n;
    }

  private:
    // The buffer's bytes; nullptr with error 529 when they are not runtime
    // memory any more.
    char* Buffer() {
        if (address_ == 0) return owned_.data();
        char* b = reinterpret_cast<char*>(
            Rt().arena.At(address_, static_cast<std::uint32_t>(std::max(capacity_, 1))));
        if (!b) RtSetError(kErrBadAddress);
        return b;
    }
    // A text in runtime memory is the language's variable: its length is
    // what it holds now, up to a NUL or the capacity.
    int Length() {
        // An owned text goes by its kept length, so a NUL inside it does not end it.
        if (address_ == 0) return std::min(length_, capacity_);
        const char* b = Buffer();
        return b ? static_cast<int>(strnlen(b, static_cast<std::size_t>(capacity_))) : 0;
    }

    std::uint32_t address_;
    std::string owned_;
    int capacity_;
    bool read_only_;
    std::string name_;
    int length_ = 0;
    std::int32_t position_ = 0;
};

std::uint32_t LsrcSourcesAdd(std::unique_ptr<ListSource> source) {
    const std::uint32_t h = SourceTable().Add(std::move(source));
    if (h == 0) RtSetError(kErrBadHandle);
    return h;
}

// LsrcOwnedList needs a deleter even when it holds no list; this one serves sources that only name
// theirs by handle.
void LsrcKeepList(RecList*) {}

}  // namespace

int ListSource::Goto(int part, std::int32_t n) {
    // Count is virtual, so a derived source recounts before the range check. An empty list refuses
    // every n.
    if (n < 1 || n > Count(part)) return 1;
    dim_[Part(part)].current = n;
    return 0;
}

std::string ListSource::Title(int part) {
    return LsrcCountTitle(Count(part));
}

char* ListSource::Edit(int /*delta*/, int /*position*/) {
    return nullptr;
}

std::int32_t ListSource::Count(int part) {
    return dim_[Part(part)].count;
}

ListSource* LsrcFind(std::uint32_t handle) {
    std::unique_ptr<ListSource>* p = SourceTable().Find(handle);
    return p ? p->get() : nullptr;
}

ListSource* LsrcUse(std::uint32_t handle) {
    ListSource* s = LsrcFind(handle);
    if (!s) RtSetError(kErrBadHandle);
    return s;
}

int LsrcFree(std::uint32_t handle) {
    // The source leaves the table before its Commit runs, so the handle already names nothing by
    // then. The result of Commit is ignored: 0 does not mean that a pending edit was written.
    std::optional<std::unique_ptr<ListSource>> s = SourceTable().Remove(handle);
    if (!s) {
        RtSetError(kErrBadHandle);
        return -1;
    }
    (void)(*s)->Commit();
    return 0;
}

void LsrcFreeAll() {
    // Handles are gathered first so that the table is not changed while ForEach walks it. Nothing
    // is committed here, so pending edits are lost.
    std::vector<std::uint32_t> all;
    SourceTable().ForEach([&](std::uint32_t h, std::unique_ptr<ListSource>&) { all.push_back(h); });
    for (std::uint32_t h : all)
        SourceTable().Remove(h);
}

std::uint32_t LsrcAdd(std::unique_ptr<ListSource> source) {
    return source ? LsrcSourcesAdd(std::move(source)) : 0;
}

std::uint32_t LsrcCreateRecordList(std::uint32_t list, const char* label, int label_length,
                                   std::uint32_t record) {
    bool key_set = false;
    // Looked up here for the checks only; the source keeps the handle, not this pointer.
    RecList* records = LsrcEngineRecords(list, &key_set);
    if (!records) {
        RtSetError(kErrBadHandle);
        return 0;
    }
    if (records->count == 0) {
        // A key set's index would not know an added record.
        if (key_set) return 0;
        RecListBeforeFirst(records);
        if (RecListInsert(records, "", 0, nullptr) != 0) return 0;
    }
    // Tested after the empty record was added, so record 1 of a list that was empty is accepted.
    if (record > records->count) return 0;
    return LsrcSourcesAdd(
        std::make_unique<RecordSource>(list, LsrcOwnedList(nullptr, LsrcKeepList), record,
                                       LsrcBounded(label, label_length, kLsrcNameBytes)));
}

// The list is taken by value, so a return of 0 before the source is built also runs its deleter.
std::uint32_t LsrcCreateOwnedRecordList(LsrcOwnedList list, const char* label, int label_length) {
    if (!list) return 0;
    if (list->count == 0) {
        RecListBeforeFirst(list.get());
        if (RecListInsert(list.get(), "", 0, nullptr) != 0) return 0;
    }
    return LsrcSourcesAdd(std::make_unique<RecordSource>(
        0, std::move(list), 0, LsrcBounded(label, label_length, kLsrcNameBytes)));
}

std::uint32_t LsrcCreateNumbered(const char* title, int title_length, std::int32_t n) {
    // n = 0 is accepted and gives a list without items.
    if (n < 0) return 0;
    return LsrcSourcesAdd(
        std::make_unique<NumberedSource>(LsrcBounded(title, title_length, kLsrcTitleBytes), n));
}

std::uint32_t LsrcCreateTextBuffer(std::uint32_t address, const char* name, int name_length,
                                   int text_length, int capacity, bool read_only) {
    // Address 0 is refused because TextSource would take it for an owned text. A capacity of 0
    // still needs one byte of valid memory.
    if (capacity < 0 || text_length < 0 || address == 0 ||
        !Rt().arena.Contains(address, static_cast<std::uint32_t>(std::max(capacity, 1)))) {
        RtSetError(kErrBadAddress);
        return 0;
    }
    auto src = std::make_unique<TextSource>(address, std::string(), capacity, read_only,
                                            LsrcBounded(name, name_length, kLsrcNameBytes));
    // Cuts the length to the capacity and ends a shorter text: length 5 in capacity 8 puts a NUL
    // at byte 5.
    src->SetLength(std::min(text_length, capacity));
    return LsrcSourcesAdd(std::move(src));
}

std::uint32_t LsrcCreateOwnedText(std::string text, const char* name, int name_length, int capacity,
                                  bool read_only) {
    if (capacity < 0) return 0;
    // Taken before the text is moved into the source, after which its size can no longer be relied
    // on.
    const int length =
        static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity)));
    auto src = std::make_unique<TextSource>(0, std::move(text), capacity, read_only,
                                            LsrcBounded(name, name_length, kLsrcNameBytes));
    src->SetLength(length);
    return LsrcSourcesAdd(std::move(src));
}

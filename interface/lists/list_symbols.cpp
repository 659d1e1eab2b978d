// List sources over the program's symbols: the chain of one class (kind 0)
// and the elements of an array variable (kind 1); and the set members that
// language code adds.
#include "interface/lists/list_sources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/base/byte_order.h"
#include "interface/lists/list_edit_buffer.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

// Floor for the width of a symbol list; grids and constant lists take the width of their longest
// text alone.
constexpr int kSymbolsMinWidth = 6;
constexpr int kErrSetFull = 521;
constexpr int kErrNoArrayData = 527;
// Longest description text taken.
constexpr int kSymbolsTextMax = 255;
// A constant list's type record: code -8, a width, the list's word.
constexpr int kSymbolsConstantList = -8;
// Index of the word in that type record where the list's own place in the symbol table stands;
// read only after the type code has matched.
constexpr int kSymbolsListWord = 2;

// The chain head of a class: code words 10-19.
std::uint32_t SymbolsChainHead(int symbol_class) {
    // Class 1 reads word 9 + 1 = 10 and class 10 reads word 19, so any other number is turned away
    // before it can address an unrelated word.
    if (symbol_class < 1 || symbol_class > 10) return 0;
    // The error state is put back after the read. A lookup that fails therefore leaves no runtime
    // error behind, and the returned head alone tells the caller whether there is a chain.
    const int error = Rt().error;
    const std::int32_t head = CodeWord(static_cast<std::uint32_t>(9 + symbol_class));
    Rt().error = error;
    return head > 0 ? static_cast<std::uint32_t>(head) : 0;
}

// The next symbol of a chain; 0 at its end or at a word outside the table.
std::uint32_t SymbolsNext(std::uint32_t s) {
    const int error = Rt().error;
    const std::int32_t next = SymChainNext(s);
    // The error is compared with its value on entry, not with zero, so that a chain can still be
    // walked while an earlier error is pending.
    const bool bad = Rt().error != error;
    Rt().error = error;
    return bad || next <= 0 ? 0 : static_cast<std::uint32_t>(next);
}

// Unpacks the name into a buffer with one byte more than the longest name text. A negative length
// from the decoder counts as 0 and gives an empty name.
std::string SymbolsName(std::uint32_t s) {
    char buffer[kPackedNameTextMax + 1] = {};
    const int error = Rt().error;
    const int n = DecodePackedName(buffer, static_cast<std::uint32_t>(SymName(s)));
    Rt().error = error;
    return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// A description record's text: a length word, then four bytes a word.
std::string SymbolsDescription(std::int32_t record) {
    if (record <= 0) return {};
    const int error = Rt().error;
    const auto at = static_cast<std::uint32_t>(record);
    const std::int32_t length = std::min(SymWord(at, 0), kSymbolsTextMax);
    std::string text;
    for (std::int32_t i = 0; i < length && Rt().error == error; ++i) {
        // The lowest byte of a word comes first: character 5 (counted from 0) is in word 1 + 5 / 4
        // = 2, shifted down by 8 * (5 % 4) = 8 bits.
        const std::uint32_t w = static_cast<std::uint32_t>(SymWord(at, 1 + i / 4));
        text.push_back(static_cast<char>((w >> (8 * (i % 4))) & 0xFF));
    }
    const bool bad = Rt().error != error;
    Rt().error = error;
    // A read error discards the part already gathered, and a zero byte ends the text even within
    // the stated length. An empty result makes TextOf fall back to the name.
    return bad ? std::string() : text.substr(0, strnlen(text.c_str(), text.size()));
}

// Kind 0: the symbols of one class, in chain order.
class SymbolSource : public ListSource {
  public:
    // The caller has already counted the chain, and this count limits Goto and Width. start_item
    // sets only the first item shown; the current item starts at 1, which must agree with symbol_
    // standing on the head.
    SymbolSource(int symbol_class, std::uint32_t head, std::int32_t count, std::int32_t start_item)
        : ListSource(kLsrcSymbols), class_(symbol_class), head_(head), symbol_(head) {
        dim_[0].count = count;
        dim_[0].current = 1;
        dim_[0].first_shown = start_item;
    }
    // Over a list of symbols instead of a chain.
    SymbolSource(int symbol_class, std::vector<std::uint32_t> symbols)
        : SymbolSource(symbol_class, symbols.empty() ? 0 : symbols[0],
                       static_cast<std::int32_t>(symbols.size()), 1) {
        // The delegated constructor has read the first symbol and the size by now, so the vector
        // can be moved only here in the body.
        listed_ = std::move(symbols);
    }
    // symbol_ and the current item number form a pair. Both are set only once the target is found,
    // so a move that fails (result 1) leaves the old position intact.
    int Goto(int part, std::int32_t n) override {
        if (n < 1 || n > dim_[0].count) return 1;
        if (!listed_.empty()) {
            symbol_ = listed_[static_cast<std::size_t>(n - 1)];
            dim_[Part(part)].current = n;
            return 0;
        }
        // Forward from here, else from the chain's head.
        std::uint32_t s = symbol_;
        std::int32_t i = dim_[0].current;
        // The chain can be followed only forward. Going from item 5 to 7 takes two steps from the
        // current symbol, while going from 5 to 3 restarts at the head and takes two steps from
        // there.
        if (n < i) {
            s = head_;
            i = 1;
        }
        for (; i < n && s != 0; ++i)
            s = SymbolsNext(s);
        if (s == 0) return 1;
        symbol_ = s;
        dim_[Part(part)].current = n;
        return 0;
    }
    std::string Title(int part) override {
        if (part != 0) return " ";
        switch (class_) {
            case 1:
                return "sets";
            case 2:
                return "variables";
            case 4:
                return "functions";
            case 5:
                return "procedures";
            case 6:
                return "datafiles";
            default:
                return "none";
        }
    }
    int Width() override {
        int width = kSymbolsMinWidth;
        if (!listed_.empty()) {
            for (std::uint32_t s : listed_)
                width = std::max(width, static_cast<int>(TextOf(s).size()));
            return width;
        }
        std::uint32_t s = head_;
        // The count limits this walk as well as the chain's end, so symbols linked in after the
        // source was made are not measured; Goto cannot reach past the count either.
        for (std::int32_t i = 0; i < dim_[0].count && s != 0; ++i, s = SymbolsNext(s))
            width = std::max(width, static_cast<int>(TextOf(s).size()));
        return width;
    }
    // The returned view points into text_, so it holds only until the next call replaces that
    // string.
    std::string_view ItemText() override {
        text_ = TextOf(symbol_);
        return text_;
    }

  private:
    // The symbol's description when it has one, else its name.
    std::string TextOf(std::uint32_t s) const {
        std::int32_t record = 0;
        // Each class keeps its description in a different word of the symbol. Classes without one
        // leave record at 0, and so does a variable whose size is 0; these show their names.
        if (class_ == 1) record = SymWord(s, symw::kSetDescription);
        if (class_ == 2 && VarSize(s) != 0) record = SymWord(s, symw::kVarDescription);
        if (class_ == 4) record = SymWord(s, symw::kFuncDescription);
        std::string text = SymbolsDescription(record);
        return text.empty() ? SymbolsName(s) : text;
    }

    int class_;
    std::uint32_t head_;
    std::uint32_t symbol_;
    std::vector<std::uint32_t> listed_;  // empty: the chain from head_
    std::string text_;
};

// Kind 1: the elements of an array variable, one index per dimension.
class GridSource : public ListSource {
  public:
    // Tells where each item lies in the data. LsrcCreateArrayGrid fills one entry per dimension
    // and checks the total against the size of the data; the offsets worked out later rest on that
    // check.
    struct Layout {
        std::uint32_t array = 0;  // the symbol asked for
        std::uint32_t data = 0;   // the record of its chain that holds the data
        std::int32_t type = 0;
        int decimals = 0;
        std::int32_t set[kLsrcMaxDims] = {};     // indexing set, 0 a plain range
        std::int64_t stride[kLsrcMaxDims] = {};  // words
        std::int64_t size[kLsrcMaxDims] = {};    // elements the stride steps over
        // A set's member list: item n is the element its n-th member names.
        std::uint32_t members[kLsrcMaxDims] = {};
    };
    // counts must hold one value per dimension. Items are numbered from 1, so a dimension without
    // items starts at 0, a value that Goto itself never sets.
    GridSource(const Layout& l, const std::int32_t* counts) : ListSource(kLsrcArrayGrid), l_(l) {
        dims_ = std::max(1, static_cast<int>(VarDims(l.array)));
        for (int d = 0; d < dims_; ++d) {
            dim_[d].count = counts[d];
            dim_[d].current = counts[d] > 0 ? 1 : 0;
        }
    }
    int Goto(int part, std::int32_t n) override {
        const int d = Part(part);
        if (n < 1 || n > dim_[d].count) return 1;
        // An open edit belongs to the element that the current items name. It must be stored
        // before one of them changes, because Commit works out its target from them. The move goes
        // ahead even when storing fails, and choosing the item that is already current leaves the
        // edit open.
        if (n != dim_[d].current) (void)Commit();
        dim_[d].current = n;
        return 0;
    }
    std::string Title(int part) override {
        if (part == 0) return SymbolsName(l_.array);
        const int d = Part(part);
        return l_.set[d] > 0 ? SymbolsName(static_cast<std::uint32_t>(l_.set[d]))
                             : "(" + std::to_string(dim_[d].count) + ")";
    }
    // The first call loads the current element's text; later calls go on changing the same buffer
    // until Commit drops it.
    char* Edit(int delta, int position) override {
        if (!edit_.loaded && Load() != 0) return nullptr;
        return edit_.Apply(delta, position, kLsrcEditBytes);
    }
    int Width() override {
        // Every element: a grid is as large as the array in memory.
        int width = 0;
        // The cost grows with the product of the item counts, as each element is read and
        // formatted. One that cannot be read counts as an empty text.
        const std::int64_t total = Elements();
        for (std::int64_t i = 0; i < total; ++i)
            width = std::max(width, static_cast<int>(Format(Offset(i)).size()));
        return width;
    }
    // Converts the edited text by the element's type and stores the value in the array's data. The
    // text leaves the buffer before anything can fail, so after a result of -1 it is not there for
    // a second try.
    int Commit() override {
        if (!edit_.changed) {
            edit_.Drop();
            return 0;
        }
        const std::string text = std::move(edit_.text);
        edit_.Drop();
        Runtime& rt = Rt();
        // The conversion takes its text from the runtime's shared line. Content and length are
        // saved first and put back afterwards, so that output being built there is not lost.
        const std::string saved(rt.line, static_cast<std::size_t>(std::max(rt.line_length, 0)));
        const int saved_length = rt.line_length;
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kLineBytes));
        std::memcpy(rt.line, text.data(), n);
        rt.line[n] = '\0';
        rt.line_length = static_cast<int>(n);
        OpndTextToAccum(l_.type);
        std::memcpy(rt.line, saved.data(), saved.size());
        rt.line[saved.size()] = '\0';
        rt.line_length = saved_length;
        const std::int32_t storage = VarStorage(l_.data);
        // The last word of the value has to fit as well: a two-word value at offset 22 needs data
        // of at least 24 words.
        if (Offset() < 0 || Offset() + ValueWords(l_.type) > VarSize(l_.data)) return -1;
        return VarWriteValues(storage, VarDataAddress(l_.data), Offset(), l_.type) < 0 ? -1 : 0;
    }
    void MarkChanged() override {
        if (edit_.loaded) edit_.changed = true;
    }
    int Load() override {
        edit_.text = Format(Offset());
        edit_.text.resize(std::min(edit_.text.size(), static_cast<std::size_t>(kLsrcEditBytes)));
        edit_.loaded = edit_.changed = true;
        return 0;
    }
    std::string_view ItemText() override {
        // While an edit is open, the item shows the buffer and not the stored value.
        if (edit_.loaded) return edit_.text;
        text_ = Format(Offset());
        return text_;
    }

    std::uint32_t array() const { return l_.array; }
    std::int32_t DimensionSet(int d) const { return d >= 0 && d < dims_ ? l_.set[d] : 0; }
    // The linear index (from 0) of the current element in the array; -1
    // when there is none.
    std::int64_t Index() const {
        // The offset counts words and the index counts elements: offset 14 with two-word values is
        // index 7. The lower bound of 1 keeps a type without words from causing a division by
        // zero.
        const std::int64_t at = Offset();
        return at < 0 ? -1 : at / std::max(ValueWords(l_.type), 1);
    }

  private:
    // Multiplies the numbers of items shown, not the sizes the strides step over. One dimension
    // without items makes the product 0.
    std::int64_t Elements() const {
        std::int64_t n = 1;
        for (int d = 0; d < dims_; ++d)
            n *= dim_[d].count;
        return n;
    }
    // Item n's element (from 0) in dimension d; -1 when a member names
    // none of the set's elements.
    std::int64_t Element(int d, std::int32_t n) const {
        n = std::max(n, 1);
        std::int64_t e = n - 1;
        if (l_.members[d] != 0) {
            const int error = Rt().error;
            // Word 0 of a member list is its count, so item n is found in word n. Members are
            // numbered from 1: if the second member is 5, item 2 stands for element 4.
            e = static_cast<std::int64_t>(SymWord(l_.members[d], n)) - 1;
            if (Rt().error != error) {
                Rt().error = error;
                return -1;
            }
        }
        // Without this range check, a member number beyond the dimension's size would land on an
        // element that belongs to another index of the next dimension.
        return e >= 0 && e < l_.size[d] ? e : -1;
    }
    // The word offset in the data of the element of these items; -1 when
    // there is none.
    template <class ItemOf>
    std::int64_t OffsetOf(ItemOf item) const {
        // Adds stride times element over the dimensions: strides 2 and 6 with elements 1 and 2
        // give 2 * 1 + 6 * 2 = 14. item is called once per dimension in rising order, and the
        // linear form of Offset depends on that.
        std::int64_t at = 0;
        for (int d = 0; d < dims_; ++d) {
            const std::int64_t e = Element(d, item(d));
            if (e < 0) return -1;
            at += l_.stride[d] * e;
        }
        return at;
    }
    // The current element's.
    std::int64_t Offset() const {
        return OffsetOf([this](int d) { return dim_[d].current; });
    }
    // The element of the linear item number (first dimension fastest).
    std::int64_t Offset(std::int64_t linear) const {
        // Each call takes one digit off the linear number and leaves the rest for the next
        // dimension. With counts 3 and 4, number 7 gives item 7 % 3 + 1 = 2, then from the
        // remaining 2 item 2 % 4 + 1 = 3.
        return OffsetOf([this, &linear](int d) {
            const std::int32_t count = std::max(dim_[d].count, 1);
            const auto n = static_cast<std::int32_t>(linear % count) + 1;
            linear /= count;
            return n;
        });
    }
    // The element at `offset` formatted by its type; empty when it cannot
    // be read.
    std::string Format(std::int64_t offset) const {
        Runtime& rt = Rt();
        const int error = rt.error;
        // An element that cannot be read yields an empty text and no runtime error, so drawing or
        // measuring the grid can go on with the others.
        if (offset < 0 || VarReadElement(l_.data, offset, l_.type) < 0) {
            rt.error = error;
            return {};
        }
        // The formatter writes to the runtime's shared line. The line is emptied for it, the
        // result copied out, and the former content put back.
        const std::string saved(rt.line, static_cast<std::size_t>(std::max(rt.line_length, 0)));
        rt.line_length = 0;
        rt.line[0] = '\0';
        OutFormatTyped(l_.type, 0, l_.decimals);
        std::string text(rt.line, static_cast<std::size_t>(std::max(rt.line_length, 0)));
        std::memcpy(rt.line, saved.data(), saved.size());
        rt.line[saved.size()] = '\0';
        rt.line_length = static_cast<int>(saved.size());
        rt.error = error;
        // Leading blanks are cut off; a text made of blanks alone becomes empty.
        const std::size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first);
    }

    Layout l_;
    LsrcEditBuffer edit_;
    std::string text_;
};

// Kind 4: the texts of a constant list, a member whose type code is -8.
class ConstantListSource : public ListSource {
  public:
    // The source owns its texts, so it no longer reads the symbol table once it has been made.
    ConstantListSource(std::string title, std::vector<std::string> items)
        : ListSource(kLsrcSymbolValues), title_(std::move(title)), items_(std::move(items)) {
        dim_[0].count = static_cast<std::int32_t>(items_.size());
        dim_[0].current = items_.empty() ? 0 : 1;
    }
    std::string Title(int part) override { return part == 0 ? title_ : ListSource::Title(part); }
    int Width() override {
        std::size_t width = 0;
        for (const std::string& item : items_)
            width = std::max(width, item.size());
        return static_cast<int>(width);
    }
    std::string_view ItemText() override {
        const std::int32_t n = dim_[0].current;
        return n >= 1 && n <= dim_[0].count
                   ? std::string_view(items_[static_cast<std::size_t>(n - 1)])
                   : std::string_view();
    }

  private:
    std::string title_;
    std::vector<std::string> items_;
};

// The texts of the constant list at word `list` of a slot's symbol table:
// a count, then each text as a length byte and its characters, padded to
// whole words. Empty when a word lies outside the table.
std::vector<std::string> ConstantListTexts(int slot, std::uint32_t list) {
    const int error = Rt().error;
    std::vector<std::string> texts;
    const std::int32_t count = SegSymbolWord(slot, list, 0);
    std::uint32_t at = list + 1;
    for (std::int32_t i = 0; i < count && Rt().error == error; ++i) {
        const auto first = static_cast<std::uint32_t>(SegSymbolWord(slot, at, 0));
        const std::uint32_t length = first & 0xFF;
        std::string text;
        // Both loops stop at the first failed read, so a damaged count or length cannot keep them
        // running past the end of the table.
        for (std::uint32_t b = 1; b <= length && Rt().error == error; ++b) {
            // Byte 0 of the first word is the length, so characters start at byte 1. In a text of
            // five, characters 1 to 3 share the first word, and characters 4 and 5 are bytes 0 and
            // 1 of the second.
            const auto w = static_cast<std::uint32_t>(SegSymbolWord(slot, at + b / 4, 0));
            text.push_back(static_cast<char>((w >> (8 * (b % 4))) & 0xFF));
        }
        texts.push_back(std::move(text));
        // The length byte takes part in the padding: a text of 3 fills 3 / 4 + 1 = 1 word, and one
        // of 4 needs 2.
        at += length / 4 + 1;
    }
    if (Rt().error != error) {
        Rt().error = error;
        return {};
    }
    return texts;
}

// The kind has to be compared before the cast, since static_cast does not check it. A null from
// LsrcUse passes through as null.
GridSource* LsrcGridOf(std::uint32_t handle) {
    ListSource* s = LsrcUse(handle);
    if (s && s->kind() != kLsrcArrayGrid) {
        RtSetError(kErrBadHandle);
        return nullptr;
    }
    return static_cast<GridSource*>(s);
}

}  // namespace

std::uint32_t LsrcCreateSymbolList(int symbol_class, std::uint32_t start) {
    const std::uint32_t head = SymbolsChainHead(symbol_class);
    if (head == 0) return 0;
    std::int32_t count = 0;
    std::int32_t start_item = 1;
    const std::uint32_t limit = Rt().symbols.used;
    for (std::uint32_t s = head; s != 0 && static_cast<std::uint32_t>(count) <= limit;
         s = SymbolsNext(s)) {
        ++count;
        // A start symbol that is not in the chain leaves the list beginning at item 1.
        if (s == start) start_item = count;
    }
    if (static_cast<std::uint32_t>(count) > limit) return 0;  // a chain that loops
    return LsrcAdd(std::make_unique<SymbolSource>(symbol_class, head, count, start_item));
}

// Makes a list only for a symbol whose type record is a constant list with at least one text; for
// others the result is 0.
std::uint32_t LsrcCreateSymbolValues(std::uint32_t handle, std::uint32_t index) {
    int slot = 0;
    std::uint32_t symbol = 0;
    if (!SegSymbolRecord(handle, index, &slot, &symbol)) return 0;
    const int error = Rt().error;
    const std::int32_t type = SegSymbolWord(slot, symbol, symw::kVarTypeRecord);
    const bool constants = type > 0 && SegSymbolWord(slot, static_cast<std::uint32_t>(type),
                                                     symw::kTypeCode) == kSymbolsConstantList;
    const std::int32_t list =
        constants ? SegSymbolWord(slot, static_cast<std::uint32_t>(type), kSymbolsListWord) : 0;
    char name[kPackedNameTextMax + 1] = {};
    const int n = DecodePackedName(
        name, static_cast<std::uint32_t>(SegSymbolWord(slot, symbol, symw::kName)));
    // The reads above are judged together here, before any of their values is used for the list.
    // The error they may have set is taken back, so the caller sees only the 0.
    if (Rt().error != error || list <= 0) {
        Rt().error = error;
        return 0;
    }
    std::vector<std::string> texts = ConstantListTexts(slot, static_cast<std::uint32_t>(list));
    if (texts.empty()) return 0;
    return LsrcAdd(std::make_unique<ConstantListSource>(
        std::string(name, static_cast<std::size_t>(std::max(n, 0))), std::move(texts)));
}

std::uint32_t LsrcCreateSymbolsOf(int symbol_class, std::vector<std::uint32_t> symbols) {
    if (symbols.empty()) return 0;
    return LsrcAdd(std::make_unique<SymbolSource>(symbol_class, std::move(symbols)));
}

std::uint32_t LsrcCreateArrayGrid(std::uint32_t array) {
    if (array == 0) return 0;
    const int error = Rt().error;
    const std::int32_t dims = VarDims(array);
    // The arrays in Layout have room for kLsrcMaxDims dimensions, so a larger number must be
    // refused before the loop below fills them.
    if (Rt().error != error || dims < 1 || dims > kLsrcMaxDims) return 0;
    const std::uint32_t data = VarChainRecord(array);
    if (data == 0) {
        RtSetError(kErrNoArrayData);
        return 0;
    }
    // Data that is not in memory is paged in first, because the grid works on the data in memory.
    if (VarDataAddress(data) == 0 && VarDiskOp(kDiskPageIn, array) != 0) return 0;
    GridSource::Layout l;
    l.array = array;
    l.data = data;
    l.type = VarTypeCode(data);
    const std::int32_t type_record = VarTypeRecord(data);
    l.decimals =
        type_record > 0 ? SymWord(static_cast<std::uint32_t>(type_record), symw::kTypeDecimals) : 0;
    std::int32_t counts[kLsrcMaxDims] = {};
    // Starts at the words of one value and grows by each dimension's size. Two-word values in a 3
    // by 4 array get strides 2 and 6, and the final 24 is the size of the whole array.
    std::int64_t stride = ValueWords(l.type);
    for (int d = 0; d < dims; ++d) {
        const std::int32_t entry = VarDimension(array, d);
        // A set's dimension is as large as its capacity (else its
        // elements) and shows its members in the order of its member list.
        std::int64_t size = DimensionElements(entry);
        std::int64_t n = size;
        if (entry > 0) {
            const auto set = static_cast<std::uint32_t>(entry);
            // size and n can differ: a set with capacity 10 and 4 listed members shows 4 items,
            // while the next dimension's stride still steps over 10 elements.
            if (SetCapacity(set) > 0) size = SetCapacity(set);
            const std::int32_t list = SetMemberList(set);
            if (list > 0) {
                l.members[d] = static_cast<std::uint32_t>(list);
                n = std::min<std::int64_t>(SymWord(l.members[d], 0), size);
            }
        }
        // An error raised by the lookups is left set for the caller here, while a count or size
        // out of range gives only the 0.
        if (Rt().error != error || n < 0 || size < 0 || size > (1 << 24)) return 0;
        l.set[d] = entry > 0 ? entry : 0;
        l.stride[d] = stride;
        l.size[d] = size;
        counts[d] = static_cast<std::int32_t>(n);
        stride *= std::max<std::int64_t>(size, 1);
    }
    // Every element must lie inside the data.
    if (stride > VarSize(data)) return 0;
    return LsrcAdd(std::make_unique<GridSource>(l, counts));
}

// Only the array is taken over. The new grid starts at its first items, and neither the position
// nor an open edit of the old one comes along.
std::uint32_t LsrcCreateSameGrid(std::uint32_t grid) {
    GridSource* g = LsrcGridOf(grid);
    return g ? LsrcCreateArrayGrid(g->array()) : 0;
}

std::uint32_t LsrcCreateForDimension(std::uint32_t grid, int d) {
    GridSource* g = LsrcGridOf(grid);
    if (!g || d < 0 || d >= g->dims()) return 0;
    const std::int32_t set = g->DimensionSet(d);
    const std::int32_t values =
        set > 0 ? SymWord(static_cast<std::uint32_t>(set), symw::kSetValueVariable) : 0;
    // A set's value variable supplies the list when it has one and a grid can be made of it.
    // Otherwise the numbered list below stands in, with as many items as the dimension shows.
    if (values > 0) {
        const std::uint32_t h = LsrcCreateArrayGrid(static_cast<std::uint32_t>(values));
        if (h != 0) return h;
    }
    const std::string title =
        set > 0 ? SymbolsName(static_cast<std::uint32_t>(set)) : std::string();
    return LsrcCreateNumbered(title.c_str(), static_cast<int>(title.size()), g->dim(d + 1).count);
}

// The result tells only whether the handle is a grid. A grid without a current element still
// returns 0 and stores -1 in *out.
int LsrcCurrentIndex(std::uint32_t grid, std::int32_t* out) {
    ListSource* s = LsrcFind(grid);
    if (!s || s->kind() != kLsrcArrayGrid) return -1;
    if (out) *out = static_cast<std::int32_t>(static_cast<GridSource*>(s)->Index());
    return 0;
}

int IstAddSetMember(std::uint32_t set, std::int32_t value) {
    const int error = Rt().error;
    const std::int32_t declared = SetElements(set);
    const std::int32_t room = SetCapacity(set) != 0 ? SetCapacity(set) : declared;
    const std::int32_t list = SetMemberList(set);
    if (Rt().error != error || list <= 0 || room <= 0) return -1;
    const auto at = static_cast<std::uint32_t>(list);
    std::int32_t count = SymWord(at, 0);
    if (count < 0 || count > room) count = room;
    if (count == room) {
        // A full list starts over with the new value.
        SetSymWord(at, 1, value);
        SetSymWord(at, 0, 1);
        return Rt().error == error ? 0 : -1;
    }
    if (count >= declared) {
        RtSetError(kErrSetFull);
        RtSetIoStatusIfClear(static_cast<int>(set));
        return -1;
    }
    // A value already listed is not added again, and this counts as success.
    for (std::int32_t i = 1; i <= count; ++i)
        if (SymWord(at, i) == value) return 0;
    // The member is written before the count is raised, so the count does not cover a word that
    // has not been filled yet.
    SetSymWord(at, count + 1, value);
    SetSymWord(at, 0, count + 1);
    return Rt().error == error ? 0 : -1;
}

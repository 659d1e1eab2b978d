/*
 * Copies identifiers of a block file to a listing, definition lines, data lines, another block
 * file or a list of names to load. JobCopy decodes the statement words into a Copy and settles the
 * target; RunStatement points the output there and runs passes, After naming the one that follows.
 * A pass reads the file header afresh, and for each identifier Selector finds the position,
 * ReadRecord fetches the record and one action handles it. They share the Copy and the runtime's
 * line buffer, error word and index block, so Resume must follow an action before Next is called
 * again. A set error word ends the passes.
 */
#include "jobs/copy/copy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "compiler/names/names.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/support/number_text.h"
#include "host/files/file_replace.h"
#include "jobs/copy/copy_internal.h"
#include "jobs/copy/index_walk.h"
#include "jobs/core/jobs_state.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/block_objects.h"
#include "runtime/files/file_units.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_storage.h"

namespace copy_statement {

// Language messages of the statement's lines.
constexpr int kMsgTypeIs = 5;
// The type messages run on from here: type -4 takes 6, -3 takes 7, -2 takes 8, -1 takes 9, 0 takes
// 10, and any type above 0 takes 11. VariableLine computes the number, so the messages must keep
// this order.
constexpr int kMsgTypeDate = 6;
constexpr int kMsgValuesInteger = 18;
constexpr int kMsgValuesReal = 19;
constexpr int kMsgFileBlock = 20;
constexpr int kMsgFileKind = 21;
constexpr int kMsgEndGroup = 22;
constexpr int kMsgSourceNote = 23;
constexpr int kMsgSourceNoteEnd = 24;
constexpr int kMsgSetBlock = 25;
constexpr int kMsgVariableBlock = 26;
constexpr int kMsgRelationBlock = 27;
constexpr int kMsgMembers = 125;
constexpr int kMsgValues = 126;

constexpr char kListingHeading[] = "Identifier Description";
// "Identifier" and its blank fill 11 columns, so a description starts under the heading's second
// word.
constexpr int kListingColumn = 11;
constexpr int kValueFieldWidth = 12;
constexpr int kDefaultDisplayWidth = 8;
// The collection block: at most the largest workspace block, a third of it
// in link triples.
constexpr std::size_t kMostTriples = kLargestCollectionWords / 3;
constexpr std::size_t kMostNames = kLargestCollectionWords;

// ---- Lines ----

void Append(const char* text, int n) {
    OutAppendText(text, n, 0);
}
void Append(const std::string& text) {
    Append(text.data(), static_cast<int>(text.size()));
}
void AppendName(std::int32_t name) {
    char text[kPackedNameTextMax + 1];
    Append(text, DecodePackedName(text, static_cast<std::uint32_t>(name)));
}
void AppendInt(std::int64_t value) {
    Append(std::to_string(value));
}
void AppendMessage(int n) {
    OutAppendLangText(n, 0);
}
void EndLine() {
    OutEmitLine();
}

// A message, a blank and the source's name as one line.
void HeadingLine(const Copy& c, int message) {
    AppendMessage(message);
    Append(" ", 1);
    AppendName(c.source_name);
    EndLine();
}

// The decoder's result is the text length, and the string is cut to it rather than to a
// terminator.
std::string NameText(std::int32_t name) {
    char text[kPackedNameTextMax + 1];
    return std::string(
        text, static_cast<std::size_t>(DecodePackedName(text, static_cast<std::uint32_t>(name))));
}

// The description's bytes of a record: at `length_word` its length, the text
// behind it, cut to the words the record holds before its name.
std::string Description(const Record& r, int length_word) {
    if (length_word < 1 || length_word >= r.length - 2) return {};
    const std::int32_t length = r.words[static_cast<std::size_t>(length_word)];
    // The last two words of a record are its name and number, so the text may fill the words from
    // length_word + 1 to length - 3. With 14 words and the length at word 7, words 8 to 11 give
    // room for 16 bytes. A negative stored length gives an empty text.
    const std::int64_t room = static_cast<std::int64_t>(r.length - 3 - length_word) * 4;
    const std::int64_t n = std::clamp<std::int64_t>(length, 0, room);
    std::string text(static_cast<std::size_t>(n), '\0');
    std::memcpy(text.data(), &r.words[static_cast<std::size_t>(length_word + 1)], text.size());
    return text;
}

// A variable keeps one more word for each dimension ahead of its description: with 2 dimensions
// the length is at word 8.
int DescriptionWord(const Record& r) {
    return r.object.is_set ? 7 : 6 + r.object.dims;
}

// ---- Listing ----

void ListingLine(Copy& c, const Record& r) {
    Runtime& rt = Rt();
    // The heading waits for the first record, so a selection that finds nothing writes no heading.
    // RunPass clears the flag at the start of each pass.
    if (!c.heading_written) {
        c.heading_written = true;
        Append(kListingHeading, static_cast<int>(sizeof kListingHeading - 1));
        EndLine();
    }
    const int start = rt.line_length;
    // A record reached by number is shown as the source's name with the number joined to it, and
    // the two together are aligned as one field from where the line stood.
    if (r.by_number) {
        AppendName(c.source_name);
        AppendInt(r.number);
        OutAlignField(start, -kListingColumn);
    } else {
        OutFieldValue(r.name, -kListingColumn, -2);
    }
    const std::string text = Description(r, DescriptionWord(r));
    if (!text.empty()) {
        const int indent = rt.out.indent;
        // The indent holds for the description only and is put back at once, since later lines of
        // the statement use the same setting.
        rt.out.indent = kListingColumn;
        Append(text);
        rt.out.indent = indent;
    }
    EndLine();
}

// ---- Definitions ----

void SetLine(Copy& c, const Record& r) {
    if (!c.heading_written) {
        c.heading_written = true;
        HeadingLine(c, kMsgSetBlock);
    }
    // Words 3 to 6 of a set hold its links to other identifiers, 0 for none. They are only
    // gathered here; LinkLines writes them once the set and variable passes are both over.
    for (int w = 3; w <= 6; ++w) {
        const std::int32_t link = r.words[static_cast<std::size_t>(w)];
        if (link == 0) continue;
        // The limit is tested before each link is added, so an overflow sets the error before the
        // set's own line is begun.
        if (c.triples.size() >= kMostTriples) return RtSetError(kErrNoWorkspace);
        c.triples.push_back({w, r.name, link});
    }
    AppendName(r.name);
    Append("(", 1);
    AppendInt(r.object.size);
    Append(")", 1);
    const std::string text = Description(r, DescriptionWord(r));
    if (!text.empty()) Append(", \"" + text + "\"");
    EndLine();
}

void VariableLine(Copy& c, const Record& r) {
    if (!c.heading_written) {
        c.heading_written = true;
        HeadingLine(c, kMsgVariableBlock);
    }
    const ObjectRecord& o = r.object;
    AppendName(r.name);
    if (o.dims > 0) {
        Append("(", 1);
        for (int i = 0; i < o.dims; ++i) {
            if (i > 0) Append(",", 1);
            // With display data a positive entry is the name of the dimension's set and a negative
            // one a plain size, so -5 is written as 5. Without display data the extents are
            // written. The negation is done in 64 bits because the lowest 32-bit value has no
            // positive counterpart.
            const std::int32_t entry = o.has_display ? o.dim_sets[i] : o.extents[i];
            if (o.has_display && entry > 0)
                AppendName(entry);
            else
                AppendInt(entry < 0 ? -static_cast<std::int64_t>(entry) : entry);
        }
        Append(")", 1);
    }
    AppendMessage(kMsgTypeIs);
    // For type -1 with display data the decimals word does double duty: from 11 up it is the
    // packed name of a set and takes the place of the type message.
    const bool label_set = o.type == -1 && o.has_display && o.decimals >= 11;
    if (label_set)
        AppendName(o.decimals);
    else
        AppendMessage(o.type > 0 ? kMsgTypeDate + 5 : kMsgTypeDate + 4 + std::max(o.type, -4));
    // The stored display width comes first, then the length of a text type, then the default of 8.
    // A type 0 variable without display data therefore ends in (8,0).
    const std::int32_t width = o.has_display ? o.display_width
                               : o.type >= 1 ? o.type
                                             : kDefaultDisplayWidth;
    Append("(", 1);
    AppendInt(width);
    if (o.type == 0) {
        Append(",", 1);
        AppendInt(o.has_display ? o.decimals : 0);
    }
    Append(")", 1);
    const std::string text = Description(r, DescriptionWord(r));
    if (!text.empty()) Append(", \"" + text + "\"");
    EndLine();
}

// The name a link word names: a PackedName, or -m the name of identifier m
// of the source (0 when it cannot be found).
std::int32_t LinkedName(const Copy& c, std::int32_t link) {
    if (link > 0) return link;
    Runtime& rt = Rt();
    // The whole record is fetched just for its name, the last word but one. A failed lookup clears
    // the error and the I/O status, so one dangling link does not stop the statement.
    std::vector<std::int32_t> record(kObjectWords, 0);
    const int n = UnitFindObject(c.source_unit, link, record.data());
    if (n < 3 || rt.error != 0) {
        rt.error = 0;
        rt.io_status = kIoOk;
        return 0;
    }
    return record[static_cast<std::size_t>(n - 2)];
}

void LinkLines(Copy& c) {
    HeadingLine(c, kMsgRelationBlock);
    for (const Triple& t : c.triples) {
        // Link words 3 to 6 select messages 1 to 4.
        AppendMessage(t.word - 2);
        AppendName(t.set);
        Append(",", 1);
        AppendName(LinkedName(c, t.link));
        Append(")", 1);
        EndLine();
    }
    AppendMessage(kMsgEndGroup);
    EndLine();
}

}  // namespace copy_statement

// Writes members as a comma list with runs of step 1 or -1 joined by a dash: 1,2,3,5,6 gives
// "1-3,5,6" and 3,2,1 gives "3-1". The list's order is kept, and an empty list gives an empty
// text.
std::string CopyMemberRuns(const std::vector<std::int32_t>& members) {
    std::string out;
    const std::size_t n = members.size();
    for (std::size_t i = 0; i < n;) {
        if (!out.empty()) out += ',';
        out += std::to_string(members[i]);
        // A run needs two more members behind this one.
        const std::int64_t step =
            i + 2 < n ? static_cast<std::int64_t>(members[i + 1]) - members[i] : 0;
        // Two neighbours are enough to open a run as long as another member follows them: 5,6,9
        // becomes "5-6,9", while 5,6 alone stays "5,6".
        if (step == 1 || step == -1) {
            std::size_t j = i + 1;
            while (j + 1 < n && static_cast<std::int64_t>(members[j + 1]) - members[j] == step)
                ++j;
            out += '-';
            out += std::to_string(members[j]);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

namespace copy_statement {

void MembersLine(const Record& r) {
    // The members come from the program's set of the same name, not from the source file. A name
    // the program does not know as a set is passed over without an error.
    const std::uint32_t set = CmpLookupName(r.name, kRefSet);
    if (set == 0) return;
    const std::int32_t list = SetMemberList(set);
    std::vector<std::int32_t> members;
    const std::int32_t count = list > 0 ? SymWord(static_cast<std::uint32_t>(list), 0) : 0;
    for (std::int32_t i = 1; i <= count && Rt().error == 0; ++i)
        members.push_back(SymWord(static_cast<std::uint32_t>(list), i));
    // The whole list is read before anything is written, so an error while reading leaves no half
    // line.
    if (Rt().error != 0) return;
    AppendMessage(kMsgMembers);
    Append(" ", 1);
    AppendName(r.name);
    Append("(" + CopyMemberRuns(members) + ")");
    EndLine();
}

// ---- Values ----

// The element numbers (from 0) that a dimension walks: a program set's
// member list in its order, else 0 .. size - 1.
std::vector<std::int32_t> DimensionElements(const ObjectRecord& o, int i) {
    const std::int32_t size = o.extents[i];
    std::vector<std::int32_t> out;
    const std::uint32_t set =
        o.has_display && o.dim_sets[i] > 0 ? CmpLookupName(o.dim_sets[i], kRefSet) : 0;
    const std::int32_t list = set != 0 ? SetMemberList(set) : 0;
    if (list > 0) {
        const std::int32_t count = SymWord(static_cast<std::uint32_t>(list), 0);
        for (std::int32_t k = 1; k <= count; ++k) {
            const std::int32_t m = SymWord(static_cast<std::uint32_t>(list), k);
            // Members outside the stored extent are dropped, because the result indexes the file's
            // data. With size 4, the members 3, 9, 1 give the elements 2, 0.
            if (m >= 1 && m <= size) out.push_back(m - 1);
        }
        return out;
    }
    for (std::int32_t m = 0; m < size; ++m)
        out.push_back(m);
    return out;
}

// Writes a heading line with the name and type, then the values, read one at a time from the
// source unit. The position vector `at` counts like an odometer over the element lists of the
// dimensions, and the strides turn it into a word offset.
void ValueLines(Copy& c, const Record& r) {
    Runtime& rt = Rt();
    const ObjectRecord& o = r.object;
    const std::int32_t t = o.type;
    int width = kValueFieldWidth;
    int style = 0;
    AppendMessage(kMsgValues);
    Append(" ", 1);
    AppendName(r.name);
    Append(":", 1);
    if (t < 0) {
        AppendMessage(kMsgValuesInteger);
        // Types -3 and -4 are formatted below as type -1, so the style is what still tells them
        // apart.
        style = t == -4 ? 1 : t == -3 ? 2 : 0;
    } else if (t == 0) {
        AppendMessage(kMsgValuesReal);
        style = -3;
    } else {
        AppendInt(t);
        width = OutFieldWidth(t);
        // A long text widens the page to its length plus one, within the maximum. The width stays
        // for the rest of the statement, and SavedOutput puts it back.
        if (t > rt.out.page_width) rt.out.page_width = std::min(t + 1, kMaxPageWidth);
    }
    EndLine();
    // Strides: element i of dimension d lies s x (i1 + size1 x (i2 + ...))
    // words in.
    const int d = o.dims;
    // The first dimension lies closest together in the file. For extents 3 and 4 with one-word
    // elements the strides are 1 and 3, so elements 1 and 2 (from 0) give offset 1 + 6 = 7.
    std::vector<std::int64_t> stride(static_cast<std::size_t>(d), o.element_words);
    for (int i = 1; i < d; ++i)
        stride[static_cast<std::size_t>(i)] =
            stride[static_cast<std::size_t>(i - 1)] * o.extents[i - 1];
    std::vector<std::vector<std::int32_t>> elements;
    for (int i = 0; i < d; ++i)
        elements.push_back(DimensionElements(o, i));
    // The order of the walk: the second dimension fastest, then the first,
    // then the third and on; a line holds the values along the fastest.
    std::vector<int> order;
    if (d >= 2) order = {1, 0};
    for (int i = order.empty() ? 0 : 2; i < d; ++i)
        order.push_back(i);
    // A dimension with no elements leaves no first position to read, so only the heading is
    // written.
    for (const auto& e : elements)
        if (e.empty()) return;
    std::vector<std::size_t> at(static_cast<std::size_t>(d), 0);
    const std::int32_t type = t == -4 || t == -3 ? -1 : t;
    for (;;) {
        // The line is broken before a value that would pass the page width, so a long row goes on
        // over several lines.
        if (rt.line_length + std::abs(width) > rt.out.page_width) EndLine();
        std::int64_t offset = 0;
        for (int i = 0; i < d; ++i)
            offset += stride[static_cast<std::size_t>(i)] *
                      elements[static_cast<std::size_t>(i)][at[static_cast<std::size_t>(i)]];
        if (VarReadValues(c.source_unit, o.data_position, offset, t) < 0) {
            // An error the read has already set is kept; the general one stands in only when there
            // is none.
            if (rt.error == 0) RtSetError(kErrCopyLaterRead);
            return;
        }
        if (t > 0) {
            // The word after the text's words is cleared, if it lies inside the accumulator: a
            // text of 10 bytes takes 3 words, so word 3 becomes 0.
            const std::int64_t words = (t - 1) / 4 + 1;
            if (words < kAccumWords) rt.accum_area[words] = 0;
        }
        OutFormatTyped(type, t > 0 ? -width : width, style);
        // A scalar has no positions to step, so its single value is written and the loop left.
        if (d == 0) break;
        // Step: the fastest position first; a carry past it ends the line.
        std::size_t k = 0;
        // For 2 by 3 elements the walk goes (0,0), (0,1), (0,2); the next step sets the second
        // position back to 0, moves the first on and leaves k at 1, which ends the line. When
        // every position has wrapped, k equals the number of dimensions and the walk is over.
        for (; k < order.size(); ++k) {
            const auto p = static_cast<std::size_t>(order[k]);
            if (++at[p] < elements[p].size()) break;
            at[p] = 0;
        }
        if (k > 0 || k == order.size()) EndLine();
        if (k == order.size()) return;
    }
    EndLine();
}

// ---- The selection of identifiers ----

// The next identifier of the pass: nullopt at the end of the pass (or on
// an error, set in the error word).
struct Selection {
    std::int32_t name = 0;  // 0: take it from the record
    // Position 0 marks an item with nothing to copy; Next goes on to the following one.
    std::int32_t position = 0;
    bool by_number = false;
    std::int32_t number = 0;
};

// Yields the identifiers of one pass in order, from the statement's list if it has one, else by
// walking an index of the source. It holds a reference to the Copy, whose header must be filled in
// before the first Next.
class Selector {
  public:
    explicit Selector(const Copy& c) : c_(c) {}

    std::optional<Selection> Next() {
        Runtime& rt = Rt();
        for (;;) {
            std::optional<Selection> s = c_.has_items ? FromList() : FromWalk();
            if (!s || rt.error != 0) return std::nullopt;
            if (s->position == 0) continue;
            // Exclusions are names, so they are not applied to a selection made by number.
            if (!s->by_number && std::find(c_.exclusions.begin(), c_.exclusions.end(), s->name) !=
                                     c_.exclusions.end())
                continue;
            // The action that follows may run B-tree operations of its own.
            std::copy(rt.index_block, rt.index_block + kIndexBlockWords, saved_.begin());
            return s;
        }
    }
    // Puts the walk's leaf back after the action.
    void Resume() { std::copy(saved_.begin(), saved_.end(), Rt().index_block); }

  private:
    std::int32_t NameRoot() const {
        return c_.header[unithdr::kFormat] != 0 ? c_.header[unithdr::kNameRoot]
                                                : c_.header[unithdr::kFirstNameRoot];
    }

    std::optional<Selection> FromWalk() {
        Runtime& rt = Rt();
        // Cursor 0 stands both for a walk not yet begun and for one that has ended; started_ tells
        // the two apart and keeps a finished walk from starting over.
        if (started_ && cursor_ == 0) return std::nullopt;
        // A numbered file walks its numbers; one without a number index, or a
        // walk that excludes names, its names.
        const bool numbers = c_.exclusions.empty() && c_.header[unithdr::kFormat] != 0 &&
                             c_.header[unithdr::kNumberRoot] > 0;
        const std::int32_t root = numbers ? c_.header[unithdr::kNumberRoot] : NameRoot();
        if (root <= 0) return std::nullopt;
        started_ = true;
        std::int32_t key = 0, pointer = 0;
        const int status = NextIndexKey(c_.source_unit, &key, numbers ? -1 : -2,
                                        static_cast<std::uint32_t>(root), &cursor_, &pointer);
        if (status != 0) {
            RtSetError(kErrCopyWalk);
            return std::nullopt;
        }
        if (cursor_ == 0) return std::nullopt;
        (void)rt;
        Selection s;
        s.position = pointer;
        if (numbers) {
            s.by_number = true;
            s.number = key;
        } else {
            s.name = key;
        }
        return s;
    }

    // An absent number gives a selection with position 0, not nullopt, since nullopt would end the
    // whole pass.
    std::optional<Selection> ByNumber(std::int32_t number) {
        Runtime& rt = Rt();
        Selection s;
        s.by_number = true;
        s.number = number;
        const std::int32_t root = c_.header[unithdr::kNumberRoot];
        std::int32_t pointer = 0;
        if (c_.header[unithdr::kFormat] == 0 || root <= 0 ||
            BTreeLookup(c_.source_unit, &number, -1, static_cast<std::uint32_t>(root), &pointer) !=
                kIoOk) {
            // A number the file lacks is passed over.
            rt.io_status = kIoOk;
            // This error is left set and ends the pass; any other lookup error is cleared and
            // counts as an absent number.
            if (rt.error == kErrKeyWidth) return std::nullopt;
            rt.error = 0;
            return s;
        }
        s.position = pointer;
        return s;
    }

    std::optional<Selection> ByName(std::int32_t name) {
        Runtime& rt = Rt();
        // A name ends any run of numbers, so a range end that comes next has no start to go on
        // from.
        current_ = 0;
        Selection s;
        s.name = name;
        std::int32_t pointer = 0;
        const std::int32_t root = NameRoot();
        if (root <= 0 || BTreeLookup(c_.source_unit, &name, -2, static_cast<std::uint32_t>(root),
                                     &pointer) != kIoOk) {
            // Unlike an absent number, an absent name is an error and stops the statement.
            RtSetError(kErrCopyNameAbsent);
            return std::nullopt;
        }
        (void)rt;
        s.position = pointer;
        return s;
    }

    std::optional<Selection> FromList() {
        if (item_ >= c_.items.size()) return std::nullopt;
        const std::int32_t w = c_.items[item_];
        // Items from 0 up are single identifiers: a numbered one is looked up by number and
        // remembered as a possible range start, the others by name. A negative item is the end of
        // a range.
        if (w >= 0) {
            const std::int32_t number = PackedNameNumber(static_cast<std::uint32_t>(w));
            ++item_;
            if (number > 0) {
                current_ = number;
                return ByNumber(number);
            }
            return ByName(w);
        }
        // The lowest 32-bit value cannot be negated, so it is caught before the minus sign is
        // applied.
        const std::int32_t end =
            w == INT32_MIN ? 0 : PackedNameNumber(static_cast<std::uint32_t>(-w));
        if (current_ == 0) {
            ++item_;
            return ByName(w);
        }
        if (end == 0) {
            ++item_;
            return ByName(-w);
        }
        // The range goes on from the current number; past the index's end
        // the list's later items still count.
        std::int32_t next = NextIndexNumber(c_.source_unit, current_);
        // Each call yields one number and leaves item_ in place until the range is done. For 3 to
        // 7 in a file holding 3, 5 and 9, the first item gives 3, then the range gives 5; the next
        // number, 9, is past the end, so 7 itself is tried and, being absent, passed over.
        if (next == 0 || next >= end || next <= current_) {
            ++item_;
            if (next == 0 || next <= current_) {
                current_ = 0;
                return Selection{};
            }
            next = end;
        }
        current_ = next;
        return ByNumber(next);
    }

    const Copy& c_;
    bool started_ = false;
    int cursor_ = 0;
    std::size_t item_ = 0;
    std::int32_t current_ = 0;
    std::array<std::int32_t, kIndexBlockWords> saved_{};
};

// Reads the record at `position`: 758, 759.
bool ReadRecord(const Copy& c, std::int32_t position, Record* r) {
    Runtime& rt = Rt();
    r->words.assign(kObjectWords, 0);
    std::int32_t n = 0;
    // The first word of a record is its own length, so it is read alone, then the record is read
    // whole from the same position.
    if (UnitReadWords(c.source_unit, &n, 1, static_cast<std::uint32_t>(position)) != 0) {
        RtSetError(kErrCopyRecordLength);
        return false;
    }
    // The length is checked before it is used as a read count. At least 3 words are needed because
    // callers index the name at n - 2 and the number at n - 1.
    if (n < 3 || n > kCopyRecordWords ||
        UnitReadWords(c.source_unit, r->words.data(), n, static_cast<std::uint32_t>(position)) !=
            0 ||
        !ParseObjectRecord(r->words.data(), &r->object)) {
        RtSetError(kErrCopyRecord);
        return false;
    }
    (void)rt;
    r->length = n;
    r->position = position;
    return true;
}

// ---- Passes ----

enum class Pass {
    kSetDefinitions,
    kVariableDefinitions,
    kListing,
    kValues,
    kLibrary,
    // Writes nothing, yet still looks up and reads each selected record, so a bad item or record
    // stops the statement before any data lines.
    kSilent,
    kNames,
    kMembers,
    kEnd,
};

// Runs one action over the whole selection. A new Selector starts from the beginning each time, so
// successive passes meet the same list or index.
void RunPass(Copy& c, Pass pass) {
    Runtime& rt = Rt();
    if (UnitReadWords(c.source_unit, c.header.data(), unithdr::kWords, 0) != 0) {
        RtSetError(kErrCopyWalk);
        return;
    }
    c.heading_written = false;
    Selector selector(c);
    while (rt.error == 0) {
        const std::optional<Selection> s = selector.Next();
        if (!s) break;
        Record r;
        if (!ReadRecord(c, s->position, &r)) break;
        // A walk by number does not yield the name, so it is taken from the record.
        r.name = s->name != 0 ? s->name : r.words[static_cast<std::size_t>(r.length - 2)];
        r.by_number = s->by_number;
        const std::int32_t stored = r.words[static_cast<std::size_t>(r.length - 1)];
        // The stored number may carry a minus sign, which is dropped.
        r.number = s->by_number ? s->number : stored < 0 ? -stored : stored;
        const bool set = r.object.is_set;
        switch (pass) {
            case Pass::kSetDefinitions:
                if (set) SetLine(c, r);
                break;
            case Pass::kVariableDefinitions:
                if (!set) VariableLine(c, r);
                break;
            case Pass::kListing:
                ListingLine(c, r);
                break;
            case Pass::kValues:
                if (!set) ValueLines(c, r);
                break;
            case Pass::kLibrary:
                CopyIdentifierToLibrary(c, r);
                break;
            case Pass::kNames:
                if (c.names.size() >= kMostNames) {
                    RtSetError(kErrNoWorkspace);
                    break;
                }
                c.names.push_back(r.name);
                break;
            case Pass::kMembers:
                if (set) MembersLine(r);
                break;
            case Pass::kSilent:
            case Pass::kEnd:
                break;
        }
        // The action may have overwritten the shared index block, and an index walk goes on from
        // it, so it is put back before the next Next.
        selector.Resume();
    }
}

// What follows a pass.
Pass After(Copy& c, Pass pass) {
    const bool group = pass == Pass::kSetDefinitions || pass == Pass::kVariableDefinitions;
    // The group is closed only if its heading was written, so an empty group leaves no lines at
    // all.
    if (group && c.heading_written) {
        AppendMessage(kMsgEndGroup);
        EndLine();
    }
    switch (pass) {
        case Pass::kSetDefinitions:
            return Pass::kVariableDefinitions;
        case Pass::kVariableDefinitions:
            if (!c.triples.empty()) LinkLines(c);
            return c.data ? Pass::kMembers : Pass::kEnd;
        case Pass::kSilent:
            return c.data ? Pass::kMembers : Pass::kEnd;
        case Pass::kMembers:
            return Pass::kValues;
        case Pass::kNames:
            CopyLoadIdentifiers(c);
            return Pass::kEnd;
        default:
            return Pass::kEnd;
    }
}

void HeaderLines(const Copy& c) {
    AppendMessage(kMsgFileBlock);
    EndLine();
    AppendName(c.source_name);
    AppendMessage(kMsgFileKind);
    EndLine();
    AppendMessage(kMsgEndGroup);
    EndLine();
    AppendMessage(kMsgSourceNote);
    Append(" ", 1);
    AppendName(c.source_name);
    Append("\"", 1);
    AppendName(c.source_name);
    AppendMessage(kMsgSourceNoteEnd);
    EndLine();
}

// The output settings the statement changes, put back as it ends.
class SavedOutput {
  public:
    // Takes its copy at construction, including the name case through the member initialiser, so
    // it has to be built before any setting is changed. The destructor puts everything back on
    // every way out, errors included.
    SavedOutput()
        : out_(Rt().out.target, Rt().out.stream, Rt().out.echo, Rt().out.print_mode,
               Rt().out.page_width, Rt().out.collect) {}
    ~SavedOutput() {
        OutputSettings& o = Rt().out;
        std::tie(o.target, o.stream, o.echo, o.print_mode, o.page_width, o.collect) = out_;
        Rt().lower_case_names = lower_;
    }
    SavedOutput(const SavedOutput&) = delete;
    SavedOutput& operator=(const SavedOutput&) = delete;

  private:
    std::tuple<OutTarget, std::FILE*, int, int, int, RecList*> out_;
    bool lower_ = Rt().lower_case_names;
};

// Lines of modes 1, 2, 3 and 5, to the console or into `replacement`.
void RunStatement(Copy& c, FileReplacement* replacement) {
    Runtime& rt = Rt();
    const SavedOutput saved;
    rt.line_length = 0;
    rt.line[0] = 0;
    rt.out.alignment = -1;
    if (replacement != nullptr) {
        // Lines go to the file only.
        rt.out.target = OutTarget::kStream;
        // The stream belongs to the replacement. SavedOutput takes it out of the output settings
        // as RunStatement returns, before JobCopy commits or abandons the file.
        rt.out.stream = replacement->Stream();
        rt.out.collect = nullptr;
        rt.out.echo = 0;
        rt.out.print_mode = 2;
    }
    Pass pass = Pass::kSilent;
    if (c.mode == 2 || c.mode == 3) rt.lower_case_names = true;
    if (c.mode == 2 && c.target_block) {
        // With a block file as target the identifiers are copied as records, so no header or
        // definition lines are written.
        pass = Pass::kLibrary;
    } else if (c.mode == 1) {
        pass = Pass::kListing;
    } else if (c.mode == 5) {
        pass = Pass::kNames;
    } else {
        if (c.mode == 2 || c.mode == 3) HeaderLines(c);
        pass = c.mode == 2 ? Pass::kSetDefinitions : Pass::kSilent;
    }
    while (pass != Pass::kEnd && rt.error == 0) {
        RunPass(c, pass);
        // An error skips After, so neither a closing line nor the loading of names follows a
        // failed pass.
        if (rt.error != 0) break;
        pass = After(c, pass);
    }
    // A line left unfinished, by an error for instance, is written while the statement's own
    // output settings still hold.
    if (rt.line_length > 0) EndLine();
}

// A list in the code is a count word followed by that many items; an index of 0 or below means no
// list and gives an empty one.
std::vector<std::int32_t> CodeList(std::int32_t index) {
    std::vector<std::int32_t> list;
    if (index <= 0) return list;
    const std::int32_t count = CodeWord(static_cast<std::uint32_t>(index));
    for (std::int32_t i = 1; i <= count && Rt().error == 0; ++i)
        list.push_back(CodeWord(static_cast<std::uint32_t>(index + i)));
    return list;
}

}  // namespace copy_statement

void JobCopy(int) {
    using namespace copy_statement;
    Runtime& rt = Rt();
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    Copy c;
    c.mode = CodeWord(at + 1);
    const std::int32_t source = CodeWord(at + 2);
    std::int32_t target = CodeWord(at + 3);
    c.data = CodeWord(at + 4) != 0;
    const std::int32_t items = CodeWord(at + 5);
    const std::int32_t exclusions = CodeWord(at + 6);
    // The pointer moves past the statement before the operands are checked, so it is already set
    // when a later check fails.
    rt.statement_pointer = CodeWord(at + 7);
    if (rt.error != 0) return;
    // Kept apart from the items themselves: a list that is present but empty selects nothing,
    // while no list selects the whole file.
    c.has_items = items > 0;
    c.items = CodeList(items);
    c.exclusions = CodeList(exclusions);
    if (rt.error != 0) return;
    // In this mode the target word carries the filter, so it is cleared to keep it from being
    // taken for a file symbol.
    if (c.mode == 5) {
        c.filter = target;
        target = 0;
    }
    if (source < 10) return RtSetError(kErrNoUnit);
    c.source = static_cast<std::uint32_t>(source);
    c.source_name = SymName(c.source);
    c.source_unit = FileUnitNumber(c.source);
    if (rt.error != 0) return;
    // A target below 10 is no file; c.target stays 0 and the lines go to the current output.
    c.target = target >= 10 ? static_cast<std::uint32_t>(target) : 0;
    const int target_unit = c.target != 0 ? FileUnitNumber(c.target) : 0;
    if (rt.error != 0) return;
    // This mode leaves before the check that the source is a block file, so that check does not
    // bind it.
    if (c.mode == 4) return CopyUnit(c.source_unit, target_unit);
    if (UnitKind(c.source_unit) != kUnitBlock) return RtSetError(kErrNoUnit);
    if (c.target == 0) return RunStatement(c, nullptr);
    const int kind = UnitKind(target_unit);
    if (kind == kUnitBlock) {
        c.target_block = true;
        c.target_unit = target_unit;
        // The copy lands whole at a sync point after the one made before it,
        // or not at all: a failed copy takes the file back to that first
        // sync point and closes the unit, as a text target is left.
        IfsStore* store = rt.units[target_unit].store;
        if (store == nullptr || IfsSync(store) != 0) return RtSetError(kErrCopyTarget);
        RunStatement(c, nullptr);
        if (rt.error == 0 && IfsSync(store) == 0) return;
        // The error is saved before the store is broken and the unit closed, then raised again
        // from a clean error word. If only the final sync failed there is none yet, and the target
        // error is used.
        const int error = rt.error != 0 ? rt.error : kErrCopyTarget;
        IfsStoreBreak(store);
        (void)UnitClose(target_unit);
        rt.error = 0;
        return RtSetError(error);
    }
    if (kind != kUnitText) return;
    // The text file is written whole in place of the unit's file, or not at
    // all: the unit is closed either way.
    const std::string path = rt.units[target_unit].path;
    UnitClose(target_unit);
    rt.io_status = kIoOk;
    FileReplacement replacement;
    if (path.empty() || !replacement.Begin(path.c_str())) return RtSetError(kErrCopyTarget);
    RunStatement(c, &replacement);
    // The new file takes the old one's place only when the whole statement ran without error;
    // otherwise what was written is dropped.
    if (rt.error != 0) return replacement.Abandon();
    if (!replacement.Commit()) RtSetError(kErrCopyTarget);
}

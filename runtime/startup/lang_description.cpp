/*
 * Loads a language description from a file into memory, checks it, and then answers lookups in it.
 * LangLoadFile runs Check, which reads the header, copies the image and tests offsets against the
 * image and file sizes before reporting success. Because of that, lookups such as MessageText and
 * KeywordList follow table offsets with few tests of their own and need a description that loaded.
 * Record differs: its texts stay in the file, so the caller must pass the same open file.
 * LangSetLoaded then shares one description and its file with the rest of the program.
 */
#include "runtime/startup/lang_description.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/base/byte_order.h"

namespace {

// Borrowed pointers, set as a pair by LangSetLoaded; nothing here frees the description or closes
// the file.
const LangDescription* g_loaded = nullptr;
std::FILE* g_loaded_file = nullptr;

// Bytes [offset, offset + n) of the file into `out`; false when they are not
// all there.
bool ReadAt(std::FILE* f, std::uint64_t offset, std::size_t n, std::uint8_t* out) {
    // fseek takes a long, which has 32 bits on some platforms, so a larger offset would turn
    // negative in the cast.
    if (offset > 0x7FFFFFFFu) return false;
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, f) == n;
}

// Leaves the file position at the end. That is harmless here because ReadAt seeks before each
// read.
bool FileSize(std::FILE* f, std::uint64_t* size) {
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(f);
    if (end < 0) return false;
    *size = static_cast<std::uint64_t>(end);
    return true;
}

// A counted text at `at` lies inside `limit` bytes.
bool CountedInside(std::span<const std::uint8_t> b, std::uint64_t at) {
    // The length byte is read after its own position is known to be inside. With a length of 5 at
    // offset 10, the image needs at least 16 bytes.
    return at < b.size() && at + 1 + b[at] <= b.size();
}

// A message: a counted text, or 255 and runs of [language][length][text]
// ended by language 0.
bool MessageInside(std::span<const std::uint8_t> b, std::uint64_t at) {
    if (at >= b.size()) return false;
    if (b[at] != 255) return CountedInside(b, at);
    // Here p stands on a language byte, with the length after it. For the bytes 255, 1, 3, a, b,
    // c, 0 starting at 0, p goes from 1 to 6 and finds the ending 0. Running off the image before
    // that 0 fails the message.
    for (std::uint64_t p = at + 1;;) {
        if (p >= b.size()) return false;
        if (b[p] == 0) return true;
        if (!CountedInside(b, p + 1)) return false;
        p += 2 + b[p + 1];
    }
}

// A keyword list at `at` lies whole inside the image.
bool KeywordListInside(std::span<const std::uint8_t> b, std::uint64_t at) {
    if (at >= b.size()) return false;
    KeywordWalk walk(b.subspan(static_cast<std::size_t>(at)));
    KeywordEntry entry;
    // Next returns false both at the end of the list and on a bad entry, so damaged() has to tell
    // the two apart afterwards.
    while (walk.Next(&entry)) {
    }
    return !walk.damaged();
}

// A table of `count` signed 16-bit offsets from its start, each naming a text
// that `inside` accepts.
template <typename Inside>
bool OffsetTableInside(std::span<const std::uint8_t> b, std::int32_t table, std::int32_t count,
                       Inside inside) {
    if (count < 0) return false;
    if (count == 0) return true;
    if (table <= 0) return false;
    const std::uint64_t end = static_cast<std::uint64_t>(table) + 2u * count;
    if (end > b.size()) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        // The offset is signed, so a text may lie before its table: with the table at 400, an
        // entry of -100 names the text at 300. The sum is kept in 64 bits and tested for being
        // negative before it becomes unsigned.
        const std::int64_t at = static_cast<std::int64_t>(table) + le::GetS16(&b[table + 2 * i]);
        if (at < 0 || !inside(b, static_cast<std::uint64_t>(at))) return false;
    }
    return true;
}

// Every record of a group lies inside the file.
bool GroupInside(std::FILE* f, std::uint64_t file_size, const LangGroup& g, bool extended) {
    // Offset 0 marks an absent group, which is valid; Record refuses to read from it.
    if (g.offset == 0) return true;
    const std::uint64_t table_end = static_cast<std::uint64_t>(g.offset) + 2u * g.count;
    if (g.offset < kPakHeaderBytes || table_end > file_size) return false;
    std::vector<std::uint8_t> table(2u * g.count);
    if (g.count > 0 && !ReadAt(f, g.offset, table.size(), table.data())) return false;
    for (int n = 0; n < g.count; ++n) {
        // Record pointers are unsigned and count from the start of the group's table, not from the
        // start of the file.
        const std::uint64_t at = g.offset + static_cast<std::uint64_t>(le::Get16(&table[2 * n]));
        std::uint8_t head[2];
        // An extended record has one more byte before its length byte, so the length is the last
        // byte of the head in both forms.
        const std::size_t head_bytes = extended ? 2 : 1;
        if (at + head_bytes > file_size || !ReadAt(f, at, head_bytes, head)) return false;
        if (at + head_bytes + head[head_bytes - 1] > file_size) return false;
    }
    return true;
}

// The syntax string offsets lie inside the image and each names a byte of
// it; a string's own bytes are checked by whoever runs it.
bool SyntaxTableInside(const LangDescription& d) {
    const std::int32_t table = d.Word(kLwSyntaxStrings);
    const std::int32_t count = d.Word(kLwSyntaxCount);
    const std::int32_t base = d.Word(kLwSyntaxBase);
    if (count < 0) return false;
    if (count == 0) return true;
    if (table <= 0 || base <= 0) return false;
    if (static_cast<std::uint64_t>(table) + 2u * static_cast<std::uint32_t>(count) > d.image.size())
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t at = le::Get16(&d.image[static_cast<std::size_t>(table + 2 * i)]);
        // String offsets count from the base word, unlike message offsets, which count from their
        // own table. An entry of 0 passes here, and SyntaxString later treats it as no string.
        if (static_cast<std::uint64_t>(base) + at >= d.image.size()) return false;
    }
    return true;
}

// A directory entry takes six bytes: a 32-bit offset, then a 16-bit record count.
LangGroup GroupAt(const std::uint8_t* entry) {
    return {le::Get32(entry), le::Get16(entry + 4)};
}

// The order matters: the header gives the image's place, the image must be loaded before Word can
// be used, and the table checks rely on the word checks before them. Failure may leave d partly
// filled, and LangLoadFile clears it then.
LangLoad Check(std::FILE* f, LangDescription* d) {
    std::uint64_t file_size = 0;
    std::uint8_t head[kPakHeaderBytes];
    if (!FileSize(f, &file_size) || file_size < kPakHeaderBytes ||
        !ReadAt(f, 0, kPakHeaderBytes, head) || !PakParseHeader(head, &d->header))
        return LangLoad::kNotWellFormed;
    const PakHeader& h = d->header;
    if (h.magic != kPakMagic || h.symbol_byte == 0 || h.code_byte == 0 || h.value_byte == 0)
        return LangLoad::kNotWellFormed;
    // The minimum size makes each word below kLangWords readable, which Word relies on since it
    // has no test of its own.
    if (h.image_offset < kPakHeaderBytes || h.image_size < 2u * kLangWords ||
        static_cast<std::uint64_t>(h.image_offset) + h.image_size > file_size)
        return LangLoad::kNotWellFormed;
    try {
        d->image.assign(h.image_size, 0);
    } catch (const std::bad_alloc&) {
        return LangLoad::kNoMemory;
    }
    if (!ReadAt(f, h.image_offset, h.image_size, d->image.data())) return LangLoad::kNotWellFormed;
    const std::span<const std::uint8_t> b = d->image;

    // The offset table: every table word names a place inside the image.
    const std::int32_t words = le::GetS16(&b[0]);
    // The first word holds the number of words in the offset table. It may exceed kLangWords, but
    // the words beyond are not examined one by one.
    if (words < kLangWords || 2u * static_cast<std::uint32_t>(words) > b.size())
        return LangLoad::kNotWellFormed;
    const std::int32_t table_floor = 2 * words;
    // The skipped words are counts, a default number or the group area, not image offsets. For the
    // rest, 0 means the table is absent, and any other value must lie past the offset table: 200
    // words put the lowest allowed offset at 400.
    for (int w = 1; w < kLangWords; ++w) {
        const bool group_area = w > 16 && w < 29;
        if (group_area || w == kLwMessageCount || w == kLwPromptCount || w == kLwKeywordListCount ||
            w == kLwDefaultSyntax || w == kLwSyntaxCount)
            continue;
        const std::int32_t at = d->Word(w);
        if (at != 0 && (at < table_floor || static_cast<std::uint32_t>(at) >= b.size()))
            return LangLoad::kNotWellFormed;
    }
    // This table may not be absent, because OpcodeLengths cuts kOpcodeCount bytes from the image
    // without testing.
    const std::int32_t lengths = d->Word(kLwOpcodeLengths);
    if (lengths == 0 || static_cast<std::uint64_t>(lengths) + kOpcodeCount > b.size())
        return LangLoad::kNotWellFormed;
    if (!OffsetTableInside(b, d->Word(kLwMessages), d->Word(kLwMessageCount), MessageInside))
        return LangLoad::kNotWellFormed;
    // One more counted text follows the last table entry, and Prompt returns it for a negative
    // number. With the table at 600 and 10 prompts it starts at 620. The first test has already
    // refused a negative count, so the unsigned cast is sound.
    const std::int32_t prompts = d->Word(kLwPrompts);
    const std::int32_t prompt_count = d->Word(kLwPromptCount);
    if (!OffsetTableInside(b, prompts, prompt_count, CountedInside) ||
        (prompts != 0 && !CountedInside(b, static_cast<std::uint64_t>(prompts) +
                                               2u * static_cast<std::uint32_t>(prompt_count))))
        return LangLoad::kNotWellFormed;
    if (!OffsetTableInside(b, d->Word(kLwKeywordLists), d->Word(kLwKeywordListCount),
                           KeywordListInside))
        return LangLoad::kNotWellFormed;

    if (!SyntaxTableInside(*d)) return LangLoad::kNotWellFormed;

    for (int g = 1; g <= kLangGroups; ++g) {
        d->groups[g] = GroupAt(&b[kGroupEntryBase + 6 * g]);
        if (!GroupInside(f, file_size, d->groups[g], false)) return LangLoad::kNotWellFormed;
    }
    if (h.ext_offset != 0) {
        if (h.ext_offset < kPakHeaderBytes ||
            static_cast<std::uint64_t>(h.ext_offset) + h.ext_size > file_size)
            return LangLoad::kNotWellFormed;
        // A smaller extension is accepted, but its groups stay as the reset left them, so the load
        // still succeeds.
        if (h.ext_size >= kExtDirMinBytes) {
            std::vector<std::uint8_t> dir(std::min<std::uint32_t>(h.ext_size, 100));
            if (!ReadAt(f, h.ext_offset, dir.size(), dir.data())) return LangLoad::kNotWellFormed;
            for (int g = 1; g <= kLangGroups; ++g) {
                const std::size_t at = kExtDirEntryBase + 6 * g;
                // At most 100 bytes of the directory are read; groups whose entry does not fit
                // whole in them are left unset.
                if (at + 6 > dir.size()) break;
                d->ext_groups[g] = GroupAt(&dir[at]);
                if (!GroupInside(f, file_size, d->ext_groups[g], true))
                    return LangLoad::kNotWellFormed;
            }
        }
    }
    d->symbol_units = PakUnits(h.symbol_byte, 100);
    d->code_units = PakUnits(h.code_byte, 100);
    d->value_units = PakUnits(h.value_byte, 1000);
    return LangLoad::kOk;
}

std::string CountedText(std::span<const std::uint8_t> b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&b[at + 1]), b[at]);
}

}  // namespace

// Checks the length and nothing else; Check judges the magic and the values. On false, out is
// untouched.
bool PakParseHeader(std::span<const std::uint8_t> bytes, PakHeader* out) {
    if (bytes.size() < kPakHeaderBytes) return false;
    const std::uint8_t* p = bytes.data();
    out->magic = le::Get32(p);
    out->symbol_byte = p[8];
    out->code_byte = p[9];
    out->value_byte = p[10];
    out->image_offset = le::Get32(p + 24);
    out->image_size = le::Get32(p + 28);
    out->ext_offset = le::Get32(p + 32);
    out->ext_size = le::Get32(p + 36);
    return true;
}

// Values below 10 are scaled and the rest are taken as they stand. With a factor of 100, 9 gives
// 900 but 10 gives 10.
std::uint32_t PakUnits(std::uint8_t byte, std::uint32_t small_factor) {
    return byte < 10 ? byte * small_factor : byte;
}

// The description is cleared before the load and again after a failure, so a caller sees either a
// complete description or an empty one. The file stays open, and Record needs it later.
LangLoad LangLoadFile(std::FILE* file, LangDescription* out) {
    *out = LangDescription{};
    const LangLoad result = Check(file, out);
    if (result != LangLoad::kOk) *out = LangDescription{};
    return result;
}

// REQUIRES: a loaded image and n from 0 to kLangWords - 1. The word is signed, so a table offset
// cannot exceed 32767.
std::int32_t LangDescription::Word(int n) const {
    return le::GetS16(&image[2 * static_cast<std::size_t>(n)]);
}

// Strings are numbered from 1: with the table at 500, string 3 has its entry at 504. The span runs
// to the end of the image, not of the string, so the reader must find the string's end itself.
std::span<const std::uint8_t> LangDescription::SyntaxString(int s) const {
    if (image.empty() || s < 1 || s > Word(kLwSyntaxCount) || Word(kLwSyntaxStrings) <= 0)
        return {};
    const std::size_t entry = static_cast<std::size_t>(Word(kLwSyntaxStrings)) + 2u * (s - 1);
    if (entry + 2 > image.size()) return {};
    const std::uint32_t at = le::Get16(&image[entry]);
    const std::uint64_t start = static_cast<std::uint64_t>(Word(kLwSyntaxBase)) + at;
    if (at == 0 || Word(kLwSyntaxBase) <= 0 || start >= image.size()) return {};
    return std::span<const std::uint8_t>(image).subspan(static_cast<std::size_t>(start));
}

std::span<const std::uint8_t> LangDescription::OpcodeLengths() const {
    if (image.empty()) return {};
    return std::span<const std::uint8_t>(image).subspan(
        static_cast<std::size_t>(Word(kLwOpcodeLengths)), kOpcodeCount);
}

// Returns a pointer to the length byte inside the image, valid as long as the image is. If the
// language has no run, the first run serves: with runs for 1 and 2, asking for 3 gives the text of
// 1. A message without runs gives nullptr.
const std::uint8_t* LangDescription::MessageText(int n, int language) const {
    if (image.empty() || n < 1 || n > Word(kLwMessageCount)) return nullptr;
    const std::span<const std::uint8_t> b = image;
    const std::int32_t table = Word(kLwMessages);
    const std::size_t at = static_cast<std::size_t>(table + le::GetS16(&b[table + 2 * (n - 1)]));
    if (b[at] != 255) return &b[at];
    const std::uint8_t* first = nullptr;
    for (std::size_t p = at + 1; b[p] != 0; p += 2 + b[p + 1]) {
        if (b[p] == language) return &b[p + 1];
        if (first == nullptr) first = &b[p + 1];
    }
    return first;
}

std::string LangDescription::Message(int n, int language) const {
    const std::uint8_t* t = MessageText(n, language);
    return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// Word 1 is at the start of the table: with the table at 2000, word 3 is at 2008. Word 0 is the
// four bytes before it, hence the minimum offset of 4. Loading checks where the table starts but
// not its length, so the bounds are tested on each call.
bool LangDescription::DecisionWord(std::int64_t i, std::int32_t* out) const {
    if (image.empty() || i < 0) return false;
    const std::int64_t at = Word(kLwDecisionTable) - 4 + 4 * i;
    if (Word(kLwDecisionTable) < 4 || at < 0 || at + 4 > static_cast<std::int64_t>(image.size()))
        return false;
    *out = le::GetS32(&image[static_cast<std::size_t>(at)]);
    return true;
}

std::span<const std::uint8_t> LangDescription::KeywordList(int n) const {
    if (image.empty() || n < 1 || n > Word(kLwKeywordListCount)) return {};
    const std::span<const std::uint8_t> b = image;
    const std::int32_t table = Word(kLwKeywordLists);
    const std::size_t at = static_cast<std::size_t>(table + le::GetS16(&b[table + 2 * (n - 1)]));
    KeywordWalk walk(b.subspan(at));
    KeywordEntry entry;
    // A list stores its entry count but not its size in bytes, so it is walked to find where the
    // span must end.
    while (walk.Next(&entry)) {
    }
    return b.subspan(at, walk.end());
}

// A non-zero first byte is the entry count, with entries from offset 1. A zero means a 16-bit
// count follows, with entries from offset 3: 0, 44, 1 announces 300 entries. A count of 0 in that
// form is an empty list, not a damaged one.
KeywordWalk::KeywordWalk(std::span<const std::uint8_t> list) : list_(list) {
    if (list.empty()) return;
    count_ = list[0];
    at_ = 1;
    if (count_ != 0) return;
    if (list.size() < 3 || le::GetS16(&list[1]) < 0) {
        damaged_ = true;
        return;
    }
    count_ = le::Get16(&list[1]);
    at_ = 3;
}

// An entry's length includes its length byte. For length 8 at offset 20 and the name "cat", the
// name starts at 21, the NUL is at 24, the value starts at 25 and the end is 28. Offsets count
// from the start of the list, and the value may be empty. Once damaged, the walk stays stopped.
bool KeywordWalk::Next(KeywordEntry* entry) {
    if (damaged_ || count_ == 0) return false;
    const std::size_t length = at_ < list_.size() ? list_[at_] : 0;
    // At least the length byte and the name's NUL, all inside the list.
    if (length < 2 || at_ + length > list_.size()) {
        damaged_ = true;
        return false;
    }
    // The search stops at the entry's end, so a name without its NUL cannot run on into the next
    // entry.
    const void* nul = std::memchr(&list_[at_ + 1], 0, length - 1);
    if (nul == nullptr) {
        damaged_ = true;
        return false;
    }
    entry->start = at_;
    entry->name = at_ + 1;
    entry->value =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - list_.data()) + 1;
    entry->end = at_ + length;
    at_ += length;
    --count_;
    return true;
}

std::string LangDescription::Prompt(int n) const {
    if (image.empty()) return {};
    const std::int32_t table = Word(kLwPrompts);
    const std::int32_t count = Word(kLwPromptCount);
    if (table == 0 || n == 0 || n > count) return {};
    const std::span<const std::uint8_t> b = image;
    if (n < 0) return CountedText(b, static_cast<std::size_t>(table + 2 * count));
    return CountedText(b, static_cast<std::size_t>(table + le::GetS16(&b[table + 2 * (n - 1)])));
}

// Groups are numbered from 1 but records from 0. Each call reads from the file and moves its
// position. The result is assigned after the last read succeeds, so on failure text keeps its old
// value.
bool LangDescription::Record(std::FILE* file, bool extended, int g, int n,
                             std::string* text) const {
    if (g < 1 || g > kLangGroups) return false;
    const LangGroup& group = extended ? ext_groups[g] : groups[g];
    if (group.offset == 0 || n < 0 || n >= group.count) return false;
    std::uint8_t pointer[2];
    if (!ReadAt(file, group.offset + 2u * static_cast<std::uint32_t>(n), 2, pointer)) return false;
    const std::uint64_t at = group.offset + static_cast<std::uint64_t>(le::Get16(pointer));
    const std::size_t head_bytes = extended ? 2 : 1;
    std::uint8_t head[2];
    if (!ReadAt(file, at, head_bytes, head)) return false;
    std::string t(head[head_bytes - 1], '\0');
    if (!t.empty() &&
        !ReadAt(file, at + head_bytes, t.size(), reinterpret_cast<std::uint8_t*>(&t[0])))
        return false;
    *text = std::move(t);
    return true;
}

// REQUIRES: both outlive their use through LangLoaded and LangLoadedFile, or are replaced here
// first. The file should be the one the description was loaded from, since Record applies the
// description's offsets to it.
void LangSetLoaded(const LangDescription* description, std::FILE* file) {
    g_loaded = description;
    g_loaded_file = file;
}

// Gives nullptr until LangSetLoaded has been called with a description.
const LangDescription* LangLoaded() {
    return g_loaded;
}

std::FILE* LangLoadedFile() {
    return g_loaded_file;
}

// COPY's work on files: identifiers copied into another block file, a unit
// copied into another, identifiers loaded into the program.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/names/names.h"
#include "host/files/file_replace.h"
#include "jobs/copy/copy.h"
#include "jobs/copy/copy_internal.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"
#include "runtime/files/symbol_loader.h"
#include "runtime/vars/var_storage.h"

namespace copy_statement {

namespace {

// Carries out the parts of COPY that change another file or the running program. One job appends a
// record, its data and its index keys to a block unit; the second streams a unit's bytes into
// another unit; the third binds names to symbols the program already has, then defines the rest
// from the source and sorts them onto the program's chains. Failures go into the shared runtime
// error word, which the steps test before going on, so the first error stops later work. Data is
// written before the record that points at it, and the record before its keys.
constexpr std::int32_t kNumberedFormat = 2;
// These three are positions of code words that hold the heads of the program's symbol chains;
// SpliceChain fills one when it is still empty.
constexpr int kSetChainWord = 10;
constexpr int kVariableChainWord = 11;
constexpr int kParameterChainWord = 16;
constexpr int kErrTargetHeader = 707;

// The target's header; a unit without words yet gets one of the numbered
// format.
bool TargetHeader(int unit, std::int32_t* header) {
    std::fill(header, header + kHeaderWords, 0);
    const std::int64_t length = UnitWordLength(unit);
    if (length == 0) {
        header[unithdr::kFormat] = kNumberedFormat;
        // The other words stay zero from the fill, so both index roots are 0 and the lookups that
        // follow take every name and number as absent.
        std::uint32_t at = 0;
        return UnitAppendWords(unit, header, kHeaderWords, &at) == 0;
    }
    return length >= unithdr::kWords && UnitReadWords(unit, header, unithdr::kWords, 0) == 0;
}

// Appends the variable's data (zeros without DATA) in chunks of the
// accumulator area's size; the position of the first chunk, 0 on an error.
std::uint32_t AppendData(const Copy& c, const Record& r, int unit) {
    // Returns 0 both after an error and for a size of 0, so the caller has to look at rt.error to
    // tell them apart. Without DATA the chunk stays zero, and the target still gets the full size
    // in words.
    const std::int32_t total = r.object.size;
    std::int32_t chunk[kAccumWords] = {};
    std::uint32_t first = 0;
    for (std::int32_t done = 0; done < total;) {
        const int n = std::min<std::int32_t>(kAccumWords, total - done);
        const bool start = done == 0;
        if (c.data &&
            UnitReadWords(c.source_unit, chunk, n,
                          static_cast<std::uint32_t>(r.object.data_position + done)) != 0) {
            RtSetError(start ? kErrCopyFirstRead : kErrCopyLaterRead);
            return 0;
        }
        std::uint32_t at = 0;
        if (UnitAppendWords(unit, chunk, n, &at) != 0) {
            RtSetError(start ? kErrCopyFirstAppend : kErrCopyLaterAppend);
            return 0;
        }
        // Later chunks follow the first in the unit, so its position alone finds the whole data.
        if (start) first = at;
        done += n;
    }
    return first;
}

}  // namespace

// A name the target already holds is left as it is: nothing is appended, and just the program's
// root word and the highest number are written again. The record is changed in a copy, because its
// name, number and data position belong to the target while r still describes the source.
void CopyIdentifierToLibrary(Copy& c, const Record& r) {
    Runtime& rt = Rt();
    const int unit = c.target_unit;
    std::int32_t header[kHeaderWords];
    if (!TargetHeader(unit, header)) return RtSetError(kErrTargetHeader);
    // Format 0 has no number index and keeps its name root in a different header word, so
    // root_word has to be used for the lookup, the insert and the read back.
    const bool numbered = header[unithdr::kFormat] != 0;
    const int root_word = numbered ? unithdr::kNameRoot : unithdr::kFirstNameRoot;
    std::int32_t name = r.name, pointer = 0;
    const auto absent = [&](std::int32_t root, std::int32_t* key, int kind) {
        if (root <= 0) return true;
        const int status = BTreeLookup(unit, key, kind, static_cast<std::uint32_t>(root), &pointer);
        // A missed key is an ordinary answer here, so its status must not remain as the
        // statement's.
        rt.io_status = kIoOk;
        return status != kIoOk;
    };
    std::vector<std::int32_t> record(r.words.begin(), r.words.begin() + r.length);
    if (absent(header[root_word], &name, -2)) {
        // An identifier without a number, or whose number the target gives
        // another, takes the next number of the target.
        std::int32_t number = r.number;
        // With a highest number of 12, a source number 7 that is free stays 7, while a 7 already
        // in use, or a number of 0, becomes 13.
        if (numbered && (number <= 0 || !absent(header[unithdr::kNumberRoot], &number, -1)))
            number = header[unithdr::kHighestNumber] + 1;
        // The last two words of a record are its name and its negated number, with 0 for the
        // number in an unnumbered target.
        record[static_cast<std::size_t>(r.length - 1)] = numbered ? -number : 0;
        record[static_cast<std::size_t>(r.length - 2)] = name;
        std::uint32_t position = 0;
        if (!r.object.is_set) {
            // The data goes first because word 3 of the record must hold its position in the
            // target. A result of 0 leaves word 3 unchanged.
            const std::uint32_t data = AppendData(c, r, unit);
            if (data != 0) record[3] = static_cast<std::int32_t>(data);
        }
        if (rt.error == 0 && UnitAppendWords(unit, record.data(), r.length, &position) != 0)
            RtSetError(kErrCopyRecordAppend);
        // The keys carry the record's position, so they follow a successful append. The highest
        // number rises once both keys are in: a free 20 lifts 12 to 20, a free 7 leaves it at 12.
        if (rt.error == 0 &&
            BTreeInsertKey(unit, &name, -2, static_cast<std::int32_t>(position),
                           static_cast<std::uint32_t>(root_word)) == 0 &&
            numbered &&
            BTreeInsertKey(unit, &number, -1, static_cast<std::int32_t>(position),
                           unithdr::kNumberRoot) == 0)
            header[unithdr::kHighestNumber] = std::max(header[unithdr::kHighestNumber], number);
    }
    // The header holds the name index's root; the program's word follows it.
    std::int32_t root = 0;
    // Inserting a key can move the root, so it is read back from the unit instead of being taken
    // from the local header, which dates from before the insert.
    if (UnitReadWords(unit, &root, 1, static_cast<std::uint32_t>(root_word)) == 0 && c.target != 0)
        SetSymWord(c.target, symw::kFileNameIndexRoot, root);
    // Just this one word is written back; writing the whole local header would put the old index
    // roots over the new ones.
    if (UnitWriteWords(unit, &header[unithdr::kHighestNumber], 1, unithdr::kHighestNumber) != 0 &&
        rt.error == 0)
        RtSetError(kErrTargetHeader);
}

// ---- Unit to unit ----

namespace {

// Copies `size` bytes (all of a text source: -1) in chunks from a reader to a
// writer; false when either fails.
template <typename Read, typename Write>
bool CopyBytes(std::int64_t size, Read read, Write write) {
    // With a known size of 40000 the chunks are 16384, 16384 and 7232 bytes. A read of 0 bytes
    // means the end for a text source, but a failure when bytes of a known size are still due.
    std::vector<char> buffer(kCopyChunkBytes);
    for (std::int64_t done = 0; size < 0 || done < size;) {
        const int want = static_cast<int>(
            size < 0 ? kCopyChunkBytes : std::min<std::int64_t>(kCopyChunkBytes, size - done));
        const int got = read(buffer.data(), want);
        if (got < 0) return false;
        if (got == 0) return size < 0;
        if (!write(buffer.data(), got)) return false;
        done += got;
    }
    return true;
}

}  // namespace

void CopyUnit(int from, int to) {
    Runtime& rt = Rt();
    const int source_kind = UnitKind(from), target_kind = UnitKind(to);
    if (source_kind != kUnitText && source_kind != kUnitBlock) return;
    if (target_kind != kUnitText && target_kind != kUnitBlock) return;
    std::int64_t size = -1;
    if (source_kind == kUnitBlock) {
        // Seeking to the end yields the byte count, and the second seek returns to the start for
        // the copy.
        size = UnitSeek(from, 0, 2);
        if (size < 0 || UnitSeek(from, 0, 0) != 0) return RtSetError(kErrCopyUnit);
    }
    const auto read = [&](char* data, int n) -> int {
        if (source_kind == kUnitBlock) {
            const int got = UnitReadBytes(from, data, n);
            // CopyBytes asks for no more than what remains, so a short read of a block unit is an
            // error and not the end.
            return got == n ? got : -1;
        }
        std::FILE* f = rt.units[from].file;
        const std::size_t got = std::fread(data, 1, static_cast<std::size_t>(n), f);
        // fread gives 0 both at the end and on failure; ferror separates them, and -1 makes
        // CopyBytes fail.
        return got == 0 && std::ferror(f) ? -1 : static_cast<int>(got);
    };
    if (target_kind == kUnitBlock) {
        // A block target is overwritten in place from byte 0 and stays open, unlike a text target.
        if (UnitSeek(to, 0, 0) != 0) return RtSetError(kErrCopyUnit);
        const auto write = [&](const char* data, int n) {
            return UnitWriteBytes(to, data, n) == n;
        };
        if (!CopyBytes(size, read, write)) RtSetError(kErrCopyUnit);
        return;
    }
    // A text target is written whole in place of its file, or left as it
    // was; the unit is closed.
    const std::string path = rt.units[to].path;
    UnitClose(to);
    rt.io_status = kIoOk;
    FileReplacement out;
    if (path.empty() || !out.Begin(path.c_str())) return RtSetError(kErrCopyTarget);
    const auto write = [&](const char* data, int n) {
        return std::fwrite(data, 1, static_cast<std::size_t>(n), out.Stream()) ==
               static_cast<std::size_t>(n);
    };
    // The new content counts only after Commit; a failed read or write abandons it and the old
    // file remains.
    if (!CopyBytes(size, read, write)) {
        out.Abandon();
        return RtSetError(kErrCopyUnit);
    }
    if (!out.Commit()) RtSetError(kErrCopyTarget);
}

// ---- Load ----

namespace {

// Appends the chain that starts at `head` to the end of the program's chain
// of code word `word`, unless it is on it already.
void SpliceChain(int word, std::int32_t head) {
    Runtime& rt = Rt();
    if (head <= 0) return;
    std::int32_t at = CodeWord(static_cast<std::uint32_t>(word));
    // An empty chain has no last symbol to link from, so the code word itself takes the head.
    if (at <= 0) {
        AreaPut(rt.code, static_cast<std::uint64_t>(word), head);
        return;
    }
    // Linking a head that is already on the chain would close it into a loop, hence the comparison
    // at each symbol. The step limit ends the walk even if the links run in a circle.
    for (std::uint32_t steps = 0; steps <= rt.symbols.capacity; ++steps) {
        if (at == head) return;
        const std::int32_t next = SymChainNext(static_cast<std::uint32_t>(at));
        if (next <= 0 || rt.error != 0) break;
        at = next;
    }
    if (rt.error == 0) SetSymWord(static_cast<std::uint32_t>(at), symw::kChainNext, head);
}

void AppendToChain(int word, std::uint32_t symbol) {
    // Clearing the link detaches the symbol from the chain it came from, so it is appended alone.
    // A caller walking that chain must fetch the next symbol first.
    SetSymWord(symbol, symw::kChainNext, 0);
    SpliceChain(word, static_cast<std::int32_t>(symbol));
}

// Reads the data of `symbol` from its unit into the value area's free words.
void LoadData(std::uint32_t symbol) {
    Runtime& rt = Rt();
    const std::int32_t size = SymWord(symbol, 1);
    const std::int64_t free_words =
        static_cast<std::int64_t>(WsDataTop()) - static_cast<std::int64_t>(rt.values.used);
    // The size must stay below the free words: with 100 free, 99 words are loaded and 100 are not.
    // A variable that does not fit keeps its address, and no error is set here.
    if (size <= 0 || size >= free_words) return;
    // The words are read into a buffer first, so a failed read leaves the value area and the
    // variable's address untouched.
    std::vector<std::int32_t> words(static_cast<std::size_t>(size));
    const std::int32_t storage = VarStorage(symbol);
    if (storage <= 0 || UnitReadWords(storage, words.data(), size,
                                      static_cast<std::uint32_t>(VarDataAddress(symbol))) != 0)
        return;
    const std::uint32_t at = rt.values.used;
    for (std::int32_t i = 0; i < size; ++i)
        AreaPut(rt.values, at + static_cast<std::uint32_t>(i), words[static_cast<std::size_t>(i)]);
    VarSetAddress(symbol, static_cast<std::int32_t>(at));
    rt.values.used += static_cast<std::uint32_t>(size);
}

// The variable's file link record, whatever its sign.
std::uint32_t FileLinkRecord(std::uint32_t variable) {
    const std::int32_t link = VarFileLink(variable);
    // Widening before the negation matters because the smallest 32-bit value has no positive
    // counterpart. A link of -5 gives record 5, and 0 still means no link.
    return static_cast<std::uint32_t>(link < 0 ? -static_cast<std::int64_t>(link) : link);
}

}  // namespace

// Works through c.names in three passes, and the first two erase the names they settle, so the
// last pass sees just those the program lacks. The list is therefore used up in part when this
// returns.
void CopyLoadIdentifiers(Copy& c) {
    Runtime& rt = Rt();
    std::vector<std::int32_t> record(kObjectWords, 0);
    std::vector<std::int32_t>& names = c.names;
    const auto read = [&](std::int32_t name, bool want_set) {
        const int n = UnitFindObject(c.source_unit, name, record.data());
        if (n < 3 || rt.error != 0) return false;
        // Word 1 of a stored record is 0 for a set and nonzero for a variable; a mismatch with the
        // program's kind ends the load.
        if ((record[1] == 0) != want_set) {
            RtSetError(kErrWrongObjectKind);
            return false;
        }
        return true;
    };
    // Sets of the program take the stored sets' sizes.
    for (auto it = names.begin(); it != names.end() && rt.error == 0;) {
        const std::uint32_t set = CmpLookupName(*it, kRefSet);
        if (set == 0) {
            ++it;
            continue;
        }
        if (!read(*it, true)) return;
        const std::int32_t count = record[2];
        // A stored set may be smaller than the program's: with a capacity of 10, a count of 8 is
        // taken over, while 11 is refused.
        if (count > SetCapacity(set)) return RtSetError(kErrLoadSetSmaller);
        SetSymWord(set, symw::kSetElements, count);
        SetSymWord(set, 8, count);
        SetInitMembers(set);
        it = names.erase(it);
    }
    // Variables of the program find their data in the file.
    for (auto it = names.begin(); it != names.end() && rt.error == 0;) {
        const std::uint32_t variable = CmpLookupName(*it, kRefVariable);
        if (variable == 0) {
            ++it;
            continue;
        }
        const std::uint32_t link = FileLinkRecord(variable);
        if (link == 0) return RtSetError(kErrLoadNoFileLink);
        if (SymWord(link, symw::kLinkFile) != static_cast<std::int32_t>(c.source))
            return RtSetError(kErrLoadOtherFile);
        if (!read(*it, false)) return;
        // Word 3 is the data's position in the file, so the variable is pointed there and no
        // values are read at this point.
        VarSetAddressRaw(variable, record[3]);
        it = names.erase(it);
    }
    // The rest are defined from the file.
    for (const std::int32_t name : names) {
        if (rt.error != 0) return;
        if (SymWalkMembers(c.source, name) != 0) continue;
        // A first walk without a result is not final, so its error and status are cleared before
        // the second way is tried; a 0 from that one ends the load.
        rt.error = 0;
        rt.io_status = kIoOk;
        if (SymWalkChain(c.source, name, 0) == 0) return;
    }
    SpliceChain(kSetChainWord, FileSetChain(c.source));
    // A filter name that is no set of the program gives 0 and acts as no filter, which puts every
    // symbol on the variable chain.
    const std::uint32_t filter = c.filter != 0 ? CmpLookupName(c.filter, kRefSet) : 0;
    std::int32_t next = FileVariableChain(c.source);
    for (std::uint32_t steps = 0; next > 0 && rt.error == 0 && steps <= rt.symbols.capacity;
         ++steps) {
        const auto symbol = static_cast<std::uint32_t>(next);
        // Fetched before AppendToChain, which clears this link.
        next = SymChainNext(symbol);
        const bool variable = filter == 0 || (SymWord(symbol, symw::kVarDims) > 0 &&
                                              SymWord(symbol, symw::kVarFirstDimension) ==
                                                  static_cast<std::int32_t>(filter));
        AppendToChain(variable ? kVariableChainWord : kParameterChainWord, symbol);
        if (!c.data) continue;
        // Under DATA, symbols bound for the parameter chain are all loaded, but a variable just
        // when one of the filter's words 4 to 7 refers to it. Without a filter everything counts
        // as a variable, so no values are loaded and the data stays in the file.
        bool wanted = !variable;
        for (int w = 4; w <= 7 && !wanted && filter != 0; ++w)
            wanted = SymWord(filter, w) == static_cast<std::int32_t>(symbol);
        if (wanted) LoadData(symbol);
    }
}

}  // namespace copy_statement

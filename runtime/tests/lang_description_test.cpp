// The language description file: the one the build writes from
// tools/pelinar_pak.txt read back through the reader, the header's size
// bytes, and damaged files refused as not well-formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "runtime/hooks/hook.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"
#include "runtime/vm/opcodes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Opened as binary so that the bytes come back unchanged. A file that cannot be opened gives an
// empty string, so a caller that compares two files must know that they exist.
std::string ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes in an unnamed temporary file, loaded.
LangLoad LoadBytes(const Bytes& bytes, LangDescription* d, std::FILE** kept = nullptr) {
    // The temporary file disappears when it is closed. After the write its position is at the end,
    // and it is handed over like that: the loader has to find the start by itself.
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    const LangLoad result = LangLoadFile(f, d);
    // A caller that goes on to read records needs the open file; it then has to close it.
    if (kept != nullptr)
        *kept = f;
    else
        std::fclose(f);
    return result;
}

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. After a failed
// build the test goes on with whatever bytes there are.
Bytes Built(const std::string& text) {
    Bytes b;
    std::string error;
    EXPECT_TRUE(PakBuild(text, &b, &error)) << error;
    return b;
}

// A small description with every kind of table.
std::string SmallText() {
    std::string t = "[header]\nsymbols 12\ncode 3\nvalues 5\n[opcode lengths]\n";
    // Each opcode needs a row, or the build is refused. Opcode 28, which carries a text, gets 0
    // and opcode 25 gets 5, so the table is not one value throughout.
    for (int op = 0; op < kOpcodeCount; ++op)
        t += std::to_string(op) + " " + (op == 28 ? "0" : op == 25 ? "5" : "1") + "\n";
    // Message 3, prompt 2 and record 502 are left out on purpose, to show how gaps read back;
    // message 4 has two forms in place of one text.
    t += "[messages]\n2 two\n4@1 four in one\n4@2 four in two\n";
    t += "[prompts]\ndefault the default\n1 first\n3 third\n";
    t += "[image texts]\nTRUE\n";
    t += "[group 1 from 501]\n501 first run error\n503 third\n";
    t += "[extended 4 from 601]\n602 second file error\n";
    t += "[syntax 3 go]\nkeyword \"go\"\nemit 1\n";
    return t;
}

TEST(LangDescription, TheBuiltFileReadsBackWithWhatTheRuntimeNeeds) {
    std::FILE* f = std::fopen(PEL_PAK_FILE, "rb");
    ASSERT_NE(f, nullptr) << PEL_PAK_FILE;
    LangDescription d;
    ASSERT_EQ(LangLoadFile(f, &d), LangLoad::kOk);
    EXPECT_EQ(d.symbol_units, 300u);
    EXPECT_EQ(d.code_units, 300u);
    EXPECT_EQ(d.value_units, 5000u);
    // Must hold before the loop indexes the table.
    ASSERT_EQ(d.OpcodeLengths().size(), static_cast<std::size_t>(kOpcodeCount));
    // The file and the interpreter each have a table of opcode lengths, and the two must agree for
    // every opcode.
    for (int op = 0; op < kOpcodeCount; ++op)
        EXPECT_EQ(d.OpcodeLengths()[op], kVmOpcodeLengths[op]) << "opcode " << op;
    EXPECT_EQ(d.Message(127), "vornate6.");
    EXPECT_EQ(d.Message(128), "VORNATE6_");
    EXPECT_EQ(d.Message(12), "") << "a number the table skips is empty";
    EXPECT_EQ(d.Message(10000), "");
    EXPECT_FALSE(d.Prompt(-1).empty());
    EXPECT_FALSE(d.Prompt(1).empty());
    std::string text;
    // Records are read from the file on demand, so it stays open until the last of them. The
    // arguments are the extended flag, the group, and the place in the group counted from 0: error
    // 555 in the group that starts at 501 is record 54.
    ASSERT_TRUE(d.Record(f, false, 1, 555 - 501, &text));
    EXPECT_EQ(text,
              "The operation code is invalid, or the image is not a bitmap of 1, 4 or 8 bits "
              "per pixel.");
    ASSERT_TRUE(d.Record(f, false, 1, kErrNotAvailable - 501, &text));
    EXPECT_EQ(text, "This statement is not available.") << "what a layer not installed gives";
    ASSERT_TRUE(d.Record(f, false, 2, 746 - 701, &text));
    EXPECT_EQ(text, "The file cannot be found.");
    ASSERT_TRUE(d.Record(f, true, 1, 0, &text));
    EXPECT_EQ(text, "The file cannot be read.");
    EXPECT_TRUE(d.Record(f, false, 1, 503 - 501, &text)) << "a skipped record is there, empty";
    EXPECT_EQ(text, "");
    // Record 99 would be error 600, which the group does not reach. A number past the end returns
    // false, unlike a skipped one inside, which returns true with an empty text.
    EXPECT_FALSE(d.Record(f, false, 1, 99, &text)) << "past the group's count";
    EXPECT_FALSE(d.Record(f, false, 5, 0, &text));
    std::fclose(f);
}

TEST(LangDescription, TablesOfASmallDescription) {
    LangDescription d;
    std::FILE* f = nullptr;
    // The file is kept open for the Record calls below.
    ASSERT_EQ(LoadBytes(Built(SmallText()), &d, &f), LangLoad::kOk);
    EXPECT_EQ(d.symbol_units, 12u);
    EXPECT_EQ(d.Message(2), "two");
    EXPECT_EQ(d.Message(3), "");
    EXPECT_EQ(d.Message(4, 2), "four in two");
    EXPECT_EQ(d.Message(4, 1), "four in one");
    EXPECT_EQ(d.Message(4, 7), "four in one") << "no form for the language: the first";
    EXPECT_EQ(d.Prompt(-1), "the default");
    EXPECT_EQ(d.Prompt(3), "third");
    EXPECT_EQ(d.Prompt(2), "");
    EXPECT_EQ(d.Prompt(4), "");
    std::string text;
    ASSERT_TRUE(d.Record(f, false, 1, 2, &text));
    EXPECT_EQ(text, "third");
    // The extended group 4 starts at 601, so record 1 is error 602.
    ASSERT_TRUE(d.Record(f, true, 4, 1, &text));
    EXPECT_EQ(text, "second file error");
    EXPECT_FALSE(d.Record(f, true, 1, 0, &text)) << "an absent extended group";
    const Bytes go = {7, 0, 1, 3, 'g', 'o', 0, 0, 0, 0, 1, 3, 1, 1, 0};
    // Only the start of the string is compared, as the returned bytes may go on after it; the size
    // check keeps the range inside them.
    ASSERT_GE(d.SyntaxString(3).size(), go.size());
    EXPECT_EQ(Bytes(d.SyntaxString(3).begin(), d.SyntaxString(3).begin() + go.size()), go);
    EXPECT_TRUE(d.SyntaxString(1).empty()) << "a number the table skips";
    EXPECT_TRUE(d.SyntaxString(0).empty());
    EXPECT_TRUE(d.SyntaxString(4).empty());
    std::fclose(f);
}

// A symbol byte below 10 counts hundreds and a value byte below 10 counts thousands: 3 gives 300
// and 5 gives 5000. From 10 on the byte is the number itself, so a value byte of 10 means 10, far
// less than 9.
TEST(LangDescription, HeaderSizeBytesWithTheirMultipliers) {
    const struct {
        std::uint8_t symbols, code, values;
        std::uint32_t want_symbols, want_code, want_values;
    } rows[] = {
        {3, 12, 5, 300, 12, 5000},
        {9, 10, 9, 900, 10, 9000},
        {1, 255, 10, 100, 255, 10},
    };
    for (const auto& r : rows) {
        // Built afresh and then changed in place: bytes 8, 9 and 10 of the header hold the three
        // sizes.
        Bytes b = Built(SmallText());
        b[8] = r.symbols;
        b[9] = r.code;
        b[10] = r.values;
        LangDescription d;
        ASSERT_EQ(LoadBytes(b, &d), LangLoad::kOk);
        EXPECT_EQ(d.symbol_units, r.want_symbols);
        EXPECT_EQ(d.code_units, r.want_code);
        EXPECT_EQ(d.value_units, r.want_values);
    }
    PakHeader h;
    EXPECT_FALSE(PakParseHeader(Bytes(39), &h)) << "a header is 40 bytes";
}

TEST(LangDescription, DamagedFilesAreNotWellFormed) {
    const Bytes good = Built(SmallText());
    // The header has the image's offset at byte 24 and its size at 28, and the extended
    // directory's offset at 32 and size at 36. The rows below damage these fields through the same
    // numbers.
    const std::uint32_t image = le::Get32(&good[24]);
    const std::uint32_t dir = le::Get32(&good[32]);
    // A group entry is six bytes, a 4-byte offset and a 2-byte count, so group 1 is found at 6
    // from the base and its count at 10. In the extended directory group 4 is likewise at 24.
    const std::uint32_t group1 = le::Get32(&good[image + kGroupEntryBase + 6]);
    // The image begins with a table of 2-byte words; this gives the place in the file of word w.
    auto word_at = [&](int w) { return image + 2u * static_cast<std::uint32_t>(w); };
    // Each row overwrites one field of a good file with a value that points outside its bounds, is
    // negative, or is too small. A loader that drops one of these checks would read outside the
    // image or the file.
    const struct {
        const char* what;
        std::uint32_t at;
        int bytes;  // 1, 2 or 4
        std::uint32_t value;
    } rows[] = {
        {"magic", 0, 4, 600},
        {"a zero size byte", 9, 1, 0},
        {"image offset inside the header", 24, 4, 8},
        {"image past the end", 24, 4, static_cast<std::uint32_t>(good.size())},
        {"image size past the end", 28, 4, 0x7FFFFFF0u},
        {"image smaller than its offset table", 28, 4, 20},
        {"offset table of too few words", word_at(kLwCount), 2, 10},
        {"offset table longer than the image", word_at(kLwCount), 2, 0x7FFF},
        {"no opcode length table", word_at(kLwOpcodeLengths), 2, 0},
        {"opcode length table past the image", word_at(kLwOpcodeLengths), 2, 0x7FF0},
        {"a table inside the offset table", word_at(kLwImageTexts), 2, 4},
        {"a negative table offset", word_at(kLwPrompts), 2, 0x8000},
        {"message count past the image", word_at(kLwMessageCount), 2, 0x4000},
        {"negative message count", word_at(kLwMessageCount), 2, 0xFFFF},
        {"prompt count past the image", word_at(kLwPromptCount), 2, 0x4000},
        {"group past the end", image + kGroupEntryBase + 6, 4, 0x7FFFFFF0u},
        {"group count past the end", image + kGroupEntryBase + 10, 2, 0xFFFF},
        {"group inside the header", image + kGroupEntryBase + 6, 4, 12},
        {"record pointer past the end", group1, 2, 0xFFFF},
        {"directory past the end", 32, 4, 0x7FFFFFF0u},
        {"directory size past the end", 36, 4, 0x7FFFFFF0u},
        {"extended group past the end", dir + kExtDirEntryBase + 24, 4, 0x7FFFFFF0u},
        {"syntax offsets past the image", word_at(kLwSyntaxCount), 2, 0x4000},
        {"negative syntax count", word_at(kLwSyntaxCount), 2, 0xFFFF},
        {"no syntax base", word_at(kLwSyntaxBase), 2, 0},
        {"a syntax string past the image", image + le::Get16(&good[word_at(kLwSyntaxStrings)]) + 4,
         2, 0xFFF0},
    };
    for (const auto& r : rows) {
        // A new copy for each row, so that one damage cannot hide another.
        Bytes b = good;
        if (r.bytes == 1) b[r.at] = static_cast<std::uint8_t>(r.value);
        if (r.bytes == 2) le::Put16(&b[r.at], static_cast<std::uint16_t>(r.value));
        if (r.bytes == 4) le::Put32(&b[r.at], r.value);
        LangDescription d;
        EXPECT_EQ(LoadBytes(b, &d), LangLoad::kNotWellFormed) << r.what;
        // A refused file must leave nothing half loaded in the description.
        EXPECT_TRUE(d.image.empty()) << r.what;
    }
    // A message whose text runs past the image, and an alternatives list
    // without its end.
    Bytes b = good;
    // The offsets in the message table count from the table's own start, and message n has the
    // entry n - 1, so the entry at table + 2 leads to message 2.
    const std::uint32_t table = image + le::Get16(&b[word_at(kLwMessages)]);
    const std::uint32_t message2 = table + le::Get16(&b[table + 2]);
    b[message2] = 254;
    LangDescription d;
    EXPECT_EQ(LoadBytes(b, &d), LangLoad::kNotWellFormed);
    // Every cut of the file.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(LoadBytes(cut, &d), LangLoad::kNotWellFormed) << n << " bytes";
    }
}

// A directory size that is too small is treated as no directory: the load succeeds and group 4,
// which the text does give, has offset 0. A size that runs past the end of the file is refused
// instead.
TEST(LangDescription, AShortExtendedDirectoryIsIgnored) {
    Bytes b = Built(SmallText());
    le::Put32(&b[36], 60);
    LangDescription d;
    ASSERT_EQ(LoadBytes(b, &d), LangLoad::kOk);
    EXPECT_EQ(d.ext_groups[4].offset, 0u);
}

// The qualified-name table (word 29): its first-part list, each value the
// offset of the part's list and its AUX, each name's values at their widths.
TEST(LangDescription, QualifiedNamesAreWrittenAsTheirLayoutGives) {
    const Bytes file = Built(SmallText() + "[qualified prefs 140 i16 u8]\nfont 8 50\nsize -1 3\n");
    LangDescription d;
    ASSERT_EQ(LoadBytes(file, &d), LangLoad::kOk);
    const std::int32_t q = d.Word(kLwQualifiedNames);
    // Guards the pointer below, as 0 means that there is no table.
    ASSERT_GT(q, 0);
    const std::uint8_t* t = d.image.data() + q;
    // A count comes first, then the entries, each beginning with its own length: 1 for that byte,
    // 4 for "font", 1 for the NUL, 2 for the i16 and 1 for the u8 make 9. Numbers have their low
    // byte first, and -1 as i16 is FF FF.
    const Bytes second{2, 9,   'f', 'o', 'n', 't', 0,    8,    0, 50,
                       9, 's', 'i', 'z', 'e', 0,   0xFF, 0xFF, 3};
    EXPECT_EQ(le::Get16(t), 0);
    // The first-part list comes after this one: four bytes of offsets and 19 of list put it at 23.
    EXPECT_EQ(le::Get16(t + 2), 4 + second.size());
    EXPECT_EQ(Bytes(t + 4, t + 4 + second.size()), second);
    // Its entry for "prefs" holds 4, where the list of second parts starts, and then the 140 of
    // the section's heading.
    const Bytes first{1, 11, 'p', 'r', 'e', 'f', 's', 0, 4, 0, 140, 0};
    EXPECT_EQ(Bytes(t + 4 + second.size(), t + 4 + second.size() + first.size()), first);
    // Without a section there is no table.
    LangDescription plain;
    ASSERT_EQ(LoadBytes(Built(SmallText()), &plain), LangLoad::kOk);
    EXPECT_EQ(plain.Word(kLwQualifiedNames), 0);
}

TEST(LangDescription, WrongDescriptionsSayWhichLine) {
    const std::string base = SmallText();
    // Nearly every row adds its mistake to a description that builds, so the mistake is the only
    // reason for a refusal. A section may be opened again, which is how the rows reach a second
    // entry for opcode 5 or message 4. For the open group the line named is that of "open": the
    // base's lines, one for the heading, and one more.
    const struct {
        const char* what;
        std::string text;
        std::string says;
    } rows[] = {
        {"unknown section", base + "[tables]\n", "line"},
        {"missing opcode", "[header]\nsymbols 1\ncode 1\nvalues 1\n[opcode lengths]\n0 1\n",
         "opcode 1 has no length"},
        {"opcode twice", base + "[opcode lengths]\n5 1\n", "twice"},
        {"opcode out of range", base + "[opcode lengths]\n227 1\n", "opcode"},
        {"size out of range", base + "[header]\nvalues 0\n", "header"},
        {"record below the group's first", base + "[group 2 from 701]\n700 x\n", "below"},
        {"group number", base + "[group 5 from 1]\n", "G 1-4"},
        {"plain and alternatives", base + "[messages]\n4 plain\n", "mixes"},
        {"text too long", base + "[messages]\n9 " + std::string(256, 'x') + "\n", "255"},
        {"syntax twice", base + "[syntax 3 again]\n", "syntax 3 is given twice"},
        {"syntax number", base + "[syntax 256 x]\n", "N 1-255"},
        {"a syntax string that cannot work", base + "[syntax 4 bad]\nopen\nkeyword \"a\"\n",
         "line " + std::to_string(std::count(base.begin(), base.end(), '\n') + 2) +
             ": a group is left open"},
        {"a nested syntax not given", base + "[syntax 4 bad]\ninline 7 9\n",
         "syntax 4: an operand runs syntax 9, which is not given"},
        {"a qualified width", base + "[qualified prefs 1 i64]\n", "i8, u8, i16, u16 or i32"},
        {"a qualified value too wide", base + "[qualified prefs 1 u8]\nfont 256\n", "does not fit"},
        {"a qualified value missing", base + "[qualified prefs 1 u8 u8]\nfont 1\n", "missing"},
        {"a qualified name twice", base + "[qualified prefs 1 u8]\nfont 1\nfont 2\n", "twice"},
    };
    for (const auto& r : rows) {
        Bytes b;
        std::string error;
        EXPECT_FALSE(PakBuild(r.text, &b, &error)) << r.what;
        // Only a part of the message is looked for, so its wording can change around that part.
        EXPECT_NE(error.find(r.says), std::string::npos) << r.what << ": " << error;
    }
}

TEST(LangDescription, PakgenWritesNothingForAWrongDescription) {
    const std::string dir = ::testing::TempDir() + "pakgen_test";
    // A file left by an earlier run would make the check for no output fail.
    std::remove((dir + ".pak").c_str());
    { std::ofstream(dir + ".txt") << "[header]\nsymbols 1\n"; }
    // The error message is expected here and is kept out of the test's output.
    const std::string bad =
        std::string(PEL_PAKGEN) + " " + dir + ".txt " + dir + ".pak 2>/dev/null";
    // The description has no code or value size, so the tool must report failure through its exit
    // status.
    EXPECT_NE(std::system(bad.c_str()), 0);
    EXPECT_EQ(std::fopen((dir + ".pak").c_str(), "rb"), nullptr);
    const std::string good = std::string(PEL_PAKGEN) + " " + PEL_PAK_TEXT + " " + dir + ".pak";
    ASSERT_EQ(std::system(good.c_str()), 0);
    std::FILE* f = std::fopen((dir + ".pak").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    LangDescription d;
    EXPECT_EQ(LangLoadFile(f, &d), LangLoad::kOk);
    std::fclose(f);
    // The same text must give the same file each time, byte for byte. The open above has already
    // shown that the new file exists, so two empty strings cannot pass as equal.
    EXPECT_EQ(ReadText((dir + ".pak").c_str()), ReadText(PEL_PAK_FILE)) << "the same bytes";
}

TEST(LangDescription, PakgenRefusesALengthTheInterpreterDoesNotRead) {
    // The description's own text with opcode 137 (a word after it) one byte
    // long: an error exit would resume inside that word.
    const std::string dir = ::testing::TempDir() + "pakgen_lengths_test";
    std::remove((dir + ".pak").c_str());
    std::string text = ReadText(PEL_PAK_TEXT);
    // The newline in front ties the match to the start of a line, so that a longer number ending
    // in 137 is not taken.
    const std::size_t row = text.find("\n137 5 ");
    ASSERT_NE(row, std::string::npos);
    // Five characters on from the newline, past "137" and the space, is the length digit; 5
    // becomes 1 and the rest of the text stays valid.
    text[row + 5] = '1';
    { std::ofstream(dir + ".txt") << text; }
    // The errors go to a file this time, because the test reads them.
    const std::string run =
        std::string(PEL_PAKGEN) + " " + dir + ".txt " + dir + ".pak 2>" + dir + ".err";
    EXPECT_NE(std::system(run.c_str()), 0);
    EXPECT_EQ(std::fopen((dir + ".pak").c_str(), "rb"), nullptr);
    // The message has to name the opcode and the wrong length; a failure for another reason would
    // not do.
    EXPECT_NE(ReadText((dir + ".err").c_str()).find("opcode 137 (NULs from) has length 1"),
              std::string::npos)
        << ReadText((dir + ".err").c_str());
}

}  // namespace

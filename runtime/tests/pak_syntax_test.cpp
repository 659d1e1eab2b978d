// Syntax strings from their readable form: assembled to the exact bytes,
// read back to the same lines, and refused, naming the line, where they
// cannot work.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/startup/pak_syntax.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Numbers the lines from 1 and keeps empty ones, so that the numbers in the expected errors match
// the text as written. The newline that ends the text adds no further line.
std::vector<PakLine> Lines(const std::string& text) {
    std::vector<PakLine> lines;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        lines.push_back({n, line});
    return lines;
}

// A failure here is recorded but does not stop the test: the caller goes on with whatever bytes
// the assembler left.
Bytes Assembled(const std::string& text) {
    Bytes b;
    std::string error;
    EXPECT_TRUE(PakAssembleSyntax(Lines(text), &b, &error)) << error;
    return b;
}

// L is the index of the byte n. In the first case L is 1, so n is the same 0 byte as L's high
// half. An element's length byte counts itself but not the kind byte before it: "giving" has six
// letters and length 7. Inside a code item 0 announces a special item, and "word 9" is written as
// 0, 15, which is 9 + 6.
TEST(PakSyntax, AssemblesTheExactBytes) {
    const struct {
        const char* what;
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"no parse program: L = 1, n = 0",
         "emit 26 1 0 0 0\n",
         {1, 0, 0, 0, 1, 7, 5, 26, 1, 0, 0, 0, 0}},
        {"keyword, operand, descriptor, generation",
         "keyword \"giving\"\noperand 1\ndesc 1 2\nemit use 1 174\n",
         {13, 0, 1, 7, 'g', 'i', 'v', 'i', 'n', 'g', 2, 1, 0,  // parse part, L = 13
          1,  1, 2,                                            // n = 1: kind 1, argument 2
          0,  0,                                               // unused
          1,  6, 0, 1, 1,   1,   174,                          // emit: use 1, then [1][174]
          0}},
        {"groups, alternatives, inline and again",
         "open\nkeyword \",\"\ninline 7 20\nagain\nalt\nkeyword \"x\"\nrepeat\n",
         {16, 0, 5, 1, 2, ',', 3, 7, 20, 10, 4, 1, 2, 'x', 7, 0, 0, 0, 0, 0}},
        {"conditions and the code items",
         "operand 1\ndesc 5 0\nif not ( has 1 or false ) and true\nmark use 1 loop code count "
         "slot 3 word 9 endloop\nelseif has 0\nelse\ncopy 7\nendif\n",
         {5, 0,  2, 1, 0, 1, 5, 0, 0, 0,                           // parse, n = 1, unused
          2, 10, 1, 4, 0, 1, 3, 6, 5, 2, 7,                        // if
          6, 17, 0, 1, 1, 0, 2, 0, 4, 0, 5, 0, 6, 3, 0, 15, 0, 3,  // mark
          3, 3,  0, 0,                                             // elseif has 0
          4, 7,  3, 1, 7, 5, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Assembled(c.text), c.bytes) << c.what;
}

// The comparison is by exact text, so a case added here must be spelled as the disassembler writes
// it, down to the single spaces around parentheses and the backslash before an inner quote.
TEST(PakSyntax, ReadsBackTheLinesItAssembled) {
    const std::string texts[] = {
        "emit 1 2 3\n",
        "keyword \"say \\\"hi\\\"\"\noperand 2\nopen\nkeyword \",\"\noperand 1\nagain\nrepeat\n"
        "open\nkeyword \"into\"\noperand 2\nalt\nkeyword \"to\"\ninline 0 3\noptional\n"
        "open\nopen\nkeyword \"a\"\nrequired\nrepeat1\ndesc 0 2\ndesc 7 12\nif has 2 and not has "
        "1\nemit use 2 loop use 1 count endloop\nelseif ( has 0 or true )\ncopy use 0 slot 4\n"
        "else\nmark word 249\nendif\nemit code\n",
    };
    for (const std::string& text : texts) {
        const Bytes b = Assembled(text);
        std::vector<std::string> lines;
        std::string fault;
        ASSERT_TRUE(PakDisassembleSyntax(b, &lines, &fault)) << fault;
        std::string back;
        // The disassembler gives its lines without line ends; they are put back before comparing.
        for (const std::string& l : lines)
            back += l + "\n";
        EXPECT_EQ(back, text);
        // The bytes behind a string are not read.
        Bytes longer = b;
        longer.push_back(99);
        EXPECT_TRUE(PakDisassembleSyntax(longer, &lines, &fault)) << fault;
    }
}

TEST(PakSyntax, RefusesAStringThatCannotWorkNamingTheLine) {
    // Nine opens, one more than the deepest nesting allowed, so the ninth line is the one refused.
    const std::string deep = "open\nopen\nopen\nopen\nopen\nopen\nopen\nopen\nopen\n";
    // The length byte counts itself, which leaves 254 characters at most; this keyword has one
    // more.
    const std::string long_keyword = "keyword \"" + std::string(255, 'k') + "\"\n";
    std::string long_parse;
    // Each keyword is as long as is allowed and takes 1 + 1 + 254 = 256 bytes. 260 of them make
    // 66560 bytes, more than the 16-bit L can span, though no single element is too long.
    for (int i = 0; i < 260; ++i)
        long_parse += "keyword \"" + std::string(254, 'k') + "\"\n";
    std::string long_emit = "emit";
    // The element's length covers its own byte, the count byte of the literal run and the 254
    // literals: 256, one more than a byte can hold.
    for (int i = 0; i < 254; ++i)
        long_emit += " 1";
    const struct {
        const char* what;
        std::string text;
        const char* said;  // a part of the error
    } cases[] = {
        {"a group left open", "keyword \"a\"\nopen\nkeyword \"b\"\n",
         "line 2: a group is left open"},
        {"a close without a group", "keyword \"a\"\noptional\n", "line 2: a close has no group"},
        {"groups nested nine deep", deep + "keyword \"a\"\n", "line 9: groups nest deeper than 8"},
        {"an operand past n", "operand 2\ndesc 0 1\n", "line 1: operand 2 has no descriptor"},
        {"a use past n", "operand 1\ndesc 0 1\nemit use 2\n", "line 3: operand 2 has no"},
        {"a test past n", "desc 0 1\nif has 3\nendif\n", "line 2: operand 3 has no"},
        {"an IF left open", "if true\nemit 1\n", "line 1: an IF is left open"},
        {"an else twice", "if true\nelse\nelse\nendif\n", "line 3: an else stands"},
        {"an elseif after the else", "if true\nelse\nelseif true\nendif\n", "line 3: an elseif"},
        {"an endif without IF", "endif\n", "line 1: an endif has no IF"},
        {"an endloop without loop", "emit endloop\n", "line 1: an endloop has no loop"},
        {"a loop left open", "emit loop use 0\n", "line 1: a loop is left open"},
        {"a parenthesis left open", "if ( true\nendif\n", "line 1: a \"(\" is left open"},
        {"an empty condition", "if\nendif\n", "line 1: a condition is empty"},
        {"an upper-case keyword", "keyword \"Giving\"\n", "line 1: a keyword is written in lower"},
        {"an empty keyword", "keyword \"\"\n", "line 1: a keyword is keyword"},
        {"a keyword without quotes", "keyword giving\n", "line 1: a keyword is keyword"},
        {"a keyword over 254 characters", long_keyword, "line 1: a keyword is keyword"},
        {"an element over 255 bytes", long_emit + "\n", "line 1: the element passes 255 bytes"},
        {"a parse part past L's reach", long_parse, "the parse part passes 65535 bytes"},
        {"again before any operand", "again\n", "line 1: \"again\" comes before any operand"},
        {"a descriptor after the generation", "emit 1\ndesc 0 1\n", "line 2: desc lines come"},
        {"a parse element after a descriptor", "desc 0 1\nkeyword \"a\"\n", "line 2: parse"},
        {"a kind-7 operand of syntax 0", "inline 7 0\n", "line 1: a kind-7 operand names"},
        {"a word past 249", "emit word 250\n", "line 1: \"word\" takes a number 1-249"},
        {"a byte past 255", "emit 256\n", "line 1: \"256\" is no sequence item"},
        {"an unknown element", "\nkeyword \"a\"\nmatch 3\n", "line 3: \"match\" is no element"},
        {"an unclosed quote", "keyword \"a\n", "line 1: a quoted keyword has no closing quote"},
    };
    for (const auto& c : cases) {
        Bytes b;
        std::string error;
        EXPECT_FALSE(PakAssembleSyntax(Lines(c.text), &b, &error)) << c.what;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
    }
}

// The disassembler must check lengths and counts against the bytes it was given before it follows
// them. Null is passed for the lines, and in the first loop for the fault too, so both outputs
// must stay optional.
TEST(PakSyntax, DamagedBytesAreFaultsNotReadsOutside) {
    const Bytes good =
        Assembled("keyword \"go\"\noperand 1\ndesc 0 2\nif has 1\nemit use 1\nendif\n");
    // Every shorter prefix is refused: the string runs past its end.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(PakDisassembleSyntax(cut, nullptr, nullptr)) << "cut to " << n;
    }
    // The positions belong to the layout of the good string: L in bytes 0 and 1, the keyword's
    // length at 3, n at 9 and the IF at 14. Changing the text of that string moves them. A 200 at
    // byte 1 makes L 200 * 256 + 9 = 51209, while the string has 25 bytes.
    const struct {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    } damage[] = {
        {"L = 0", 0, 0},
        {"L = 2", 0, 2},
        {"L past the end", 1, 200},
        {"a keyword's m past L", 3, 40},
        {"n past the string", 9, 60},
        {"an unknown generation element", 14, 9},
    };
    for (const auto& d : damage) {
        Bytes b = good;
        b[d.at] = d.value;
        std::string fault;
        EXPECT_FALSE(PakDisassembleSyntax(b, nullptr, &fault)) << d.what;
    }
}

// Two steps build the table: the reserve step appends the offsets and the guard byte, the put step
// appends the strings and fills in the offsets. Other tables may be added between the two, since
// an offset is counted from the base and not from the end of the reserved part.
TEST(PakSyntax, PutsTheTableIntoTheImage) {
    PakSyntaxStrings t;
    t.by_number[2] = Assembled("inline 7 5\nemit use 0\n");
    t.by_number[5] = Assembled("emit 9\n");
    // Word 39 is the highest header word used here, and its two bytes end at byte 80, so a smaller
    // image could not hold it.
    std::vector<std::uint8_t> img(80, 0);
    PakReserveSyntaxStrings(&img);
    img.resize(1000, 7);  // other tables between the offsets and the strings
    std::string error;
    ASSERT_TRUE(PakPutSyntaxStrings(t, &img, &error)) << error;
    auto word = [&](int w) { return img[2 * w] | img[2 * w + 1] << 8; };
    EXPECT_EQ(word(30), 80) << "the offsets follow what the image held";
    EXPECT_EQ(word(39), kSyntaxMaxNumber);
    EXPECT_EQ(word(10), 80 + 2 * kSyntaxMaxNumber) << "the base behind the offsets";
    EXPECT_EQ(img[word(10)], 0) << "the guard byte";
    // Syntax numbers start at 1, so the entry of syntax s is at 80 + 2 * (s - 1). An entry of 0
    // means that the number has no string, which is why the base itself holds a guard byte and no
    // string.
    auto entry = [&](int s) { return img[80 + 2 * (s - 1)] | img[81 + 2 * (s - 1)] << 8; };
    EXPECT_EQ(entry(1), 0);
    EXPECT_EQ(entry(2), 1000 - word(10));
    EXPECT_EQ(entry(5), entry(2) + static_cast<int>(t.by_number[2].size()));
    // The last string must run exactly to the end of the image, with nothing appended behind it.
    EXPECT_EQ(Bytes(img.begin() + word(10) + entry(5), img.end()), t.by_number[5]);

    // A kind-7 operand names another syntax by number, so the check needs the whole table: syntax
    // 2 assembles alone but fails here.
    t.by_number[2] = Assembled("inline 7 6\nemit use 0\n");
    EXPECT_FALSE(PakPutSyntaxStrings(t, &img, &error));
    EXPECT_EQ(error, "syntax 2: an operand runs syntax 6, which is not given");
    // A string beyond 65535 bytes of the base.
    t.by_number[2] = Assembled("emit 1\n");
    // The next string would start 0x10000 bytes past the base, one more than 16 bits can hold.
    // Syntax 2 was replaced first, or its missing reference would be reported instead.
    img.resize(word(10) + 0x10000, 0);
    EXPECT_FALSE(PakPutSyntaxStrings(t, &img, &error));
    EXPECT_EQ(error, "syntax 2 lies beyond the reach of its 16-bit offset");
}

}  // namespace

// The [expressions] section of the description's text: the tables it
// writes into the image (words 1-4), and the entries it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Base() {
    std::string t = "[header]\nsymbols 12\ncode 3\nvalues 5\n[opcode lengths]\n";
    for (int op = 0; op < kOpcodeCount; ++op)
        t += std::to_string(op) + " 1\n";
    return t + "[expressions]\n";
}

// The image of the description whose expression section is `lines`.
Bytes Image(const std::string& lines) {
    Bytes b;
    std::string error;
    EXPECT_TRUE(PakBuild(Base() + lines, &b, &error)) << error;
    if (b.size() < 32) return {};
    const std::uint32_t at = le::Get32(&b[24]), size = le::Get32(&b[28]);
    return Bytes(b.begin() + at, b.begin() + at + size);
}

std::size_t Word(const Bytes& image, int w) {
    return le::Get16(&image[2 * static_cast<std::size_t>(w)]);
}

TEST(PakExpr, TablesInTheImage) {
    const Bytes img = Image(
        "intermediate t r\nconvert t r 1\nconvert i r 6\nconvert r t 10\nconvert t i via\n"
        "prefix - 5 - i=31:i r=33:r\n"
        "infix + 4 - nn=39:i nr>rr\ninfix <> 3 52 tt=48:i\n"
        "function substr 215 8 0 t t i i\nfunction size 149 3 1 i\n");
    ASSERT_FALSE(img.empty());
    // Conversions: n, the intermediates, [from][to].
    const std::size_t c = Word(img, kLwConversion);
    ASSERT_GT(c, 0u);
    EXPECT_EQ(img[c], 4);
    EXPECT_EQ(img[c + 1], 3) << "text goes through the real";
    EXPECT_EQ(img[c + 5 + 0 * 4 + 3], 1);
    EXPECT_EQ(img[c + 5 + 0 * 4 + 1], 255);
    EXPECT_EQ(img[c + 5 + 1 * 4 + 3], 6);
    EXPECT_EQ(img[c + 5 + 3 * 4 + 0], 10);
    EXPECT_EQ(img[c + 5 + 1 * 4 + 2], 0) << "nothing given: nothing to do";
    // Infix: the result table's offset, the keyword list {prec, 0, second,
    // row}, entries at 2 x ((row x n + right) x n + left).
    const std::size_t t = Word(img, kLwInfixOps);
    const std::size_t results = t + le::Get16(&img[t]);
    EXPECT_EQ(img[t + 2], 2) << "two operators";
    EXPECT_EQ(img[t + 4], '+');
    EXPECT_EQ(img[t + 5], 0);
    EXPECT_EQ(
        Bytes(img.begin() + static_cast<long>(t) + 6, img.begin() + static_cast<long>(t) + 10),
        (Bytes{4, 0, 0, 0}));
    auto infix = [&](int row, int left, int right) {
        const std::size_t at = results + 2 * static_cast<std::size_t>((row * 4 + right) * 4 + left);
        return Bytes{img[at], img[at + 1]};
    };
    EXPECT_EQ(infix(0, 1, 2), (Bytes{39, 1}));
    EXPECT_EQ(infix(0, 2, 3), (Bytes{0, 3 + 3 * 4})) << "widen both to real first";
    EXPECT_EQ(infix(0, 0, 1), (Bytes{255, 0}));
    EXPECT_EQ(infix(1, 0, 0), (Bytes{48, 1}));
    // Prefix: entries at 2 x (type + row x n).
    const std::size_t p = Word(img, kLwPrefixOps);
    const std::size_t pr = p + le::Get16(&img[p]);
    EXPECT_EQ((Bytes{img[pr + 2 * 3], img[pr + 2 * 3 + 1]}), (Bytes{33, 3}));
    // Functions: {opcode, result, form, first, k, types}.
    const std::size_t f = Word(img, kLwFunctions);
    EXPECT_EQ(img[f], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[f + 2])), "substr");
    EXPECT_EQ(
        Bytes(img.begin() + static_cast<long>(f) + 9, img.begin() + static_cast<long>(f) + 17),
        (Bytes{215, 0, 8, 0, 3, 0, 1, 1}));
}

TEST(PakExpr, RefusedEntriesSayWhy) {
    const struct {
        const char* line;
        const char* says;
    } rows[] = {
        {"infix + 6 - nn=39:i", "precedence"},
        {"infix + 4 - nn=210:i", "entry"},  // the invalid opcode
        {"infix + 4 - nn=26:i", "entry"},   // reads a code word
        {"infix + 4 - nn=39", "entry"},
        {"infix + 4 - xn=39:i", "entry"},
        {"prefix - 5 - n=31:i\nprefix - 5 - r=33:r", "twice"},
        {"infix * 5 - nn=35:i\ninfix ** 5 - rr=34:r", "begins with"},
        {"convert t r 26", "conversion"},
        {"convert q r 1", "types"},
        {"function sqrt 84 4 0 r", "argument types"},
        {"function size 84 3 1 i", "form"},    // 84 reads no word
        {"function len 149 4 0 i t", "form"},  // 149 reads a word
        {"function min 77 2 26 r r", "form"},  // 26 reads a word
        {"function f 84 5 0 r", "form"},
        {"function f 84 4 0 r r\nfunction f 84 4 0 r r", "twice"},
        {"intermediate t i\nintermediate i t\nconvert t r via\nconvert i r via", "goes round"},
        {"operator + 4", "begins with"},
        {"infix + 4 - nn=39:i extra=1", "entry"},
        {"convert t r 1 more", "left"},
    };
    for (const auto& r : rows) {
        Bytes b;
        std::string error;
        EXPECT_FALSE(PakBuild(Base() + r.line + "\n", &b, &error)) << r.line;
        EXPECT_NE(error.find(r.says), std::string::npos) << r.line << ": " << error;
    }
}

}  // namespace

// The HTML tokenizer and the plain-text utilities: tables of tokens, tag
// codes and entities, the two ways to plain text, and a keyed text file on
// disk.
#include "interface/html/html_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/base/byte_order.h"
#include "interface/tests/keyed_texts.h"
#include "search/spec/user_spec.h"

namespace {

namespace fs = std::filesystem;

// Tests the HTML tokenizer, the tag and entity tables, the two conversions to plain text and the
// reading of texts by key from a store file. Most cases are tables of input and expected result;
// Tokens turns a page into a list of Tok for whole comparisons, and HtmlStripTags is held against
// the separate StripOracle. The tokenizer's layout state is shared by the whole process, so tests
// that depend on it set it first. The KeyedTextFile tests each build a small store on disk, which
// must be closed before it is read by name.
struct Tok {
    int kind;
    std::string text;
    bool operator==(const Tok& o) const { return kind == o.kind && text == o.text; }
};
// Lets the test library print a token's kind and text when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << t.kind << ":'" << t.text << "'";
}

// Every token of html through HtmlNextToken, the end token last.
std::vector<Tok> Tokens(const char* html) {
    std::vector<Tok> out;
    HtmlToken current;
    HtmlToken next;
    // Only start is set before the first call. After each call current holds the token to record,
    // while next is handed back unread to the following call.
    current.start = html;
    // The limit of 10000 tokens turns a tokenizer that stops advancing into a failed comparison
    // instead of an endless loop.
    do {
        HtmlNextToken(&current, &next);
        out.push_back({current.kind, std::string(current.start, current.length)});
    } while (current.kind != kHtmlTokenEnd && out.size() < 10000);
    return out;
}

// Three kinds of failure are kept apart: -1 for a token without its ampersand or semicolon or
// longer than 10 bytes, 0 for a well-formed one with an unknown name or no decimal number, and '?'
// for a number above 255.
TEST(HtmlEntityValue, NumbersNamesAndMalformedTokens) {
    struct Case {
        const char* token;
        int value;
    };
    // The eight nines fail by length, not by value: with the ampersand, hash and semicolon the
    // token is 11 bytes. A no-break space becomes a plain blank, 32.
    const Case cases[] = {
        {"&#65;", 65},       {"&AMP;", 38},    {"&amp;", 38},   {"&foo;", 0},    {"&amp", -1},
        {"&copy;", 169},     {"&GT;", 62},     {"&lt;", 60},    {"&nbsp;", 32},  {"&quot;", 34},
        {"&reg;", 174},      {"&Trade;", 153}, {"&#255;", 255}, {"&#256;", '?'}, {"&#8364;", '?'},
        {"&#99999999;", -1}, {"&#x41;", 0},    {"&#;", 0},      {"&;", 0},       {"amp;", -1},
        {"&abcdefgh;", 0},    // 10 bytes: still an entity
        {"&abcdefghi;", -1},  // 11 bytes
        {"&#0065;", 65},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlEntityValue(c.token, static_cast<int>(std::strlen(c.token))), c.value)
            << c.token;
    EXPECT_EQ(HtmlEntityValue(nullptr, 5), -1);
    EXPECT_EQ(HtmlEntityValue("&", 1), -1);
}

// Start and end tags of one name share a code, and case and attributes do not matter. Comments and
// the comment tag give 12; unknown or missing names give -1.
TEST(HtmlTagCode, NamesCommentsAndLongTokens) {
    struct Case {
        const char* token;
        int code;
    };
    const Case cases[] = {
        {"</B>", 2},       {"<!-- -->", 12},
        {"<blink>", 6},    {"<a href=\"x\">", 0},
        {"<WBR>", 52},     {"<table\nborder=1>", 44},
        {"<h1>", 18},      {"<textarea rows=3>", 46},
        {"<unknown>", -1}, {"<>", -1},
        {"</>", -1},       {"<!doctype html>", -1},
        {"<!-x>", 12},     {"<comment>", 12},
        {"<p", 35},  // unclosed at the end of the input
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlTagCode(c.token, static_cast<int>(std::strlen(c.token))), c.code) << c.token;
    // 311 bytes: the name alone would give 0, but a token this long is classed with the comments.
    const std::string long_tag = "<a href=\"" + std::string(300, 'x') + "\">";
    EXPECT_EQ(HtmlTagCode(long_tag.c_str(), static_cast<int>(long_tag.size())), 12);
    // 3 + 252 + 1 bytes; at 256 the name is still read.
    const std::string edge = "<b " + std::string(252, ' ') + ">";  // 256 bytes
    EXPECT_EQ(HtmlTagCode(edge.c_str(), 256), 2);
    EXPECT_EQ(HtmlTagCode(edge.c_str(), 0), -1);
}

// A name's place in the table is its tag code, so adding or moving a name changes the codes after
// it.
TEST(HtmlTagNames, AreSortedAndEveryNameFindsItsCode) {
    // Strictly ascending, which rules out duplicates as well as disorder.
    for (int i = 1; i < kHtmlTagCount; ++i)
        EXPECT_LT(std::strcmp(kHtmlTagNames[i - 1], kHtmlTagNames[i]), 0) << kHtmlTagNames[i];
    for (int i = 0; i < kHtmlTagCount; ++i) {
        std::string upper = kHtmlTagNames[i];
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Starts at a value the lookup does not report, so the check shows that the flag was
        // written.
        int found = -1;
        EXPECT_EQ(StrTableFindNoCase(kHtmlTagNames, kHtmlTagCount, upper.c_str(), &found), i);
        EXPECT_EQ(found, 1);
        // An upper-case end tag with something after the name must still give the same code.
        const std::string tag = "</" + upper + " x>";
        EXPECT_EQ(HtmlTagCode(tag.c_str(), static_cast<int>(tag.size())), i) << tag;
    }
    // A miss returns -1 and clears the flag; the flag pointer itself may be null.
    int found = -1;
    EXPECT_EQ(StrTableFindNoCase(kHtmlTagNames, kHtmlTagCount, "zz", &found), -1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(StrTableFindNoCase(kHtmlTagNames, kHtmlTagCount, "", nullptr), -1);
    EXPECT_EQ(StrTableFindNoCase(nullptr, 3, "a", &found), -1);
    EXPECT_EQ(StrTableFindNoCase(kHtmlTagNames, 0, "a", &found), -1);
}

// Only the first argument is folded, so the name must be given in lower case. A length compares
// that many bytes, and TITLEx at 5 matches; a length of 0 compares the whole strings, and Titles
// does not. A mere beginning such as tit is no match.
TEST(HtmlEqualNoCase, FoldsTheTextOnly) {
    EXPECT_EQ(HtmlEqualNoCase("TITLE", 5, "title"), 1);
    EXPECT_EQ(HtmlEqualNoCase("TITLEx", 5, "title"), 1);
    EXPECT_EQ(HtmlEqualNoCase("Title", 0, "title"), 1);
    EXPECT_EQ(HtmlEqualNoCase("Titles", 0, "title"), 0);
    EXPECT_EQ(HtmlEqualNoCase("title", 0, "TITLE"), 0);
    EXPECT_EQ(HtmlEqualNoCase("tit", 3, "title"), 0);
    EXPECT_EQ(HtmlEqualNoCase(nullptr, 0, "a"), 0);
}

TEST(HtmlTokenize, KindsAndBoundaries) {
    // The default state is HTML layout, in which blanks at the start of a text token are dropped;
    // a state left by another test could change the texts expected here.
    HtmlLayoutState() = HtmlLayout{};
    // A comment runs to its closing mark, whatever tags or dashes it holds. An entity without a
    // semicolon ends at the blank, the tag or the control byte after it, and is still an entity
    // token.
    const std::vector<Tok> want = {
        {kHtmlTokenTag, "<p>"},
        {kHtmlTokenText, "one two"},
        {kHtmlTokenEntity, "&amp;"},
        {kHtmlTokenText, "three"},  // HTML layout drops the blank
        {kHtmlTokenTag, "<!-- a <b> -- c -->"},
        {kHtmlTokenEntity, "&lt"},
        {kHtmlTokenText, "x"},
        {kHtmlTokenTag, "</P>"},
        {kHtmlTokenEntity, "&broken"},
        {kHtmlTokenText,
         "\x7f"
         "end"},  // DEL is no control byte
        {kHtmlTokenTag, "<b unclosed"},
        {kHtmlTokenEnd, ""},
    };
    // The literals are split after \x7f because a hex escape takes in every hex digit that
    // follows, and the e of end is one.
    EXPECT_EQ(Tokens("<p>one two&amp; three\n<!-- a <b> -- c -->&lt x</P>&broken\x7f"
                     "end<b unclosed"),
              want);
    // A '>' inside a quoted attribute value does not end the tag; a quote
    // that is not a value's, or one left open, does not hide the '>'.
    const std::vector<Tok> quoted = {{kHtmlTokenTag, "<a title = \"x>y\" alt='>'>"},
                                     {kHtmlTokenText, "link"},
                                     {kHtmlTokenTag, "<b \"odd>"},
                                     {kHtmlTokenTag, "<i title=\"open>"},
                                     {kHtmlTokenText, "rest"},
                                     {kHtmlTokenEnd, ""}};
    EXPECT_EQ(Tokens("<a title = \"x>y\" alt='>'>link<b \"odd><i title=\"open>rest"), quoted);
    // An unclosed comment takes the rest of the input as one tag token.
    const std::vector<Tok> unclosed = {{kHtmlTokenTag, "<!-- open"}, {kHtmlTokenEnd, ""}};
    EXPECT_EQ(Tokens("<!-- open"), unclosed);
    EXPECT_EQ(Tokens(""), (std::vector<Tok>{{kHtmlTokenEnd, ""}}));
    // Input of blanks alone gives no empty text token, only the end.
    EXPECT_EQ(Tokens(" \r\n\t "), (std::vector<Tok>{{kHtmlTokenEnd, ""}}));
    const char* start = nullptr;
    int length = -1;
    // A null text counts as the end, and the length is still written.
    EXPECT_EQ(HtmlTokenize(nullptr, &start, &length), kHtmlTokenEnd);
    EXPECT_EQ(length, 0);
}

TEST(HtmlTokenize, PlainLayoutKeepsOneBlankAndCountsBreaks) {
    // With a line height of 10, three LFs in a row have two that are followed by another, so 2 x
    // 10 = 20 is pending; two CR LF pairs count as one break, so 10.
    struct Case {
        const char* text;
        int space;  // pending vertical space after the second token
        const char* second;
    };
    // Line height 10: CR LF pairs count one fewer than they are, and only a
    // LF followed by another counts.
    const Case cases[] = {
        {"a\r\nb", 0, "\nb"},   {"a\r\n\r\nb", 10, "\nb"}, {"a\r\n\r\n\r\nb", 20, "\nb"},
        {"a\nb", 0, "\nb"},     {"a\n\nb", 10, "\nb"},     {"a\n\n\nb", 20, "\nb"},
        {"a\n\r\nb", 0, "\nb"}, {"a\rb", 0, "\rb"},        {"a\n\n  b", 10, " b"},
        {"a\n \n b", 10, " b"},  // blanks between the breaks
    };
    for (const Case& c : cases) {
        // Set anew for each case so that no space carries over. The first value is 0 here, where
        // the HTML layout checked below has -1.
        HtmlLayoutState() = HtmlLayout{0, 10, -1, false};
        // Three tokens are expected: the a, the b led by the last blank before it, and the end.
        const std::vector<Tok> t = Tokens(c.text);
        ASSERT_EQ(t.size(), 3u) << c.text;
        EXPECT_EQ(t[0], (Tok{kHtmlTokenText, "a"})) << c.text;
        EXPECT_EQ(t[1], (Tok{kHtmlTokenText, c.second})) << c.text;
        EXPECT_EQ(HtmlLayoutState().pending_space, c.space) << c.text;
        // Set even where the breaks add no space.
        EXPECT_TRUE(HtmlLayoutState().style_changed) << c.text;
    }
    // HTML layout counts nothing.
    HtmlLayoutState() = HtmlLayout{-1, 10, -1, false};
    EXPECT_EQ(Tokens("a\n\n\nb")[1], (Tok{kHtmlTokenText, "b"}));
    EXPECT_EQ(HtmlLayoutState().pending_space, -1);
    EXPECT_FALSE(HtmlLayoutState().style_changed);
    // Puts the default state back for the tests that run after this one.
    HtmlLayoutState() = HtmlLayout{};
}

TEST(HtmlTokenize, TagCodesOfAPageFollowItsTags) {
    // The start and end tags a standard HTML parser reports for this page
    // (and its comment, 12), mapped through the tag table (-1 for names
    // outside it).
    const char* page =
        "<!DOCTYPE html>\n<HTML><head><title>T &amp; t</title>\n"
        "<meta charset=\"utf-8\"></head>\n<body bgcolor=white>\n"
        "<h1 align=center>Head</h1><!-- note -->\n<p>One <b>bold</b> <i>it</i><br>\n"
        "<table border=1><tr><td>c</td></tr></table>\n<ul><li>x</li></ul>"
        "<span>s</span></body></html>\n";
    // Begins with the doctype's -1; the other two, near the end, are the span and its end tag.
    // Every other pair shows one code twice, as with 48 for the title.
    const std::vector<int> want = {-1, 26, 24, 48, 48, 31, 24, 8,  18, 18, 12, 35, 2,  2, 27, 27,
                                   9,  44, 49, 45, 45, 49, 44, 51, 30, 30, 51, -1, -1, 8, 26};
    std::vector<int> codes;
    for (const Tok& t : Tokens(page))
        if (t.kind == kHtmlTokenTag)
            codes.push_back(HtmlTagCode(t.text.c_str(), static_cast<int>(t.text.size())));
    EXPECT_EQ(codes, want);
}

// A tag between two runs becomes one blank, and no second one if the text already ends in a blank.
// The blank after an entity is lost, so "x &amp; y" gives "x &y"; an unknown entity adds nothing.
// The result is the length without the terminator.
TEST(HtmlToText, DropsTagsDecodesEntitiesAndSeparatesRuns) {
    struct Case {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {"a<b>b</b>c", "a b c"},
        {"one<br>two", "one two"},
        {"one <br>two", "one two"},
        {"x &amp; y", "x &y"},
        {"&lt;tag&gt;", "<tag>"},
        {"&#8364;5", "?5"},
        {"&foo;x", "x"},
        {"line\nnext", "line next"},
        {"<p>\n  indented\n</p>", "indented"},
        {"<!-- gone -->kept", "kept"},
        {"", ""},
    };
    char out[64];
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlToText(c.html, out, sizeof out), static_cast<int>(std::strlen(c.text)))
            << c.html;
        EXPECT_STREQ(out, c.text) << c.html;
    }
    // Bounded by the output's size.
    char small[5];
    // Filled with a visible byte so that a missing terminator shows up in the string comparison.
    std::memset(small, 'Z', sizeof small);
    EXPECT_EQ(HtmlToText("abcdefgh<b>ij", small, 5), 4);
    EXPECT_STREQ(small, "abcd");
    // Room for three characters: a, b and the blank that stands for the tag, which leaves none for
    // the second run.
    EXPECT_EQ(HtmlToText("ab<i>cd", small, 4), 3);
    EXPECT_STREQ(small, "ab ");
    EXPECT_EQ(HtmlToText("abc", small, 1), 0);
    EXPECT_STREQ(small, "");
    // No room even for a terminator is an error, -1, unlike a size of 1, which gives an empty
    // string and 0.
    EXPECT_EQ(HtmlToText("abc", small, 0), -1);
    EXPECT_EQ(HtmlToText(nullptr, small, 5), -1);
}

// The independent reading: cut out each "<...>" (an unclosed one to the
// end), then keep bytes 32-124.
std::string StripOracle(std::string html) {
    std::string no_tags;
    for (std::size_t at = 0; at < html.size();) {
        const std::size_t open = html.find('<', at);
        // With no further tag the count is npos, and substr takes the rest of the text.
        no_tags += html.substr(at, open == std::string::npos ? std::string::npos : open - at);
        if (open == std::string::npos) break;
        const std::size_t close = html.find('>', open);
        // The first '>' closes the tag even inside quotes; an unclosed tag moves to the end of the
        // text and so ends the loop.
        at = close == std::string::npos ? html.size() : close + 1;
    }
    std::string out;
    for (char c : no_tags) {
        // Through unsigned char, so that bytes above 127 count as large values and not as negative
        // ones.
        const auto u = static_cast<unsigned char>(c);
        // Drops line breaks and tabs, and at the top end '}', '~', DEL and every byte of a
        // non-ASCII character; '|' is the last one kept.
        if (u >= 32 && u <= 124) out += c;
    }
    return out;
}

TEST(HtmlStripTags, AgreesWithARegexOnPages) {
    std::vector<std::string> pages = {
        "a<b>b</b>c",
        "x < y > z",
        "tab\there}~\x7f\xc3\xa9 end",
        "<p class=\"x\">Para\r\ngraph</p><unclosed",
        "no tags at all",
        "> stray close",
    };
    // The documentation pages this machine carries, when it carries any.
    std::error_code ec;
    int taken = 0;
    // Takes at most 40 pages. Errors go to ec, so a missing or unreadable directory ends the
    // search and leaves the fixed cases above.
    for (auto it = fs::recursive_directory_iterator("/usr/share/doc", ec);
         !ec && it != fs::recursive_directory_iterator() && taken < 40; it.increment(ec)) {
        if (it->path().extension() != ".html" || !it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string body = ss.str();
        // A page with a NUL would end early as a C string but not in the oracle; very large ones
        // are passed over too.
        if (body.size() > 200000 || body.find('\0') != std::string::npos) continue;
        pages.push_back(body);
        ++taken;
    }
    for (const std::string& page : pages) {
        // Stripping only removes bytes, so the page's size and one for the terminator is enough.
        std::vector<char> out(page.size() + 1, 'Z');
        const int n = HtmlStripTags(page.c_str(), out.data(), static_cast<int>(out.size()));
        const std::string want = StripOracle(page);
        EXPECT_EQ(n, static_cast<int>(want.size()));
        EXPECT_EQ(std::string(out.data()), want) << page.substr(0, 80);
    }
    char three[4];
    EXPECT_EQ(HtmlStripTags("a<b>b</b>cdef", three, 4), 3);
    EXPECT_STREQ(three, "abc");
    EXPECT_EQ(HtmlStripTags("abc", three, 0), -1);
}

// Gives each test its own directory with a store, help.Ifs, holding an ordinary text under "intro"
// and an empty one under "empty".
class KeyedTextFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The seed and the fixture's address in the name make it unlikely that two runs share a
        // directory.
        dir_ = fs::temp_directory_path() /
               ("html_ifs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir_);
        path_ = (dir_ / "help.Ifs").string();
        IfsStore* store = IfsCreate(path_.c_str(), search::UserSpecConfig(), 0);
        // A fatal failure in SetUp keeps the test body from running; TearDown still removes the
        // directory.
        ASSERT_NE(store, nullptr);
        // The set is placed at 1, the number by which a later test opens it again.
        KeySet* set = KeySetCreateAt(store, 1, 8);
        ASSERT_NE(set, nullptr);
        Put(store, set, "intro", "<h1>Hello</h1>\n<p>a <b>b</b> c</p>");
        Put(store, set, "empty", "");
        // The set is closed before the store that holds it, and both before any test reads the
        // file by name.
        EXPECT_EQ(KeySetClose(set, nullptr), 0);
        ASSERT_EQ(IfsClose(store, nullptr), 0);
    }
    // Also removes the renamed, copied and junk files that tests add to the directory.
    void TearDown() override { fs::remove_all(dir_); }

    static void Put(IfsStore* store, KeySet* set, const char* key, const std::string& text) {
        htmltest::PutKeyedText(store, set, key, text);
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(KeyedTextFile, ReadsANamedTextUnderTheIfsName) {
    // The caller names the document; the extension is replaced on a copy.
    const std::string name = (dir_ / "help.htm").string();
    const std::string before = name;
    int length = 0;
    // No help.htm exists; the name only leads to help.Ifs beside it.
    std::unique_ptr<char[]> text = HtmlReadIfsText("intro", name.c_str(), &length);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "<h1>Hello</h1>\n<p>a <b>b</b> c</p>");
    // The text has 34 characters and the length counts the terminator, which is why the empty text
    // below gives 1 and can be told from a missing one.
    EXPECT_EQ(length, 35);
    EXPECT_EQ(name, before);
    text = HtmlReadIfsText("empty", name.c_str(), &length);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "");
    EXPECT_EQ(length, 1);
    // A missing key, a missing file and an empty key each give a null pointer.
    EXPECT_FALSE(HtmlReadIfsText("missing", name.c_str(), &length));
    EXPECT_FALSE(HtmlReadIfsText("intro", (dir_ / "absent.htm").string().c_str(), &length));
    EXPECT_FALSE(HtmlReadIfsText("", name.c_str(), &length));

    char out[64];
    EXPECT_EQ(HtmlGetPlainText(name.c_str(), "intro", out, sizeof out), 0);
    // The tags go without leaving a blank and the line break is dropped, so Hello and a meet; this
    // is how HtmlStripTags works, where HtmlToText would put a blank between them.
    EXPECT_STREQ(out, "Helloa b c");
    char small[6];
    // Five characters and the terminator fit; a text cut short still counts as success, 0.
    EXPECT_EQ(HtmlGetPlainText(name.c_str(), "intro", small, sizeof small), 0);
    EXPECT_STREQ(small, "Hello");
    // From here on each call fails with 1: an unknown or empty key, an empty or null file name, or
    // an output of no size.
    EXPECT_EQ(HtmlGetPlainText(name.c_str(), "missing", out, sizeof out), 1);
    EXPECT_EQ(HtmlGetPlainText(name.c_str(), "", out, sizeof out), 1);
    EXPECT_EQ(HtmlGetPlainText("", "intro", out, sizeof out), 1);
    EXPECT_EQ(HtmlGetPlainText(name.c_str(), "intro", out, 0), 1);
    EXPECT_EQ(HtmlGetPlainText(nullptr, "intro", out, sizeof out), 1);
}

TEST_F(KeyedTextFile, AResultDatabasesPageStoreIsReadUnderItsLowerCaseName) {
    // The worker writes "<name>.ifs"; the ".Ifs" name is the one tried first.
    fs::rename(path_, dir_ / "search.ifs");
    const std::string name = (dir_ / "search.vtd").string();
    int length = 0;
    std::unique_ptr<char[]> text = HtmlReadIfsText("intro", name.c_str(), &length);
    ASSERT_TRUE(text);
    EXPECT_EQ(length, 35);
    // Both spellings now exist side by side, which takes a file system that tells case apart.
    fs::copy_file(dir_ / "search.ifs", dir_ / "search.Ifs");
    {
        IfsStore* store =
            IfsOpen((dir_ / "search.Ifs").string().c_str(), search::UserSpecConfig(), 0);
        ASSERT_NE(store, nullptr);
        KeySet* set = KeySetOpenAt(store, 1);
        ASSERT_NE(set, nullptr);
        // This key is put only in the .Ifs copy, so finding it below proves that this file is read
        // before the .ifs one.
        Put(store, set, "upper", "only here");
        EXPECT_EQ(KeySetClose(set, nullptr), 0);
        ASSERT_EQ(IfsClose(store, nullptr), 0);
    }
    text = HtmlReadIfsText("upper", name.c_str(), &length);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "only here");
}

TEST_F(KeyedTextFile, AFileThatIsNoStoreGivesNothing) {
    const fs::path junk = dir_ / "junk.Ifs";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // read.
    std::ofstream(junk) << "not a store at all, just some text";
    int length = 0;
    // The name leads to junk.Ifs, which exists but cannot be opened as a store; the result is
    // null, as for a missing file.
    EXPECT_FALSE(HtmlReadIfsText("intro", (dir_ / "junk.txt").string().c_str(), &length));
}

}  // namespace

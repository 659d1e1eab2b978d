// The scanner's text helpers: the case-blind search (its pattern written in
// lower case) and the base of a page's address.
#include "search/html/form_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace search {
namespace {

TEST(FindTextNoCase, FindsTheFirstMatchWhateverTheTextsCase) {
    struct Case {
        const char* text;
        const char* pattern;
        int at;  // -1: none
    };
    const Case cases[] = {
        {"<A HREF=x>", "href", 3},
        {"href=", "HREF", -1},  // the pattern's own case is kept
        {"abcabd", "abd", 3},
        {"aaaaab", "aab", 3},
        {"Next Page", "page", 5},
        {"page", "pages", -1},
        {"", "a", -1},
        {"abc", "", 0},  // an empty pattern is found at once
        {"xyzNEXT", "next", 3},
        {"tail: Title", "title", 6},
    };
    for (const Case& c : cases) {
        const char* found = FindTextNoCase(c.text, c.pattern);
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), c.at)
            << c.text << " / " << c.pattern;
    }
    EXPECT_EQ(FindTextNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(FindTextNoCase("a", nullptr), nullptr);
}

TEST(FindTextNoCase, AgreesWithAPlainSearchOnEveryPlace) {
    // Every window of a text with repeats, against a naive case-blind search.
    const std::string text = "aAbBaabAABbaBABaaaBBBabABAB";
    for (std::size_t start = 0; start < text.size(); ++start) {
        for (std::size_t len = 1; start + len <= text.size() && len <= 6; ++len) {
            std::string pattern = text.substr(start, len);
            for (char& c : pattern)
                c = static_cast<char>(c | 0x20);
            std::string lowered = text;
            for (char& c : lowered)
                c = static_cast<char>(c | 0x20);
            const char* found = FindTextNoCase(text.c_str(), pattern.c_str());
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(static_cast<std::size_t>(found - text.c_str()), lowered.find(pattern))
                << pattern;
        }
    }
}

TEST(GetBaseUrl, KeepsEverythingUpToTheLastSlashBeforeTheQuery) {
    struct Case {
        const char* url;
        std::size_t size;
        const char* base;
        bool slash;
    };
    const Case cases[] = {
        {"http://e.test/dir/find.cgi?q=a/b", 100, "http://e.test/dir/", true},
        {"http://e.test/", 100, "http://e.test/", true},
        {"http://e.test/a/b/c", 100, "http://e.test/a/b/", true},
        {"nopath?x=/y", 100, "nopath", false},
        {"http://e.test/abc/def", 12, "http://", true},  // cut to 11 characters first
        {"", 10, "", false},
    };
    for (const Case& c : cases) {
        char buffer[100];
        const char* slash = GetBaseUrl(buffer, c.size, c.url);
        EXPECT_STREQ(buffer, c.base) << c.url;
        EXPECT_EQ(slash != nullptr, c.slash) << c.url;
        if (slash != nullptr) {
            EXPECT_EQ(*slash, '/');
            EXPECT_EQ(slash[1], '\0');
        }
    }
    char one[1];
    EXPECT_EQ(GetBaseUrl(one, 0, "http://x/"), nullptr);
    EXPECT_EQ(GetBaseUrl(one, 1, nullptr), nullptr);
}

}  // namespace
}  // namespace search

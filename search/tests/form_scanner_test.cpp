// The form scanner: the case-blind search (its pattern written in lower
// case), the base of a page's address, relative links, and the query
// templates of a page's forms, fetched from a web on 127.0.0.1.
#include "search/html/form_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/net/conversation.h"
#include "foundation/net/loopback_web.h"
#include "host/files/debug_output.h"

namespace search {
namespace {

// Drives the form scanner from its small parts up to a whole fetched page. The text search, the
// base cutter and the link resolver are checked alone first, since a template's address depends on
// a base and a resolved action. ScanFormTemplates is then run on pages held in memory, and
// ScanPageForms on one served over loopback, where the templates appear as debug output instead of
// a return value. Most tests walk a table of cases and print the case on failure. The last test
// also relies on process-wide set-up: the connection manager must be started before the fetch and
// shut down after it.
TEST(FindTextNoCase, FindsTheFirstMatchWhateverTheTextsCase) {
    struct Case {
        const char* text;
        const char* pattern;
        int at;  // -1: none
    };
    // The repeats test recovery from a partial match. In "aaaaab" the pattern "aab" fails at 0, 1
    // and 2 on its third letter and fits only at 3, so a search that skips past letters already
    // matched would miss it.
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
        // A null result becomes -1 before any subtraction, so one integer comparison covers both a
        // miss and an offset.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), c.at)
            << c.text << " / " << c.pattern;
    }
    // A null text or a null pattern counts as no match, unlike the empty pattern above, which
    // matches at 0.
    EXPECT_EQ(FindTextNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(FindTextNoCase("a", nullptr), nullptr);
}

TEST(FindTextNoCase, AgreesWithAPlainSearchOnEveryPlace) {
    // Every window of a text with repeats, against a naive case-blind search.
    const std::string text = "aAbBaabAABbaBABaaaBBBabABAB";
    // The 27 letters give 147 windows of one to six letters.
    for (std::size_t start = 0; start < text.size(); ++start) {
        for (std::size_t len = 1; start + len <= text.size() && len <= 6; ++len) {
            std::string pattern = text.substr(start, len);
            // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves lower-case letters
            // alone. This works as lowering only because the text holds nothing but letters; a
            // digit or sign added to it would need a real conversion.
            for (char& c : pattern)
                c = static_cast<char>(c | 0x20);
            std::string lowered = text;
            for (char& c : lowered)
                c = static_cast<char>(c | 0x20);
            const char* found = FindTextNoCase(text.c_str(), pattern.c_str());
            // The pattern was cut from the text, so a miss is an error, and stopping here keeps
            // the subtraction below from using a null pointer.
            ASSERT_NE(found, nullptr);
            // The first match may lie before the window itself: the "aa" cut at 4 is already found
            // at 0.
            EXPECT_EQ(static_cast<std::size_t>(found - text.c_str()), lowered.find(pattern))
                << pattern;
        }
    }
}

TEST(GetBaseUrl, KeepsEverythingUpToTheLastSlashBeforeTheQuery) {
    struct Case {
        const char* url;
        // Counts the terminating zero, so at most size - 1 characters of the address are looked
        // at.
        std::size_t size;
        const char* base;
        // Whether a pointer to the last slash is expected back; without a slash the result is
        // null, yet the buffer is still filled.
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
        // The pointer leads into the caller's buffer, at the slash that ends the base, so text
        // appended to the base goes right behind it.
        if (slash != nullptr) {
            EXPECT_EQ(*slash, '/');
            EXPECT_EQ(slash[1], '\0');
        }
    }
    char one[1];
    // With size 0 there is no room even for the terminator, so null comes back; a null address
    // gives null too.
    EXPECT_EQ(GetBaseUrl(one, 0, "http://x/"), nullptr);
    EXPECT_EQ(GetBaseUrl(one, 1, nullptr), nullptr);
}

TEST(ResolveRelativeUrl, RulesInOrder) {
    struct Case {
        const char* link;
        const char* base;
        const char* url;
    };
    const Case cases[] = {
        {"#top", "http://e.test/dir/", ""},
        {"page.html#part", "http://e.test/dir/", "http://e.test/dir/page.html"},
        {"/find?q=1", "http://e.test/dir/sub/", "http://e.test/find?q=1"},
        {"/find", "http://e.test", "http://e.test/find"},
        {"/find", "nohost", "nohost/find"},
        {"//other.test/x", "https://e.test/dir/", "https://other.test/x"},
        {"../up.html", "http://e.test/a/b/", "http://e.test/a/up.html"},
        {"../../up.html", "http://e.test/a/b/", "http://e.test/up.html"},
        {"../../../up.html", "http://e.test/a/b/", "http://e.test/up.html"},  // not into the host
        {"./here.html", "http://e.test/a/", "http://e.test/a/here.html"},
        {"./here.html", "http://e.test/a", "http://e.test/a/here.html"},
        {"http://x.test/y", "http://e.test/a/", "http://x.test/y"},
        {"mailto:a@b", "http://e.test/a/", "mailto:a@b"},
        {"find.cgi", "http://e.test/a/", "http://e.test/a/find.cgi"},
        {"find.cgi", "http://e.test/a", "http://e.test/a/find.cgi"},
        {"", "http://e.test/a/", "http://e.test/a/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveRelativeUrl(c.link, c.base), c.url) << c.link << " on " << c.base;
    // Joined in full this would be 14 + 700 = 714 characters; the result is cut to exactly the
    // bound, not rejected.
    const std::string long_link(700, 'x');
    EXPECT_EQ(ResolveRelativeUrl(long_link, "http://e.test/").size(), kFormTextMax);
}

TEST(ScanFormTemplates, FormFeatures) {
    struct Case {
        const char* what;
        const char* page;
        // In the order they must be returned, which the vector comparison checks as well.
        std::vector<std::string> templates;
    };
    // Fields keep their page order, but the chosen submit button comes last. Of four buttons the
    // first three are kept and then given in reverse: c, b, a. The '&' before the button is
    // written even when no field precedes it, hence "s?&c=3". The form without an action must also
    // not pass its input "q" on to the next form.
    const Case cases[] = {
        {"a path action and an empty text input",
         "<FORM action=\"/find\"><input name=q></form>",
         {"http://e.test/find?q=%QUERY_STRING%"}},
        {"a typed text input with a value keeps it",
         "<form action=\"go\"><input type=\"TEXT\" name=\"q\" value=\"a b\"></form>",
         {"http://e.test/dir/go?q=a+b"}},
        {"unquoted values stay as written, quoted ones are encoded",
         "<form action=http://x.test/s><input type=hidden name=a value=1&2>"
         "<input type=hidden name=b value=\"1&2\"><input name=q></form>",
         {"http://x.test/s?a=1&2&b=1%262&q=%QUERY_STRING%"}},
        {"radio and checkbox only when checked",
         "<form action=s><input type=checkbox name=c value=1>"
         "<input type=radio name=r value=2 checked><input type=image name=i>"
         "<input name=q></form>",
         {"http://e.test/dir/s?r=2&q=%QUERY_STRING%"}},
        {"each submit button gives one template, the last first",
         "<form action=s><input name=q><input type=submit name=go value=\"Web\">"
         "<input type=submit name=go value=News></form>",
         {"http://e.test/dir/s?q=%QUERY_STRING%&go=News",
          "http://e.test/dir/s?q=%QUERY_STRING%&go=Web"}},
        {"at most three submit variants",
         "<form action=s><input type=submit name=a value=1><input type=submit name=b value=2>"
         "<input type=submit name=c value=3><input type=submit name=d value=4></form>",
         {"http://e.test/dir/s?&c=3", "http://e.test/dir/s?&b=2", "http://e.test/dir/s?&a=1"}},
        {"the first option, or the selected one",
         "<form action=s><select name=lang><option value=en>E<option value=\"de\" selected>D"
         "<option value=fr>F</select><select name=n><option value=1><option value=2></select>"
         "</form>",
         {"http://e.test/dir/s?lang=de&n=1"}},
        {"an option's value ends at a line end, a quoted one too",
         "<form action=s><select name=a><option value=\"red\r\nblue\"></select>"
         "<select name=b><option value=\"dark\ngreen\"></select></form>",
         {"http://e.test/dir/s?a=red&b=dark"}},
        {"a form without an action is no form",
         "<form method=post><input name=q></form><form action=b><input name=p></form>",
         {"http://e.test/dir/b?p=%QUERY_STRING%"}},
        {"the base tag moves the base",
         "<base href=\"http://other.test/x/page.html\"><form action=s><input name=q></form>",
         {"http://other.test/x/s?q=%QUERY_STRING%"}},
        {"inputs outside a form and a form without end give nothing",
         "<input name=q><form action=s><input name=q>",
         {}},
        {"two forms",
         "<form action=a><input name=q></form>text<form action=\"b\"><input name=r></form>",
         {"http://e.test/dir/a?q=%QUERY_STRING%", "http://e.test/dir/b?r=%QUERY_STRING%"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanFormTemplates(c.page, "http://e.test/dir/"), c.templates) << c.what;
}

TEST(ScanFormTemplates, TemplatesStayWithinTheirBound) {
    std::string page = "<form action=s>";
    // Uncut, the first form's template would take 1422 characters, about twice the longest bound
    // the 714-character link above allows.
    for (int i = 0; i < 100; ++i)
        page += "<input type=hidden name=field" + std::to_string(i) + " value=\"a b c\">";
    page += "<input name=q></form><form action=\"" + std::string(600, 'x') + "\"><input name=q>";
    page += "</form><form action=" + std::string(2000, 'y');  // no '>' at all
    const std::vector<std::string> got = ScanFormTemplates(page, "http://e.test/");
    // The forms whose action alone passes the bound give nothing.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LE(got[0].size(), kFormTextMax);
    // The longest single piece, "&q=%QUERY_STRING%", has 17 characters, so a gap of 30 or more
    // would mean that fields were dropped although they still fitted.
    EXPECT_GT(got[0].size(), kFormTextMax - 30);
    // A search with rfind from position 0 tests for a prefix: what is lost to the bound comes off
    // the end, never the address or the first fields.
    EXPECT_EQ(got[0].rfind("http://e.test/s?field0=a+b+c&field1=", 0), 0u);
}

TEST(ScanPageForms, TracesTheTemplatesOfAFetchedPage) {
    ConManInit();  // as the application does at its start
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    // The slash inside the query must not move the base, which has to stay at "/engines/" for the
    // relative action to resolve.
    const std::string page_url = web.Origin() + "/engines/search.html?from=x/y";
    web.AddHtml(page_url,
                "<html><head><title>Find</title></head><body>\n"
                "<form action=\"results.cgi\" method=get>\n"
                "<input type=\"text\" name=\"q\" size=30>\n"
                "<input type=hidden name=\"lang\" value=\"en us\">\n"
                "<select name=where><option value=all>All<option value=\"web\" selected>Web"
                "</select>\n"
                "<input type=checkbox name=safe value=on>\n"
                "<input type=submit name=\"btn\" value=\"Search\">\n"
                "<input type=submit name=\"btn\" value=\"Lucky\">\n"
                "</form></body></html>\n");
    host::CaptureDebugOutputForTest(true);
    // Taking the output also empties it, so lines left from earlier work cannot mix with those
    // compared below.
    host::TakeDebugOutput();
    EXPECT_EQ(ScanPageForms(page_url.c_str()), 0);
    // The part both templates share: the unchecked box "safe" is left out, the quoted "en us" is
    // encoded, and the selected option wins over the first.
    const std::string action = web.Origin() +
                               "/engines/results.cgi?q=%QUERY_STRING%&lang=en+us&"
                               "where=web";
    EXPECT_EQ(host::TakeDebugOutput(),
              (std::vector<std::string>{action + "&btn=Lucky", action + "&btn=Search"}));

    const std::vector<web::Request> log = web.Log();
    // Scanning fetches the page once and submits none of its forms.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 4.01; Windows NT");
    EXPECT_EQ(log[0].Header("Accept"), "text/*");
    EXPECT_EQ(log[0].Header("Accept-Language"), "en");
    // A date at the epoch makes the request hold for a page changed at any time since, so a server
    // answers with the body, not with a 304.
    EXPECT_EQ(log[0].Header("If-Modified-Since"), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(log[0].Header("Cookie"), "");

    // An error page is still an answer, so the scan succeeds with nothing to trace; -1 is kept for
    // a failed connection or a null or empty address.
    EXPECT_EQ(ScanPageForms((web.Origin() + "/missing.html").c_str()), 0);  // a 404 page
    EXPECT_EQ(ScanPageForms("http://127.0.0.1:1/none"), -1);
    EXPECT_EQ(ScanPageForms(nullptr), -1);
    EXPECT_EQ(ScanPageForms(""), -1);
    // Covers the four calls above together: none of them may write a line.
    EXPECT_TRUE(host::TakeDebugOutput().empty());
    host::CaptureDebugOutputForTest(false);
    ConManShutdown();
}

}  // namespace
}  // namespace search

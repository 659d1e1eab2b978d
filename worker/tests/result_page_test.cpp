// Reading result pages: the links and form submissions in page order, the
// resolution of relative links, cookies, redirect targets and the filters.
#include "worker/result_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace worker {
namespace {

// The trailing slash makes this a directory, so a bare "b.html" is expected under /find/, while
// "/top.html" replaces the whole path and "../up.html" climbs to the root.
constexpr const char* kBase = "http://engine.test/find/";

// Drains one scanner until Next returns false and gives the links in the order they came. The
// scanner gets a pointer and a length, not a string, so html must outlive it; here both end with
// the call.
std::vector<ResultLink> Links(const std::string& html, const std::string& base = kBase) {
    LinkScanner scanner(html.data(), html.size(), base);
    std::vector<ResultLink> links;
    ResultLink link;
    while (scanner.Next(&link)) {
        links.push_back(link);
        // The check follows the push, so a runaway scan stops at 101 links. That is more than the
        // tests here expect, so it fails on the count instead of hanging.
        if (links.size() > 100) break;  // a scan that never ends
    }
    return links;
}

// The method defaults to GET, so anchor cases leave it out and only POST forms name it.
struct Want {
    std::string url;
    std::string text;
    int method = kLinkGet;
};

// The size is asserted before the loop because both lists are indexed together. ASSERT leaves only
// this helper, so a wrong count in one case does not stop the caller's later cases.
void ExpectLinks(const std::string& html, const std::vector<Want>& want) {
    const std::vector<ResultLink> got = Links(html);
    ASSERT_EQ(got.size(), want.size()) << html;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].url, want[i].url) << html << " #" << i;
        EXPECT_EQ(got[i].text, want[i].text) << html << " #" << i;
        EXPECT_EQ(got[i].method, want[i].method) << html << " #" << i;
    }
}

TEST(LinkScanner, AnchorsInPageOrder) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<Want> want;
    };
    const Case cases[] = {
        {"absolute and relative",
         "<a href=\"http://docs.test/a.html\">A page</a> <A HREF=b.html>B</A>",
         {{"http://docs.test/a.html", "A page"}, {"http://engine.test/find/b.html", "B"}}},
        {"root and parent paths",
         "<a href='/top.html'>t</a><a href=\"../up.html\">u</a><a href=\"./here.html\">h</a>",
         {{"http://engine.test/top.html", "t"},
          {"http://engine.test/up.html", "u"},
          {"http://engine.test/find/here.html", "h"}}},
        {"fragments",
         "<a href=\"#top\">skip</a><a href=\"page.html#part\">p</a>",
         {{"http://engine.test/find/page.html", "p"}}},
        {"&amp; in the address",
         "<a href=\"/s?q=a&amp;page=2\">next</a>",
         {{"http://engine.test/s?q=a&page=2", "next"}}},
        {"other schemes are never followed",
         "<a href=\"mailto:me@x.test\">m</a><a href=\"https://x.test/\">s</a>"
         "<a href=\"javascript:go()\">j</a><a href=\"ftp://x.test/f\">f</a>"
         "<a href=\"news:comp.lang\">n</a><a href=\"HTTP://X.TEST/ok\">ok</a>",
         {{"HTTP://X.TEST/ok", "ok"}}},
        {"a quoted value holds blanks; text loses its line ends",
         "<a class=\"r\" title=\"a > b\" href=\"/a b.html\">two\r\nlines</a>",
         {{"http://engine.test/a b.html", "twolines"}}},
        {"tag names end at any blank; other tags are not anchors",
         "<a\nhref=\"x.html\">x</a><abbr href=\"no.html\">no</abbr><a name=\"n\">no href</a>",
         {{"http://engine.test/find/x.html", "x"}}},
        {"a base tag moves the base",
         "<base href=\"http://other.test/d/page.html\"><a href=\"y.html\">y</a>",
         {{"http://other.test/d/y.html", "y"}}},
        {"scheme-relative",
         "<a href=\"//cdn.test/c.html\">c</a>",
         {{"http://cdn.test/c.html", "c"}}},
        {"an anchor without its end takes at most 500 characters",
         "<a href=\"/z\">" + std::string(700, 'z'),
         {{"http://engine.test/z", std::string(500, 'z')}}},
    };
    for (const Case& c : cases) {
        // Failures are reported from lines inside ExpectLinks, so the trace is what tells which
        // case broke.
        SCOPED_TRACE(c.name);
        ExpectLinks(c.html, c.want);
    }
}

TEST(LinkScanner, FormsGiveOneLinkPerSubmitVariant) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<Want> want;
    };
    // Fields join the address in page order, blanks become "+", and the unchecked box "safe" is
    // absent. Variants come out last button first: "Next page" before "Previous". With four
    // buttons the first three are kept and then reversed, giving b=3, b=2, b=1; the fourth is
    // dropped.
    const Case cases[] = {
        {"fields, a checked box, a selected option and two buttons",
         "<form action=\"/search\" method=\"POST\">"
         "<input type=\"hidden\" name=\"q\" value=\"red apple\">"
         "<input type=checkbox name=safe value=1>"
         "<input type=\"checkbox\" name=\"all\" value=\"1\" checked>"
         "<select name=\"lang\"><option value=\"en\">English<option value=\"fr\" selected>French"
         "</select>"
         "<input type=\"submit\" name=\"go\" value=\"Previous\">"
         "<input type=\"submit\" name=\"go\" value=\"Next page\">"
         "</form><a href=\"after.html\">after</a>",
         {{"http://engine.test/search?q=red+apple&all=1&lang=fr&go=Next+page", "Next page",
           kLinkPost},
          {"http://engine.test/search?q=red+apple&all=1&lang=fr&go=Previous", "Previous",
           kLinkPost},
          {"http://engine.test/find/after.html", "after"}}},
        {"a form without buttons gives its action once",
         "<form action=\"http://engine.test/more\"><input name=p value=2></form>",
         {{"http://engine.test/more?p=2", ""}}},
        {"the first option is held without a selected one",
         "<form action=\"/s\"><select name=n><option value=10><option value=20></select></form>",
         {{"http://engine.test/s?n=10", ""}}},
        {"at most three variants",
         "<form action=\"/s\"><input type=submit name=b value=1><input type=submit name=b value=2>"
         "<input type=submit name=b value=3><input type=submit name=b value=4></form>",
         {{"http://engine.test/s?b=3", "3"},
          {"http://engine.test/s?b=2", "2"},
          {"http://engine.test/s?b=1", "1"}}},
        {"no action, no form; inputs outside a form do nothing",
         "<form><input name=q value=x></form><input name=q value=y></form>",
         {}},
        {"a form of another scheme is none",
         "<form action=\"javascript:void(0)\"><input type=submit value=go></form>",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLinks(c.html, c.want);
    }
}

TEST(LinkScanner, DamagedPagesEndTheScan) {
    // Cut anywhere, a page gives at most its whole set of links, and never
    // reads past its end.
    const std::string page =
        "<html><a href=\"/one\">1</a><form action=\"/f\"><input type=submit name=a value=x>"
        "<select name=s><option value=v></select></form><a href='two.html'>2</a><base href=";
    // The bounds include the empty page and the uncut one. Each cut copies its part into a string
    // of its own, so the scanner's end is the cut and not the end of the longer page.
    for (std::size_t cut = 0; cut <= page.size(); ++cut) {
        const std::string part = page.substr(0, cut);
        // Three is two anchors plus one form with a single submit button. Only an upper bound is
        // checked, since a cut may lose links.
        EXPECT_LE(Links(part).size(), 3u) << cut;
    }
    // Either outcome is accepted for a value whose quote never closes; what matters is that the
    // scan ends with no more than one link.
    EXPECT_TRUE(Links("<a href=\"unclosed").empty() || Links("<a href=\"unclosed").size() == 1);
    // The explicit length keeps the NUL, where a plain C string would stop. 14 covers the 10
    // characters of the tag, the NUL and "</a", so the end tag also lacks its ">".
    EXPECT_TRUE(Links(std::string("<a href=x>\0</a>", 14)).size() == 1);
}

TEST(ResolveResultUrl, RulesInOrder) {
    struct Case {
        const char* link;
        const char* base;
        const char* want;
    };
    const Case cases[] = {
        {"#top", "http://e.test/d/", ""},
        {"a.html#x", "http://e.test/d/", "http://e.test/d/a.html"},
        {"/root.html", "http://e.test/d/e/", "http://e.test/root.html"},
        {"/root.html", "http://e.test", "http://e.test/root.html"},
        {"./here.html", "http://e.test/d/", "http://e.test/d/here.html"},
        {"../up.html", "http://e.test/a/b/", "http://e.test/a/up.html"},
        {"../../up.html", "http://e.test/a/b/", "http://e.test/up.html"},
        {"../../../up.html", "http://e.test/a/b/", "http://e.test/up.html"},  // never the host
        {"http://other.test/x", "http://e.test/d/", "http://other.test/x"},
        {"plain.html", "http://e.test/d", "http://e.test/d/plain.html"},
        {"plain.html", "http://e.test/d/", "http://e.test/d/plain.html"},
        {"//cdn.test/x", "http://e.test/", "http://cdn.test/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveResultUrl(c.link, c.base), c.want) << c.link << " on " << c.base;
    // Uncut, this would be 14 + 600 = 614 characters; the limit holds for the joined address, not
    // just for the link.
    EXPECT_EQ(ResolveResultUrl(std::string(600, 'a'), "http://e.test/").size(), kLinkTextMax);
}

TEST(ResultPageBase, TheDirectoryOfAnAddress) {
    // The query goes before the last slash is looked for; otherwise the slash in "a/b" would leave
    // "q.cgi?x=a/" in the base.
    EXPECT_EQ(ResultPageBase("http://e.test/find/q.cgi?x=a/b"), "http://e.test/find/");
    // An address without a path gets the slash it lacks, so that links can be appended to the
    // result.
    EXPECT_EQ(ResultPageBase("http://e.test?q=1"), "http://e.test/");
    EXPECT_EQ(ResultPageBase("http://e.test"), "http://e.test/");
    EXPECT_EQ(ResultPageBase("http://e.test/"), "http://e.test/");
    EXPECT_EQ(ResultPageBase("local=pages/result.htm"), "local=pages/");
}

TEST(ResultPageHeaders, CookiesAndTheRedirectTarget) {
    const std::string page =
        "HTTP/1.0 302 Found\r\nSet-Cookie: session=abc; Path=/\r\nset-cookie:  lang=en\r\n"
        "LOCATION: /next?p=2 trailing\r\nX: Location: no\r\n\r\n"
        "<p>Set-Cookie: body=no</p>\r\nLocation: /body\r\n";
    // Header names match in either case, blanks after the colon are skipped, and attributes from
    // the first ";" on are dropped. The body's Set-Cookie line lies behind the blank line and does
    // not count.
    EXPECT_EQ(SaveCookies(page), "session=abc; lang=en");
    EXPECT_EQ(GetLocationHeader(page), "/next?p=2");
    EXPECT_EQ(SaveCookies("HTTP/1.0 200 OK\r\n\r\nSet-Cookie: x=1\r\n"), "");
    // A header with bare line feeds ends at its blank line too.
    EXPECT_EQ(GetLocationHeader("HTTP/1.0 200 OK\n\nLocation: /x\n"), "");
    EXPECT_EQ(GetLocationHeader("<html>Location: /local-file</html>"), "");  // no header at all
    // A quote ends the target, so one that opens with a quote is empty. In the next check the same
    // rule cuts "a'x" to "a", and no blank is needed after the colon.
    EXPECT_EQ(GetLocationHeader("HTTP/1.0 301 Moved\r\nLocation: \"http://q.test/a\"\r\n\r\n"), "");
    EXPECT_EQ(GetLocationHeader("HTTP/1.0 301 Moved\r\nLocation:http://q.test/a'x\r\n\r\n"),
              "http://q.test/a");
    // At most 4096 characters of cookies.
    std::string many = "HTTP/1.0 200 OK\r\n";
    // Each cookie is at least 43 characters, so 200 of them pass the limit well before the end.
    // The cut is by characters, not whole cookies: 89 cookies with their separators take 4082, and
    // the last 14 fall inside the next one.
    for (int i = 0; i < 200; ++i)
        many += "Set-Cookie: c" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
    EXPECT_EQ(SaveCookies(many + "\r\n").size(), kCookieTextMax);
    EXPECT_EQ(
        GetLocationHeader("HTTP/1.0 302 F\r\nLocation: /" + std::string(900, 'l') + "\r\n\r\n")
            .size(),
        kLinkTextMax);
}

TEST(FilterListMatches, TheRatioRule) {
    // FilterEntries lowers the entries and drops empty ones, so matching can rely on both.
    const std::vector<std::string> next = FilterEntries({"Next", "", "MORE RESULTS"});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(next, (std::vector<std::string>{"next", "more results"}));
    struct Case {
        const char* text;
        double ratio;
        bool match;
    };
    // The length limit belongs to the entry that is found. "Next results here" has 17 characters
    // against 12 for "next" and fails; "Show more results" has 17 too, but "more results" allows
    // 12 + 24 = 36.
    const Case cases[] = {
        {"Next", 2.0, true},
        {"Next page >>", 2.0, true},  // 12 characters: 4 + trunc(4 x 2)
        {"Next results here", 2.0, false},
        {"Show more results", 2.0, true},
        {"the next generation of apples", 0, true},  // ratio 0: any length
        {"", 2.0, false},
        {"nothing", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterListMatches(next, c.text, c.ratio), c.match) << c.text;
    // 1.5 rounds the allowance down: "ads" (3) allows 3 + 4 = 7 characters.
    const std::vector<std::string> ads = FilterEntries({"ADS"});
    EXPECT_TRUE(FilterListMatches(ads, "see ads", 1.5));
    EXPECT_FALSE(FilterListMatches(ads, "see ads!", 1.5));
    EXPECT_FALSE(FilterListMatches({}, "anything", 0));
}

TEST(DomainFiltered, HostSuffixWithoutRegardToCase) {
    // An entry may carry a port, which is then compared as part of the host.
    const std::vector<std::string> domains = {"filtered.test", "127.0.0.1:9"};
    EXPECT_TRUE(DomainFiltered(domains, "http://ads.Filtered.TEST/x"));
    EXPECT_TRUE(DomainFiltered(domains, "http://filtered.test"));
    EXPECT_TRUE(DomainFiltered(domains, "http://notfiltered.test/"));  // no dot boundary
    // The entry must end the host, and here the host goes on after it. In the next check the name
    // stands only in the path, which is not compared.
    EXPECT_FALSE(DomainFiltered(domains, "http://filtered.test.example/"));
    EXPECT_FALSE(DomainFiltered(domains, "http://docs.test/filtered.test"));
    EXPECT_TRUE(DomainFiltered(domains, "http://127.0.0.1:9/a"));
    EXPECT_FALSE(DomainFiltered(domains, ""));
    EXPECT_FALSE(DomainFiltered({}, "http://filtered.test/"));
    // An empty entry is a suffix of every host, so it has to be passed over or it would filter
    // everything.
    EXPECT_FALSE(DomainFiltered({""}, "http://filtered.test/"));
}

}  // namespace
}  // namespace worker

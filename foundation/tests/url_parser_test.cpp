/*
 * Checks how an address is split into scheme, host and path, using one table of addresses and
 * their expected parts. The table is run through the buffer-filling calls and through SplitUrl,
 * and its ordinary rows are also compared with Python's urlsplit. The remaining tests cover small
 * or null buffers and the scheme. Result 1 means success and 2 failure, and the host keeps its
 * port while the path keeps its query.
 */
#include "foundation/net/url_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* url;
    int result;
    const char* host;
    const char* path;
    bool oracle;  // a full address that Python's urlsplit reads the same way
};

const std::vector<Case> kCases = {
    {"http://www.example.com/a/b.html", 1, "www.example.com", "/a/b.html", true},
    {"http://www.example.com", 1, "www.example.com", "/", true},
    {"http://www.example.com/", 1, "www.example.com", "/", true},
    {"http://h:8080/x/y?q=1#top", 1, "h:8080", "/x/y?q=1", true},
    {"http://h:8080", 1, "h:8080", "/", true},
    {"HTTP://Host.Example/Path", 1, "Host.Example", "/Path", true},
    {"http://h/search?q=a+b&n=10", 1, "h", "/search?q=a+b&n=10", true},
    {"http://h?q=1", 1, "h", "/?q=1", true},
    {"http://h:81?q=1#x", 1, "h:81", "/?q=1", true},
    {"http://h/p#a#b", 1, "h", "/p#a", false},  // only the last anchor goes
    {"http://h/#", 1, "h", "/", true},
    {"https://secure.example/x", 1, "secure.example", "/x", true},
    {"ftp://files.example/pub/", 1, "files.example", "/pub/", true},
    {"//h/p", 1, "h", "/p", true},
    {"///h/p", 1, "h", "/p", false},
    {"URL:http://h/p", 1, "h", "/p", false},
    {"url:HTTP://h:99/p?x", 1, "h:99", "/p?x", false},
    {"URL:h/p", 1, "h", "/p", false},
    {"www.example.com", 1, "www.example.com", "/", false},
    {"www.example.com/a?b", 1, "www.example.com", "/a?b", false},
    {"localhost:8080/x", 1, "localhost:8080", "/x", false},
    {"localhost:8080", 1, "localhost:8080", "/", false},
    {"10.0.0.1:81/x", 1, "10.0.0.1:81", "/x", false},
    {"/only/a/path", 1, "only", "/a/path", false},
    {"http:///p", 1, "p", "/", false},  // every leading slash goes
    {"#anchor", 1, "", "/", false},
    {"http://", 1, "", "/", false},
    {"", 2, "", "/", false},
    {"http://h/a b/%41", 1, "h", "/a b/%41", false},
};

TEST(UrlParserTest, TableOfAddresses) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        // Filled beforehand so that the empty address, which returns 2, must still be seen to
        // write "" and "/".
        char host[256] = "junk", path[256] = "junk";
        EXPECT_EQ(ParseUrl(c.url, host, sizeof host, path, sizeof path), c.result);
        EXPECT_STREQ(host, c.host);
        EXPECT_STREQ(path, c.path);
        // The single-part calls are tried on successful rows only; the empty address fails in
        // UrlHost too, as a later test shows.
        if (c.result == 1) {
            char only[256];
            EXPECT_EQ(UrlHost(c.url, only, sizeof only), 1);
            EXPECT_STREQ(only, c.host);
            EXPECT_EQ(UrlPath(c.url, only, sizeof only), 1);
            EXPECT_STREQ(only, c.path);
        }
        // The parts themselves, whatever the buffers.
        const UrlParts parts = SplitUrl(c.url);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.path, c.path);
    }
}

// Guards against a table that merely repeats the parser's own mistakes. It needs python3 on the
// path and a shell for popen.
TEST(UrlParserTest, AgreesWithAnIndependentParser) {
    // Prints one line per address: host, tab, then path with its query. An empty path is turned
    // into "/" and the fragment is left out, to match what ParseUrl returns.
    std::string cmd =
        "python3 -c 'import sys, urllib.parse as u\n"
        "for a in sys.argv[1:]:\n"
        "  s = u.urlsplit(a)\n"
        "  print(s.netloc + \"\\t\" + ((s.path or \"/\") + (\"?\" + s.query if s.query else "
        "\"\")))'";
    std::vector<const Case*> used;
    for (const Case& c : kCases) {
        if (!c.oracle) continue;
        // Single quotes keep the shell from acting on ? and & in the addresses; an address
        // containing a single quote would break the command.
        cmd += " '";
        cmd += c.url;
        cmd += "'";
        // Keeps the order of the arguments, so output line i belongs to used[i].
        used.push_back(&c);
    }
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[1024];
    std::size_t i = 0;
    while (std::fgets(line, sizeof line, p) != nullptr && i < used.size()) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        const std::size_t tab = l.find('\t');
        ASSERT_NE(tab, std::string::npos);
        char host[256], path[256];
        EXPECT_EQ(ParseUrl(used[i]->url, host, sizeof host, path, sizeof path), 1);
        EXPECT_EQ(host, l.substr(0, tab)) << used[i]->url;
        EXPECT_EQ(path, l.substr(tab + 1)) << used[i]->url;
        ++i;
    }
    EXPECT_EQ(pclose(p), 0);
    // Catches output that stops early, which the loop alone would accept.
    EXPECT_EQ(i, used.size());
}

TEST(UrlParserTest, BuffersAndNulls) {
    // Eight bytes hold seven characters and the terminator, so "1234567" and "/123456" below just
    // fit.
    char host[8], path[8];
    // A part that does not fit is a failure, never a cut text.
    EXPECT_EQ(ParseUrl("http://a-long-host.example/p", host, sizeof host, path, sizeof path), 2);
    EXPECT_STREQ(host, "");
    EXPECT_STREQ(path, "/");
    // The host "h" would fit, but one part too long resets both outputs.
    EXPECT_EQ(ParseUrl("http://h/a-long-path", host, sizeof host, path, sizeof path), 2);
    EXPECT_STREQ(host, "");
    EXPECT_STREQ(path, "/");
    EXPECT_EQ(ParseUrl("http://1234567/123456", host, sizeof host, path, sizeof path), 1);
    EXPECT_STREQ(host, "1234567");
    EXPECT_STREQ(path, "/123456");

    EXPECT_EQ(ParseUrl(nullptr, host, sizeof host, path, sizeof path), 2);
    // ParseUrl takes null buffers and still reports whether the address parses, while UrlHost,
    // whose only output is the buffer, fails.
    EXPECT_EQ(ParseUrl("http://h/p", nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(UrlHost("http://h/p", nullptr, 0), 2);
    EXPECT_EQ(UrlHost("", host, sizeof host), 2);
    EXPECT_EQ(UrlPath(nullptr, path, sizeof path), 2);
}

// A colon alone does not make a scheme: "h:8080/x" has none, while "mailto:someone" does. A
// leading "URL:" is skipped and never reported, and the scheme comes back in lower case.
TEST(UrlParserTest, Scheme) {
    struct {
        const char* url;
        const char* scheme;
    } cases[] = {
        {"http://h/", "http"},
        {"HTTPS://h/", "https"},
        {"URL:ftp://h", "ftp"},
        {"URL:h/p", ""},
        {"h:8080/x", ""},
        {"www.example.com", ""},
        {"mailto:someone", "mailto"},
    };
    for (const auto& c : cases) {
        char s[16];
        EXPECT_EQ(UrlScheme(c.url, s, sizeof s), 1) << c.url;
        EXPECT_STREQ(s, c.scheme) << c.url;
        EXPECT_EQ(SplitUrl(c.url).scheme, c.scheme) << c.url;
    }
    // Room for two characters, too few for "https", so the call fails instead of cutting the text.
    char tiny[3];
    EXPECT_EQ(UrlScheme("https://h", tiny, sizeof tiny), 2);
}

}  // namespace

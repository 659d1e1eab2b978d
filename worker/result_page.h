// Reading an engine's result page: its links and form submissions, its
// cookies and redirect target, and the filters the URL extraction applies to
// each link. The page is untrusted: every text taken from it is bounded, and
// no input makes the scan read outside the page or loop.
//
// Link scan: from the current place, the next '<' is compared, case-blind,
// with these tags (a tag name ends at a blank, tab, CR or LF):
//
//   TAG        EFFECT
//   <a         href is the link (unless of another scheme); its text runs up
//              to "</a>", CR and LF left out; the scan returns with it
//   <base      href, cut behind its last '/', becomes the base
//   <form      action (with "?") starts a form; method "post" makes it POST
//   <input     in a form: a field appended to the action ("&name=value", a
//              quoted value URL-encoded); radio and checkbox only when
//              "checked"; a submit button becomes a variant (at most 3)
//   <select    in a form: "&name=" appended, the select starts
//   <option    in a select: its value is held when none is held yet or it
//              says "selected"
//   </select   the held value is appended, the select ends
//   </form     the link is the action with one variant appended ("&" and
//              its field), the last first, its value as the link text; the
//              scan stays at the tag while variants remain; a form without
//              variants gives its action once
//   <meta      skipped
//
// A tag's attributes are read up to its '>' (at most 500 characters); a
// value runs to the matching quote when quoted, else to a blank or '>'. An
// href ends at a CR or line feed. Every text (base, link, text, action) keeps at
// most 500 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace worker {

inline constexpr std::size_t kLinkTextMax = 500;     // link, text, base, action
inline constexpr std::size_t kCookieTextMax = 4096;  // a follow-up request's cookie text
inline constexpr int kFormVariantsMax = 3;

inline constexpr int kLinkGet = 0;
inline constexpr int kLinkPost = 2;

struct ResultLink {
    std::string url;        // absolute
    std::string text;       // the anchor's text, or the submit button's value
    int method = kLinkGet;  // a form's method (kLinkPost for "post")
};

// Walks a result page's links and form submissions in page order.
class LinkScanner {
  public:
    // page: length bytes (they may hold NUL bytes); base: the address that
    // relative links resolve against. The page must outlive the scanner.
    LinkScanner(const char* page, std::size_t length, std::string base);

    // The next link; false at the end of the page.
    bool Next(ResultLink* link);

  private:
    struct Variant {
        std::string field;  // "name=value", the value encoded
        std::string text;   // the value as written
    };

    // Each returns true when it produced a link.
    bool Anchor(std::string_view attrs, std::size_t after_tag, ResultLink* link);
    void Base(std::string_view attrs);
    void Form(std::string_view attrs);
    void Input(std::string_view attrs);
    void Select(std::string_view attrs);
    void Option(std::string_view attrs);
    void EndSelect();
    bool EndForm(ResultLink* link, bool* stay);
    // Appends "&name=value" (no '&' right after '?' or '&') while the action
    // stays within its limit.
    void AppendField(const std::string& field);

    std::string_view page_;
    std::size_t at_ = 0;
    std::string base_;
    bool in_form_ = false;
    std::string action_;
    int form_method_ = kLinkGet;
    std::vector<Variant> variants_;
    bool had_variants_ = false;
    bool in_select_ = false;
    bool has_held_ = false;
    std::string held_;  // the held option value, encoded
};

// Resolves link against base, rules tried in order: a link beginning with
// '#' gives ""; a '#' part is cut off; "//host..." takes "http:"; a link
// beginning with '/' replaces everything from the first '/' behind the
// base's "://" (or is appended when there is none); "./" appends what
// follows; "../" steps each remove a trailing '/' and the last path part of
// the base, never its host; a link holding "://" replaces the base; any
// other link is appended with exactly one '/' between. At most 500
// characters are kept.
std::string ResolveResultUrl(std::string_view link, std::string_view base);

// The base of a page's address: cut at its first '?' and behind its last
// '/'; an address whose only '/' are those of "://" keeps its host and gets
// a '/'.
std::string ResultPageBase(std::string_view url);

// The response's cookies: the value of every "Set-Cookie:" header line (any
// case; up to ';', CR, LF or the end, blanks after the colon skipped),
// joined with "; ", at most 4096 characters. Empty when there is none.
std::string SaveCookies(std::string_view page);

// A status whose response is followed to its Location: 300, 301, 302, 307.
inline bool IsRedirectStatus(int status) {
    return status == 300 || status == 301 || status == 302 || status == 307;
}

// The value of the response's first "Location:" header line (any case;
// blanks after the colon skipped; it ends at a blank, CR, LF, a quote or
// after 500 characters). Empty when there is none.
std::string GetLocationHeader(std::string_view page);

// True when some entry of list occurs, case-blind, in text. With a ratio
// other than 0, an entry of length L counts only for a text of at most
// L + trunc(L x ratio) characters. An empty text, list or entry never
// matches. Entries are used as given (FilterEntries prepares them).
bool FilterListMatches(const std::vector<std::string>& list, std::string_view text, double ratio);
// An engine list's entries as the filter compares them: each cut to 100
// characters and lowered; empty ones left out.
std::vector<std::string> FilterEntries(const std::vector<std::string>& entries);

// True when the host of url (its ":port" kept) ends, case-blind, with one
// of domains. A URL without a host, or an empty list or domain, never
// matches. (No dot boundary: "evilexample.test" ends with "example.test".)
bool DomainFiltered(const std::vector<std::string>& domains, const std::string& url);

}  // namespace worker

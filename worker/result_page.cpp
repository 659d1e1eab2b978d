/*
 * Pulls the links worth following out of a result page's HTML and holds the URL, header and filter
 * helpers that go with that. LinkScanner::Next walks the page from tag to tag and returns one link
 * per call, keeping its place, the current base and the state of an open form between calls. An
 * anchor gives a link at once; a form is built up in action_ from its inputs and selects and gives
 * its links at its end tag. Addresses pass through FollowedUrl and ResolveResultUrl, which cut
 * them to kLinkTextMax. The cookie, location and filter functions at the end keep no state.
 */
#include "worker/result_page.h"

#include <algorithm>
#include <cstring>

#include "foundation/net/cgi_input.h"
#include "foundation/net/http_client.h"
#include "foundation/net/url_parser.h"
#include "host/base/ascii.h"
#include "search/html/form_scanner.h"

namespace worker {

namespace {

constexpr std::size_t kFilterEntryMax = 100;
constexpr std::size_t kDomainMax = 99;
// Size of the host buffer with its closing NUL, so a host has room for 255 characters.
constexpr std::size_t kHostMax = 256;
// How far an anchor's text is looked for: its 500 characters and the line
// ends between them, within reason.
constexpr std::size_t kAnchorScanMax = 4 * kLinkTextMax;

enum class Tag { kNone, kA, kBase, kForm, kEndForm, kInput, kMeta, kOption, kSelect, kEndSelect };

// The blank test keeps "<abbr" and "<address" from passing for "<a". It also means that a start
// tag without attributes, such as "<select>", is not recognized.
struct TagDef {
    std::string_view name;
    bool ends_at_blank;  // the name must be followed by a blank
    Tag tag;
};

// In the order they are tried.
constexpr TagDef kTags[] = {
    {"<a", true, Tag::kA},
    {"<base", true, Tag::kBase},
    {"<form", true, Tag::kForm},
    {"</form", false, Tag::kEndForm},
    {"<input", true, Tag::kInput},
    {"<meta", true, Tag::kMeta},
    {"<option", true, Tag::kOption},
    {"<select", true, Tag::kSelect},
    {"</select", false, Tag::kEndSelect},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The quoted flag matters later: Input and Option URL-encode a quoted value and take an unquoted
// one as it stands.
struct Attr {
    std::string name;  // lowered
    std::string value;
    bool quoted = false;
};

// The search goes on behind the inserted text, so "&amp;amp;" becomes "&amp;" and is not reduced a
// second time. The text to replace must not be empty, or the loop would not end.
void ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += to.size())
        text->replace(at, from.size(), to);
}

// The attributes of a tag's text (behind its name, up to its '>').
std::vector<Attr> ParseAttrs(std::string_view s) {
    std::vector<Attr> attrs;
    std::size_t i = 0;
    const std::size_t n = s.size();
    // Each turn takes one attribute. For ' href="x" checked' the first gives href with the quoted
    // value x, the second gives checked with an empty value.
    while (i < n) {
        while (i < n && (IsBlank(s[i]) || s[i] == '/'))
            ++i;
        if (i >= n) break;
        const std::size_t name_start = i;
        while (i < n && !IsBlank(s[i]) && s[i] != '=' && s[i] != '/' && s[i] != '>')
            ++i;
        Attr attr;
        attr.name = ascii::Lowered(s.substr(name_start, i - name_start));
        if (i == name_start) {  // a stray '=' or '>'
            // Stepping over the character keeps the loop moving; without it the same spot would be
            // read forever.
            ++i;
            continue;
        }
        // Looks past blanks for a '=' without moving i. So "name = q" is one attribute, while in
        // "checked name=q" the first has no value and the scan goes on at the second.
        std::size_t j = i;
        while (j < n && IsBlank(s[j]))
            ++j;
        if (j < n && s[j] == '=') {
            i = j + 1;
            while (i < n && IsBlank(s[i]))
                ++i;
            if (i < n && (s[i] == '"' || s[i] == '\'')) {
                const char quote = s[i++];
                const std::size_t start = i;
                // Only the same quote character closes the value; if it never comes, the value
                // takes the rest of the tag.
                while (i < n && s[i] != quote)
                    ++i;
                attr.value.assign(s.substr(start, i - start));
                attr.quoted = true;
                if (i < n) ++i;
            } else {
                const std::size_t start = i;
                while (i < n && !IsBlank(s[i]) && s[i] != '>')
                    ++i;
                attr.value.assign(s.substr(start, i - start));
            }
            ReplaceAll(&attr.value, "&amp;", "&");
        }
        attrs.push_back(std::move(attr));
    }
    return attrs;
}

// Gives the first attribute of that name. Names were lowered in parsing, so name must be in lower
// case, and the pointer is valid as long as attrs is.
const Attr* FindAttr(const std::vector<Attr>& attrs, std::string_view name) {
    for (const Attr& a : attrs) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

std::string UrlEncoded(const std::string& value) {
    std::string text = value;
    // Room for three characters per input character, as in "%20", and the closing NUL: a value of
    // 4 characters gets 13 bytes.
    std::vector<char> out(value.size() * 3 + 1);
    const int n = UrlEncode(text.data(), out.data(), out.size());
    return n > 0 ? std::string(out.data(), static_cast<std::size_t>(n)) : std::string();
}

// A scheme before the first ':' ("mailto:", "javascript:"), that ':' coming
// before any '/', '?' or '#'.
bool HasScheme(std::string_view link) {
    if (link.empty() || !((link[0] >= 'a' && link[0] <= 'z') || (link[0] >= 'A' && link[0] <= 'Z')))
        return false;
    for (char c : link) {
        if (c == ':') return true;
        const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                 (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Any other character ends the search, so "a/b:c" has no scheme, while "localhost:8080"
        // counts as having one.
        if (!scheme_char) return false;
    }
    return false;
}

// A link or action as the scan takes it: an http address as it is, a
// relative one resolved; "" for one of another scheme or none.
std::string FollowedUrl(std::string link, const std::string& base) {
    if (link.size() > kLinkTextMax) link.resize(kLinkTextMax);
    if (ascii::StartsWithNoCase(link, "http://")) return link;
    if (link.empty() || HasScheme(link)) return "";
    return ResolveResultUrl(link, base);
}

void Bound(std::string* text) {
    if (text->size() > kLinkTextMax) text->resize(kLinkTextMax);
}

// The header of a response that has one ("HTTP/..."), else empty.
std::string_view HeaderOf(std::string_view page) {
    if (!ascii::StartsWithNoCase(page, "http/")) return {};
    const std::size_t crlf = page.find("\r\n\r\n");
    const std::size_t lf = page.find("\n\n");
    // A search that finds nothing gives npos, the largest value, so the smaller of the two is the
    // blank line that comes first. With neither present, the whole page counts as header.
    const std::size_t end = std::min(crlf, lf);
    return end == std::string_view::npos ? page : page.substr(0, end);
}

// Calls fn with the text behind the name of every header line that begins
// with name (any case), in order, until fn returns false.
template <class Fn>
void ForEachHeaderValue(std::string_view page, std::string_view name, Fn fn) {
    std::string_view header = HeaderOf(page);
    while (!header.empty()) {
        // Stops at either line end character. A CRLF therefore gives an empty line between two
        // real ones, which matches no name and is passed over.
        const std::size_t end = header.find_first_of("\r\n");
        const std::string_view line = header.substr(0, end);
        if (ascii::StartsWithNoCase(line, name)) {
            std::string_view value = line.substr(name.size());
            while (!value.empty() && (value[0] == ' ' || value[0] == '\t'))
                value.remove_prefix(1);
            if (!fn(value)) return;
        }
        if (end == std::string_view::npos) return;
        header.remove_prefix(end + 1);
    }
}

}  // namespace

// The page is viewed, not copied, so its bytes must stay in place while Next is in use. A null
// page is scanned as an empty one.
LinkScanner::LinkScanner(const char* page, std::size_t length, std::string base)
    : page_(page != nullptr ? std::string_view(page, length) : std::string_view()),
      base_(std::move(base)) {
    Bound(&base_);
}

// Goes on from at_, so repeated calls give the links one after another. When it returns false the
// page is used up, *link is unchanged, and further calls return false too.
bool LinkScanner::Next(ResultLink* link) {
    const std::size_t n = page_.size();
    while (at_ < n) {
        const std::size_t open = page_.find('<', at_);
        if (open == std::string_view::npos) {
            at_ = n;
            return false;
        }
        at_ = open;
        Tag tag = Tag::kNone;
        std::size_t name_end = open;
        for (const TagDef& def : kTags) {
            const std::string_view here = page_.substr(open);
            if (!ascii::StartsWithNoCase(here, def.name)) continue;
            if (def.ends_at_blank &&
                (here.size() == def.name.size() || !IsBlank(here[def.name.size()])))
                continue;
            tag = def.tag;
            name_end = open + def.name.size();
            break;
        }
        if (tag == Tag::kNone) {
            // Moves just one character on, so a known tag inside an unknown construct is still
            // found, a commented-out anchor included.
            at_ = open + 1;
            continue;
        }
        // The tag's text: up to its '>' outside quotes, at most 500 characters.
        std::size_t end = name_end;
        char quote = 0;
        // Quotes are tracked so that the '>' in title="a > b" does not end the tag. The length
        // limit stops a quote that is never closed from taking in the rest of the page.
        while (end < n && end - name_end < kLinkTextMax) {
            const char c = page_[end];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++end;
        }
        const std::string_view attrs = page_.substr(name_end, end - name_end);
        const std::size_t after = end < n && page_[end] == '>' ? end + 1 : end;
        switch (tag) {
            case Tag::kA:
                // The scan resumes behind the opening tag, not behind "</a>", so tags within the
                // anchor's text are looked at as well.
                at_ = after;
                if (Anchor(attrs, after, link)) return true;
                break;
            case Tag::kBase:
                at_ = after;
                Base(attrs);
                break;
            case Tag::kForm:
                at_ = after;
                Form(attrs);
                break;
            case Tag::kInput:
                at_ = after;
                if (in_form_) Input(attrs);
                break;
            case Tag::kSelect:
                at_ = after;
                if (in_form_) Select(attrs);
                break;
            case Tag::kOption:
                at_ = after;
                if (in_select_) Option(attrs);
                break;
            case Tag::kEndSelect:
                at_ = after;
                if (in_select_) EndSelect();
                break;
            case Tag::kEndForm: {
                bool stay = false;
                const bool got = EndForm(link, &stay);
                // While submit variants are left, at_ stays on the "</form" tag, and the next call
                // comes back to it for the next variant.
                if (!stay) at_ = after;
                if (got) return true;
                break;
            }
            case Tag::kMeta:
            case Tag::kNone:
                at_ = after;
                break;
        }
    }
    return false;
}

bool LinkScanner::Anchor(std::string_view attrs, std::size_t after_tag, ResultLink* link) {
    const std::vector<Attr> parsed = ParseAttrs(attrs);
    const Attr* href = FindAttr(parsed, "href");
    if (href == nullptr) return false;
    std::string value = href->value;
    // Cuts the address at its first line end. The min turns npos into the size, because erase
    // throws for a position beyond the end.
    value.erase(std::min(value.find_first_of("\r\n"), value.size()));
    std::string url = FollowedUrl(std::move(value), base_);
    if (url.empty()) return false;
    link->url = std::move(url);
    link->text.clear();
    link->method = kLinkGet;
    const std::size_t n = page_.size();
    for (std::size_t i = after_tag; i < n && i - after_tag < kAnchorScanMax; ++i) {
        if (page_[i] == '<' && ascii::StartsWithNoCase(page_.substr(i), "</a>")) break;
        // Line ends are dropped, not turned into blanks, so text broken between two words is
        // joined. Inner tags stay in: "<b>Hi</b> you" is kept as written.
        if (page_[i] == '\r' || page_[i] == '\n') continue;
        if (link->text.size() >= kLinkTextMax) break;
        link->text += page_[i];
    }
    return true;
}

// Affects the links behind this tag; those already returned keep the old base. The new address may
// itself be relative to the old base, and one that can't be followed changes nothing.
void LinkScanner::Base(std::string_view attrs) {
    const std::vector<Attr> parsed = ParseAttrs(attrs);
    if (const Attr* href = FindAttr(parsed, "href"); href != nullptr) {
        const std::string url = FollowedUrl(href->value, base_);
        if (!url.empty()) base_ = ResultPageBase(url);
    }
}

void LinkScanner::Form(std::string_view attrs) {
    const std::vector<Attr> parsed = ParseAttrs(attrs);
    // Everything from an earlier form goes before the action is looked at. If this form has no
    // usable action, its fields are then ignored instead of being added to the earlier one.
    in_form_ = false;
    in_select_ = false;
    variants_.clear();
    had_variants_ = false;
    const Attr* action = FindAttr(parsed, "action");
    if (action == nullptr) return;
    action_ = FollowedUrl(action->value, base_);
    if (action_.empty()) return;
    if (action_.find('?') == std::string::npos && action_.size() < kLinkTextMax) action_ += '?';
    const Attr* method = FindAttr(parsed, "method");
    form_method_ =
        method != nullptr && ascii::EqualNoCase(method->value, "post") ? kLinkPost : kLinkGet;
    in_form_ = true;
}

void LinkScanner::AppendField(const std::string& field) {
    const bool joined = action_.empty() || action_.back() == '?' || action_.back() == '&';
    // A field goes in whole or not at all, so no name or value is cut in half. With an action of
    // 495 characters that needs a '&' and a limit of 500, a field of 4 characters still fits and
    // one of 5 is left out.
    if (action_.size() + field.size() + (joined ? 0 : 1) > kLinkTextMax) return;
    if (!joined) action_ += '&';
    action_ += field;
}

void LinkScanner::Input(std::string_view attrs) {
    const std::vector<Attr> parsed = ParseAttrs(attrs);
    const Attr* type = FindAttr(parsed, "type");
    const Attr* name = FindAttr(parsed, "name");
    const Attr* value = FindAttr(parsed, "value");
    const std::string kind = type != nullptr ? ascii::Lowered(type->value) : "";
    const std::string raw = value != nullptr ? value->value : "";
    // Submit buttons are kept apart, since a browser sends just the one pressed. Each becomes a
    // link of its own in EndForm, with its value as the link's text; one without a name adds no
    // field.
    if (kind == "submit") {
        if (static_cast<int>(variants_.size()) >= kFormVariantsMax) return;
        const std::string field = name != nullptr && !name->value.empty()
                                      ? name->value + "=" + UrlEncoded(raw)
                                      : std::string();
        variants_.push_back({field, raw});
        // Remains set after EndForm has emptied the list, which tells a form whose variants are
        // used up from one that had none.
        had_variants_ = true;
        return;
    }
    // As in a browser, a button or box that is not checked sends nothing.
    if ((kind == "radio" || kind == "checkbox") && FindAttr(parsed, "checked") == nullptr) return;
    if (name == nullptr || name->value.empty()) return;  // not sent with the form
    AppendField(name->value + "=" + (value != nullptr && value->quoted ? UrlEncoded(raw) : raw));
}

void LinkScanner::Select(std::string_view attrs) {
    const std::vector<Attr> parsed = ParseAttrs(attrs);
    const Attr* name = FindAttr(parsed, "name");
    has_held_ = false;
    held_.clear();
    in_select_ = name != nullptr && !name->value.empty();
    // Adds the name with its '=' right away; EndSelect puts the chosen value directly behind it.
    if (in_select_) AppendField(name->value + "=");
}

void LinkScanner::Option(std::string_view attrs) {
    const std::vector<Attr> parsed = ParseAttrs(attrs);
    const Attr* value = FindAttr(parsed, "value");
    if (value == nullptr) return;
    // The first option with a value is held as the default, and a later one replaces it only when
    // marked selected. For a, b selected, c the value is b; with several marked, the last one
    // wins.
    if (has_held_ && FindAttr(parsed, "selected") == nullptr) return;
    held_ = value->quoted ? UrlEncoded(value->value) : value->value;
    has_held_ = true;
}

void LinkScanner::EndSelect() {
    // Joined without a separator, since action_ ends in "name=" from Select. A value that doesn't
    // fit is left out, and the name stays with an empty value.
    if (action_.size() + held_.size() <= kLinkTextMax) action_ += held_;
    in_select_ = false;
    has_held_ = false;
    held_.clear();
}

// Gives one link per call, the last submit button first. With buttons A and B, the first call
// gives B, the second A, and the third finds the list empty, closes the form and lets the scan
// move on. A form without submit buttons gives a single link with empty text.
bool LinkScanner::EndForm(ResultLink* link, bool* stay) {
    if (!in_form_) return false;
    if (!variants_.empty()) {
        const Variant variant = variants_.back();
        variants_.pop_back();
        link->url = action_;
        if (!variant.field.empty()) {
            // The url is not empty here, because Form sets in_form_ only for an action that is not
            // empty.
            if (link->url.back() != '?' && link->url.back() != '&') link->url += '&';
            link->url += variant.field;
        }
        Bound(&link->url);
        link->text = variant.text;
        Bound(&link->text);
        link->method = form_method_;
        *stay = true;
        return true;
    }
    // With the form closed, a stray second "</form>" gives no link.
    in_form_ = false;
    in_select_ = false;
    if (had_variants_) return false;
    link->url = action_;
    link->text.clear();
    link->method = form_method_;
    return true;
}

std::string ResolveResultUrl(std::string_view link, std::string_view base) {
    // A link that is only a fragment points into the page itself, so there is nothing to fetch.
    // Other links just lose their fragment.
    if (!link.empty() && link[0] == '#') return "";
    link = link.substr(0, link.find('#'));
    std::string out;
    const std::size_t scheme = base.find("://");
    // Where the base's path begins (its host's end), npos for none.
    const std::size_t path =
        scheme == std::string_view::npos ? std::string_view::npos : base.find('/', scheme + 3);
    if (link.substr(0, 2) == "//") {
        out = "http:";
        out += link;
    } else if (!link.empty() && link[0] == '/') {
        out.assign(base.substr(0, path));
        out += link;
    } else if (link.substr(0, 2) == "./") {
        out.assign(base);
        if (!out.empty() && out.back() != '/') out += '/';
        out += link.substr(2);
    } else if (link.substr(0, 2) == "..") {
        out.assign(base);
        while (link.substr(0, 2) == "..") {
            link.remove_prefix(link.size() >= 3 && link[2] == '/' ? 3 : 2);
            std::string up = out;
            if (!up.empty() && up.back() == '/') up.pop_back();
            const std::size_t last = up.rfind('/');
            // Never into the host: only path parts go.
            if (last == std::string::npos || path == std::string_view::npos || last < path) break;
            up.erase(last + 1);
            out = std::move(up);
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += link;
    } else if (link.find("://") != std::string_view::npos) {
        out.assign(link);
    } else {
        out.assign(base);
        // Trailing slashes go before one is added, so the base and the link are joined by exactly
        // one.
        while (!out.empty() && out.back() == '/')
            out.pop_back();
        out += '/';
        while (!link.empty() && link[0] == '/')
            link.remove_prefix(1);
        out += link;
    }
    Bound(&out);
    return out;
}

std::string ResultPageBase(std::string_view url) {
    const std::string text(url.substr(0, kLinkTextMax));
    char buffer[kLinkTextMax + 1];
    const char* slash = search::GetBaseUrl(buffer, sizeof buffer, text.c_str());
    std::string base = buffer;
    const std::size_t scheme = base.find("://");
    if (scheme != std::string::npos &&
        (slash == nullptr || slash - buffer <= static_cast<std::ptrdiff_t>(scheme + 2))) {
        // Only the "//" of the scheme: the host is the whole base.
        base = text.substr(0, text.find('?'));
        if (base.size() < kLinkTextMax) base += '/';
    }
    return base;
}

std::string SaveCookies(std::string_view page) {
    std::string cookies;
    ForEachHeaderValue(page, "set-cookie:", [&](std::string_view value) {
        // Keeps the name and value and drops the attributes behind the first ';'. The lines "a=1;
        // path=/" and "b=2" together give "a=1; b=2".
        value = value.substr(0, value.find_first_of(";\r\n"));
        if (!cookies.empty()) cookies += "; ";
        cookies += value;
        // At the limit the text is cut and the walk over the header ends, so the last cookie may
        // be incomplete.
        if (cookies.size() < kCookieTextMax) return true;
        cookies.resize(kCookieTextMax);
        return false;
    });
    return cookies;
}

std::string GetLocationHeader(std::string_view page) {
    std::string location;
    ForEachHeaderValue(page, "location:", [&](std::string_view value) {
        // The value ends at the first blank, line end or quote. When there is none, npos loses
        // against kLinkTextMax, which also caps the length.
        const std::size_t end = std::min(value.find_first_of(" \t\r\n\"'"), kLinkTextMax);
        location.assign(value.substr(0, end));
        // Returning false ends the walk, so the first location line counts. The address is given
        // as the server sent it, relative or not.
        return false;
    });
    return location;
}

std::vector<std::string> FilterEntries(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        if (entry.empty()) continue;
        out.push_back(ascii::Lowered(std::string_view(entry).substr(0, kFilterEntryMax)));
    }
    return out;
}

bool FilterListMatches(const std::vector<std::string>& list, std::string_view text, double ratio) {
    if (text.empty()) return false;
    const std::string searched(text);
    for (const std::string& entry : list) {
        if (entry.empty()) continue;
        const std::size_t length = entry.size();
        // The ratio says how much longer than the entry the text may be. With an entry of 10
        // characters and a ratio of 2, a text of 30 is still searched and one of 31 is skipped; a
        // ratio of 0 turns the test off.
        if (ratio != 0 && searched.size() > length + static_cast<std::size_t>(
                                                         static_cast<double>(length) * ratio))
            continue;
        if (search::FindTextNoCase(searched.c_str(), entry.c_str()) != nullptr) return true;
    }
    return false;
}

bool DomainFiltered(const std::vector<std::string>& domains, const std::string& url) {
    if (domains.empty()) return false;
    char host[kHostMax];
    // A URL that can't be parsed or has no host counts as not filtered.
    if (UrlHost(url.c_str(), host, sizeof host) != kUrlParsed || host[0] == '\0') return false;
    const std::string_view h = host;
    for (const std::string& domain : domains) {
        const std::string_view d = std::string_view(domain).substr(0, kDomainMax);
        // Compares the ends as plain text, with no regard to dots: the entry "b.test" matches the
        // host "a.b.test" and also "ab.test".
        if (!d.empty() && ascii::EndsWithNoCase(h, d)) return true;
    }
    return false;
}

}  // namespace worker

/*
 * Turns the forms of an HTML page into URL templates of the kind "action?name=value&name=value",
 * with %QUERY_STRING% standing where a text field has no preset value. The page is read in one
 * forward pass: a tag is matched against a small table, its attributes are split out, and the
 * state of the current form, select and base URL decides what it adds. A template is handed out at
 * "</form", and the scan returns to that same tag while submit buttons remain to be served.
 * Relative actions are resolved against the page's directory, which a base tag replaces for the
 * forms after it. FindTextNoCase and SkipToMarkup take no part in that pass.
 */
#include "search/html/form_scanner.h"

#include <algorithm>
#include <cstring>

#include "foundation/net/cgi_input.h"
#include "foundation/net/http_client.h"
#include "host/base/ascii.h"
#include "host/files/debug_output.h"

namespace search {

// Horspool search: the window is compared from its last character backwards, then moved by the
// skip of the text character under its end. Only the text is lowered, so the pattern must already
// be lower case or its capitals never match. An empty pattern matches at the start.
const char* FindTextNoCase(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    const std::size_t m = std::strlen(pattern);
    if (m == 0) return text;
    const std::size_t n = std::strlen(text);
    if (n < m) return nullptr;
    std::size_t skip[256];
    for (std::size_t& s : skip)
        s = m;
    // The pattern's last character is left out, as its distance would be 0 and the window would
    // stop moving. For "form" the skips are f 3, o 2, r 1, and 4 for the rest, m included.
    for (std::size_t i = 0; i + 1 < m; ++i)
        skip[static_cast<unsigned char>(pattern[i])] = m - 1 - i;
    // end: the text position under the window's last character.
    for (std::size_t end = m - 1; end < n;) {
        std::size_t t = end;
        std::size_t p = m - 1;
        while (ascii::Lower(text[t]) == pattern[p]) {
            if (p == 0) return text + t;
            --t;
            --p;
        }
        // The skip depends on the character under the window's end, not on the one that failed to
        // match; t has moved by now, so end is used.
        end += skip[static_cast<unsigned char>(ascii::Lower(text[end]))];
    }
    return nullptr;
}

char* GetBaseUrl(char* buffer, std::size_t size, const char* url) {
    if (buffer == nullptr || size == 0 || url == nullptr) return nullptr;
    const std::size_t length = strnlen(url, size - 1);
    std::memcpy(buffer, url, length);
    buffer[length] = '\0';
    // The query goes first, since a '/' inside it would otherwise be taken for the end of the
    // directory.
    if (char* query = std::strchr(buffer, '?'); query != nullptr) *query = '\0';
    char* slash = std::strrchr(buffer, '/');
    if (slash == nullptr) return nullptr;
    slash[1] = '\0';
    return slash;
}

// The remaining count includes the '<' itself: "ab<c" with length 4 gives 2. On -1 neither output
// is written.
int SkipToMarkup(const char* text, const char** start, int length, int* remaining) {
    if (text == nullptr || start == nullptr || remaining == nullptr || length < 0) return -1;
    const void* lt = std::memchr(text, '<', static_cast<std::size_t>(length));
    if (lt == nullptr) return -1;
    *start = static_cast<const char*>(lt);
    *remaining = length - static_cast<int>(*start - text);
    return 0;
}

namespace {

constexpr int kVariantsMax = 3;
constexpr std::size_t kKeptAfterSteps = 10;  // "http://h/" stays whole

bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void Bound(std::string* text) {
    if (text->size() > kFormTextMax) text->resize(kFormTextMax);
}

// One attribute of a tag: its name lowered, its value, whether it was quoted.
struct Attribute {
    std::string name;
    std::string value;
    bool quoted = false;
};

// The attributes of a tag's text (what follows its name, up to its '>').
std::vector<Attribute> Attributes(std::string_view tag) {
    std::vector<Attribute> out;
    std::size_t i = 0;
    const std::size_t n = tag.size();
    while (i < n) {
        while (i < n && (IsHtmlSpace(tag[i]) || tag[i] == '/'))
            ++i;
        const std::size_t name = i;
        while (i < n && !IsHtmlSpace(tag[i]) && tag[i] != '=')
            ++i;
        // Nothing was read, so this is a stray '=' or the end of the text. Stepping over it keeps
        // the loop from standing still.
        if (i == name) {
            ++i;
            continue;
        }
        Attribute a;
        a.name = ascii::Lowered(tag.substr(name, i - name));
        while (i < n && IsHtmlSpace(tag[i]))
            ++i;
        if (i < n && tag[i] == '=') {
            ++i;
            while (i < n && IsHtmlSpace(tag[i]))
                ++i;
            if (i < n && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                // Without a closing quote the value runs to the end of the tag's text; i then
                // becomes n + 1, which ends the outer loop.
                const std::size_t end = std::min(tag.find(quote, i), n);
                a.value.assign(tag.substr(i, end - i));
                a.quoted = true;
                i = end + 1;
            } else {
                const std::size_t start = i;
                // Only white space ends an unquoted value, so the slashes of an unquoted URL stay
                // in it.
                while (i < n && !IsHtmlSpace(tag[i]))
                    ++i;
                a.value.assign(tag.substr(start, i - start));
            }
            Bound(&a.value);
        }
        out.push_back(std::move(a));
    }
    return out;
}

// The first of several attributes with the same name wins. Names were lowered when parsed, so name
// must be given in lower case.
const Attribute* Find(const std::vector<Attribute>& attrs, std::string_view name) {
    for (const Attribute& a : attrs)
        if (a.name == name) return &a;
    return nullptr;
}

// A field's value as the template carries it: a quoted one URL-encoded.
std::string FieldValue(const Attribute& a) {
    if (!a.quoted) return a.value;
    std::string text = a.value;
    // Three output bytes for each input byte, the size of a %XX escape, plus a terminator; Bound
    // has already held the value to kFormTextMax.
    std::string encoded(kFormTextMax * 3 + 1, '\0');
    const int n = UrlEncode(text.data(), encoded.data(), kFormTextMax);
    encoded.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return encoded;
}

enum class Tag { kNone, kSkip, kBase, kForm, kEndForm, kInput, kOption, kSelect, kEndSelect };

struct TagName {
    std::string_view text;
    Tag tag;
};
// The space in the opening names keeps "<a " from matching "<area". The closing names have none,
// because the text compared stops before the '>'.
constexpr TagName kTags[] = {
    {"<a ", Tag::kSkip},        {"<base ", Tag::kBase},     {"<form ", Tag::kForm},
    {"</form", Tag::kEndForm},  {"<input ", Tag::kInput},   {"<meta ", Tag::kSkip},
    {"<option ", Tag::kOption}, {"<select ", Tag::kSelect}, {"</select", Tag::kEndSelect},
};

// Keeps a view of the page, so the page's text must outlive the scan; the base is copied, since a
// base tag changes it.
class FormScan {
  public:
    FormScan(std::string_view page, std::string_view base) : page_(page), base_(base) {
        Bound(&base_);
    }

    // The next finished template; false at the end of the page.
    bool Next(std::string* out) {
        while (at_ < page_.size()) {
            const std::size_t open = page_.find('<', at_);
            if (open == std::string_view::npos) break;
            const std::size_t close = page_.find('>', open);
            // The first '>' ends the tag, even one inside a quoted value. An unclosed tag takes
            // the rest of the page.
            const std::size_t end = close == std::string_view::npos ? page_.size() : close;
            const std::string_view here = page_.substr(open, end - open);
            Tag tag = Tag::kNone;
            std::size_t name_length = 0;
            for (const TagName& t : kTags)
                if (ascii::StartsWithNoCase(here, t.text)) {
                    tag = t.tag;
                    name_length = t.text.size();
                    break;
                }
            // Set before the tag is handled, because EndForm may move at_ back to the tag to have
            // it visited again.
            at_ = end + 1;
            const std::vector<Attribute> attrs = Attributes(here.substr(name_length));
            switch (tag) {
                case Tag::kBase:
                    if (const Attribute* href = Find(attrs, "href")) SetBase(href->value);
                    break;
                case Tag::kForm:
                    StartForm(attrs);
                    break;
                case Tag::kInput:
                    if (in_form_) Input(attrs);
                    break;
                case Tag::kSelect:
                    if (in_form_) Select(attrs);
                    break;
                case Tag::kOption:
                    if (in_select_) Option(attrs);
                    break;
                case Tag::kEndSelect:
                    if (in_select_) {
                        Append(held_);
                        in_select_ = false;
                    }
                    break;
                case Tag::kEndForm:
                    // When EndForm returns false, out may already have been overwritten, so its
                    // text counts only when Next returns true.
                    if (in_form_ && EndForm(out, open)) return true;
                    break;
                case Tag::kNone:
                case Tag::kSkip:
                    break;
            }
        }
        at_ = page_.size();
        return false;
    }

  private:
    void SetBase(const std::string& href) {
        base_ = ResolveRelativeUrl(href, base_);
        const std::size_t slash = base_.rfind('/');
        const std::size_t scheme = base_.find("://");
        if (slash != std::string::npos && (scheme == std::string::npos || slash > scheme + 2))
            base_.erase(slash + 1);
    }

    // Starting a form drops whatever an unclosed one had gathered. A form without an action leaves
    // in_form_ false, so its fields and its end tag are passed over.
    void StartForm(const std::vector<Attribute>& attrs) {
        const Attribute* action = Find(attrs, "action");
        variants_.clear();
        had_variants_ = false;
        in_select_ = false;
        in_form_ = action != nullptr && !action->value.empty();
        if (!in_form_) return;
        template_ = ascii::StartsWithNoCase(action->value, "http://")
                        ? action->value
                        : ResolveRelativeUrl(action->value, base_);
        // Leaves room for the '?'. Since longer URLs were cut to exactly kFormTextMax, this also
        // drops an action that was cut short.
        if (template_.size() + 1 > kFormTextMax) {
            in_form_ = false;
            return;
        }
        template_ += '?';
    }

    void Input(const std::vector<Attribute>& attrs) {
        const Attribute* type = Find(attrs, "type");
        const Attribute* name = Find(attrs, "name");
        const Attribute* value = Find(attrs, "value");
        const std::string kind = type != nullptr ? ascii::Lowered(type->value) : "";
        if (kind == "image" || name == nullptr || name->value.empty()) return;
        // A radio button or checkbox counts only when it is checked, as a browser would send it.
        if ((kind == "radio" || kind == "checkbox") && Find(attrs, "checked") == nullptr) return;
        std::string field = name->value + "=";
        if (kind == "submit") {
            // Submit buttons past the third are ignored. Those kept stay out of the template,
            // because each one makes a template of its own.
            if (static_cast<int>(variants_.size()) >= kVariantsMax) return;
            if (value != nullptr) field += FieldValue(*value);
            variants_.push_back(field);
            had_variants_ = true;
            return;
        }
        // An input without a type counts as a text field, though not inside a select. Only text
        // fields get the placeholder; other kinds without a value give a bare "name=".
        const bool text_input = kind == "text" || (kind.empty() && !in_select_);
        if (value != nullptr && !value->value.empty())
            field += FieldValue(*value);
        else if (text_input)
            field += "%QUERY_STRING%";
        Append(field);
    }

    // A select without a name leaves in_select_ false, so its options are ignored. If no option is
    // taken, "name=" alone is appended at "</select"; a select still open at "</form" adds
    // nothing.
    void Select(const std::vector<Attribute>& attrs) {
        const Attribute* name = Find(attrs, "name");
        held_ = name != nullptr ? name->value + "=" : std::string();
        has_held_ = false;
        in_select_ = name != nullptr && !name->value.empty();
    }

    void Option(const std::vector<Attribute>& attrs) {
        const Attribute* value = Find(attrs, "value");
        // The first option with a value is held as the default, and later ones replace it only
        // when marked selected. Of a, b selected and c, b is kept; of several selected, the last.
        if (value == nullptr || (has_held_ && Find(attrs, "selected") == nullptr)) return;
        // The value ends at a line end before it is encoded, where a quoted
        // one's line end would still be seen.
        Attribute cut = *value;
        cut.value.resize(std::min(cut.value.size(), cut.value.find_first_of("\r\n")));
        // Keeps the "name=" part and replaces the value behind it: "lang=en" becomes "lang=fr".
        held_ = held_.substr(0, held_.find('=') + 1) + FieldValue(cut);
        has_held_ = true;
    }

    // Appends "&field" ('&' left out right behind the '?') when it fits whole.
    void Append(const std::string& field) {
        const bool first = !template_.empty() && template_.back() == '?';
        // A field that does not fit is left out whole, so a template never ends in half a value; a
        // shorter field may still fit later.
        if (template_.size() + field.size() + (first ? 0 : 1) > kFormTextMax) return;
        if (!first) template_ += '&';
        template_ += field;
    }

    // The template of this visit of "</form": one per variant, the last
    // first, while the scan stays at the tag; a form without any gives one.
    bool EndForm(std::string* out, std::size_t tag_at) {
        *out = template_;
        if (!variants_.empty()) {
            const std::string& v = variants_.back();
            if (out->size() + 1 + v.size() <= kFormTextMax) *out += "&" + v;
            variants_.pop_back();
            // Going back to the tag makes the next call to Next serve the next button. With a=1
            // and b=2 the templates end in b=2, then a=1, and a third visit finds no variants and
            // closes the form.
            at_ = tag_at;
            return true;
        }
        in_form_ = false;
        in_select_ = false;
        // Tells a form that never had a submit button, which gives its plain template, from one
        // whose variants have all been handed out, which gives nothing more.
        return !had_variants_;
    }

    std::string_view page_;
    std::size_t at_ = 0;
    std::string base_;
    bool in_form_ = false;
    std::string template_;
    std::vector<std::string> variants_;
    bool had_variants_ = false;
    bool in_select_ = false;
    bool has_held_ = false;
    std::string held_;  // "name=" and the held option value
};

}  // namespace

// The branch is chosen by how the link starts, and the ':' test for an absolute URL comes only
// after the '/' and '.' cases, so "/a:b" stays a path. A bare fragment gives an empty result, and
// an empty link gives the base.
std::string ResolveRelativeUrl(std::string_view link, std::string_view base) {
    std::string out;
    if (!link.empty() && link[0] == '#') return out;
    link = link.substr(0, link.find('#'));
    const std::size_t scheme = base.find("://");
    if (link.substr(0, 2) == "//") {
        // Takes the scheme with its colon but without the slashes, which the link brings along; a
        // base without a scheme falls back to "http:".
        out.assign(base.substr(0, scheme == std::string_view::npos ? 0 : scheme + 1));
        if (out.empty()) out = "http:";
        out += link;
    } else if (!link.empty() && link[0] == '/') {
        const std::size_t path =
            scheme == std::string_view::npos ? std::string_view::npos : base.find('/', scheme + 3);
        out.assign(base.substr(0, path));
        out += link;
    } else if (!link.empty() && link[0] == '.') {
        out.assign(base);
        for (;;) {
            if (link.substr(0, 2) == "./") {
                link.remove_prefix(2);
                continue;
            }
            if (link.substr(0, 2) != "..") break;
            link.remove_prefix(link.size() > 2 && link[2] == '/' ? 3 : 2);
            std::string up = out;
            if (!up.empty() && up.back() == '/') up.pop_back();
            const std::size_t last = up.rfind('/');
            if (last == std::string::npos || last + 1 <= kKeptAfterSteps) break;
            out = up.substr(0, last + 1);
        }
        if (!out.empty() && out.back() != '/' && !link.empty()) out += '/';
        out += link;
    } else if (link.find(':') != std::string_view::npos) {
        out.assign(link);
    } else {
        out.assign(base);
        // The base is treated as a directory, so a file name at its end would stay in the path;
        // GetBaseUrl and SetBase cut it off beforehand.
        if (!out.empty() && out.back() != '/' && !link.empty()) out += '/';
        out += link;
    }
    Bound(&out);
    return out;
}

std::vector<std::string> ScanFormTemplates(std::string_view page, std::string_view base) {
    std::vector<std::string> out;
    FormScan scan(page, base);
    for (std::string t; scan.Next(&t);)
        out.push_back(t);
    return out;
}

// The templates go only to the debug output. The result is 0 once the page was read, even if it
// has no forms, and -1 for an empty URL or a failed request.
int ScanPageForms(const char* url) {
    if (url == nullptr || *url == '\0') return -1;
    HttpRequest request;
    request.url = url;
    // The 1970 date: any page is newer, so a server answers with the page.
    request.if_modified_since = 0;
    request.accept = "text/*";
    request.accept_language = "en";
    request.user_agent = "Mozilla/4.0 (compatible; MSIE 4.01; Windows NT";
    HttpSettings settings;
    settings.recv_timeout = 90;
    settings.send_timeout = 90;
    settings.recv_buffer = 32768;
    settings.send_buffer = 2048;
    settings.retries = 1;
    HttpPage page;
    if (ReqWebPageEx(request, settings, &page.data, &page.length) != HTTP_PAGE_READ) return -1;
    char base[kFormTextMax + 1];
    // The result can be ignored: url is not null here, so base is terminated even when no '/' was
    // found.
    GetBaseUrl(base, sizeof base, url);
    const char* body = page.data;
    HttpSkipHeader(&body);
    // Must follow HttpSkipHeader, which moves body past the header. The last byte counted in
    // page.length is left out of the scanned text.
    const std::size_t length = static_cast<std::size_t>(page.length - 1 - (body - page.data));
    for (const std::string& t : ScanFormTemplates(std::string_view(body, length), base))
        OutputDebugString(t.c_str());
    return 0;
}

}  // namespace search

#include "search/spec/engine_query.h"

#include <cstring>

#include "foundation/net/url_parser.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/tree_store.h"
#include "foundation/support/number_text.h"
#include "search/scoring/query_lexicon.h"
#include "search/scoring/query_parser.h"
#include "search/spec/engine_defs.h"
#include "search/spec/spc_lines.h"
#include "search/spec/spec_sets.h"

namespace search {

namespace {

constexpr const char* kNotSym = "Not Sym";  // a negated part the engine cannot express
constexpr const char* kQueryMarker = "%QUERY_STRING%";

// The value of record n read as an integer (by number, so that an entry
// marked '*' still reads).
int EntryValue(KeySet* set, std::uint32_t n) {
    const int area = SpecValueArea(set);
    if (area <= 0) return 0;
    int len = 0;
    std::uint8_t* start = nullptr;
    if (!RecListAt(set->list, n, &len, &start, 0) || !start) return 0;
    char text[kSpecStringSize] = {};
    std::memcpy(text, start, static_cast<std::size_t>(std::min(area, kSpecStringSize - 1)));
    const char* p = text;
    return TextToInt(&p, 0);
}

// Whether Engine List entry n is selected: a value other than 0 on a key
// that is not marked deleted.
bool Selected(KeySet* list, std::uint32_t n) {
    const std::string key = KeySetKeyText(list, n);
    return !key.empty() && key[0] != '*' && EntryValue(list, n) != 0;
}

// The user query of list entry n (its data up to any NUL).
std::string QueryText(RecList* list, std::uint32_t n) {
    int len = 0;
    const std::uint8_t* data = RecListAt(list, n, &len, nullptr, 0);
    if (!data || len <= 0) return std::string();
    std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// Puts name under the top-level group (made when absent) at its sorted place.
int AddToGroup(RecList* tree, KeySet* group_names, const char* group, const char* name) {
    if (SpecAddKey(group_names, group, nullptr) == 0) return -1;
    if (TreeAdd(tree, nullptr, group, kTreeNode, -1) != 0) {
        // Refused when the group is there already: only then look for it.
        RecList* holder = nullptr;
        std::uint32_t at = 0, number = 0;
        if (TreeResolvePath(tree, group, group_names, &holder, &at, &number) != 0 || at == 0)
            return -1;
    }
    (void)TreeAdd(tree, group, name, kTreeLeaf, -1);  // refused when already there
    return 0;
}

bool EncodeAll(const std::string& raw, std::string* out) {
    out->clear();
    for (char c : raw) {
        if (!UrlEncodeChar(c, out)) out->push_back(c);
        if (out->size() > static_cast<std::size_t>(kFormatTextMax)) return false;
    }
    return true;
}

// The engine's symbols as the rewriting reads them.
struct Symbols {
    std::string and_, or_, par, not_, quote, wild;
};

Symbols SymbolsOf(const EngineRecord& rec) {
    Symbols s;
    s.and_ = rec.symbols[kSymAnd];
    s.or_ = rec.symbols[kSymOr];
    s.par = rec.symbols[kSymPar];
    s.not_ = rec.symbols[kSymNot];
    s.quote = rec.symbols[kSymQuote];
    s.wild = rec.symbols[kSymWild];
    return s;
}

// Rewrites a parsed query in the engine's syntax, unencoded: parts joined by
// '+' for an engine with an and-symbol, by blanks for one without. false
// when the stack or a text outgrows its bounds, or the postfix is unsound.
bool RewritePostfix(const ParsedQuery& q, const Symbols& sym, std::string* result) {
    std::vector<std::string> stack;
    const bool has_and = !sym.and_.empty();
    auto push = [&](std::string text) {
        if (stack.size() >= static_cast<std::size_t>(kFormatStackTexts) ||
            text.size() > static_cast<std::size_t>(kFormatTextMax))
            return false;
        stack.push_back(std::move(text));
        return true;
    };
    auto term = [&](std::string text) {
        if (text.find(' ') != std::string::npos) {
            for (char& c : text)
                if (c == ' ') c = '+';
            return push(sym.quote + text + sym.quote);
        }
        if (!text.empty() && text.back() == '*') {
            text.pop_back();
            text += sym.wild;
        }
        return push(text);
    };
    auto binary = [&](const std::string& op) {
        if (stack.size() < 2) return false;
        std::string b = std::move(stack.back());
        stack.pop_back();
        std::string a = std::move(stack.back());
        stack.pop_back();
        if (a == kNotSym) return push(b);
        if (b == kNotSym) return push(a);
        if (!has_and || op.empty()) return push(a + " " + b);
        const std::string open = sym.par.size() >= 1 ? sym.par.substr(0, 1) : "";
        const std::string close = sym.par.size() >= 2 ? sym.par.substr(1, 1) : "";
        return push(open + a + "+" + op + "+" + b + close);
    };
    for (std::int32_t i = 0; i < q.postfix_length && i < kPostfixWords; ++i) {
        const std::int32_t w = q.postfix[static_cast<std::size_t>(i)];
        bool ok = true;
        if (w == kWordMarker) {
            if (++i >= q.postfix_length) return false;
            ok = term(std::string(q.words.Get(q.postfix[static_cast<std::size_t>(i)])));
        } else if (w > 0) {
            ok = term(std::string(q.terms.Get(w)));
        } else if (w == kOpAnd || (IsProximityOp(w) && !QueryOpOf(w)->negated)) {
            ok = binary(sym.and_);
        } else if (w == kOpOr) {
            ok = binary(sym.or_);
        } else if (w == kOpNot) {
            if (stack.empty()) return false;
            std::string x = std::move(stack.back());
            stack.pop_back();
            if (x == kNotSym || sym.not_.empty()) {
                ok = push(kNotSym);
            } else if (has_and) {
                ok = push(sym.not_ + "+" + x);
            } else {
                std::string out;
                std::size_t start = 0;
                while (start <= x.size()) {
                    std::size_t end = x.find(' ', start);
                    if (end == std::string::npos) end = x.size();
                    if (end > start) {
                        if (!out.empty()) out += ' ';
                        out += sym.not_ + x.substr(start, end - start);
                    }
                    start = end + 1;
                }
                ok = push(out);
            }
        } else if (IsProximityOp(w)) {
            // The engine cannot say "not near": the right operand is left out.
            if (stack.size() < 2) return false;
            stack.pop_back();
        } else {
            return false;
        }
        if (!ok) return false;
    }
    if (stack.size() != 1 || stack.back() == kNotSym || stack.back().empty()) return false;
    *result = stack.back();
    return true;
}

}  // namespace

int UrlEncodeChar(char c, std::string* out) {
    const auto u = static_cast<unsigned char>(c);
    const bool encode =
        ((u >= 33 && u <= 47) || (u >= 58 && u <= 63) || (u >= 123 && u <= 126)) && c != '+';
    if (!encode) return 0;
    static const char kHex[] = "0123456789abcdef";
    if (out) {
        out->push_back('%');
        out->push_back(kHex[u >> 4]);
        out->push_back(kHex[u & 15]);
    }
    return 1;
}

int UrlEncodeQuery(const std::string& query, std::string* out, char wildcard) {
    if (!out) return -1;
    out->clear();
    std::string text = query;
    if (wildcard)
        for (char& c : text)
            if (c == '*') c = wildcard;
    bool phrase = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            // The blanks inside the quotes, already '+', go: the one after an
            // opening quote and the one before a closing quote.
            if (phrase && !out->empty() && (out->back() == '+' || out->back() == ' '))
                out->pop_back();
            UrlEncodeChar(c, out);
            if (!phrase && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == ' ')) ++i;
            phrase = !phrase;
        } else if (!UrlEncodeChar(c, out)) {
            out->push_back(c);
        }
        if (out->size() > static_cast<std::size_t>(kFormatTextMax)) {
            out->clear();
            return -1;
        }
    }
    return 0;
}

int BuildEngineUrl(UserSpec* spec, const char* engine_query, std::uint32_t record,
                   int engine_number, int query_number) {
    if (!spec || !engine_query || engine_number < 1 || engine_number > kMaxEngineNumber ||
        query_number < 1 || query_number > kMaxQueryNumber || !spec->query_strings ||
        !spec->engine_records)
        return -1;
    EngineRecord rec;
    if (!EngineRecordRead(spec->engine_records, record, &rec)) return -1;
    std::string url = rec.action;
    const std::size_t marker = url.find(kQueryMarker);
    if (marker != std::string::npos) {
        url.replace(marker, std::strlen(kQueryMarker), engine_query);
    } else {
        const char last = url.empty() ? '\0' : url.back();
        if (last != '=' && last != '?' && last != '&' && url.find('?') == std::string::npos)
            url += '?';
        url += engine_query;
    }
    if (url.size() > static_cast<std::size_t>(kEngineQueryMax)) return -1;
    const std::string code = IntToText(engine_number * 100 + query_number);
    return SpecAddKey(spec->query_strings, url.c_str(), code.c_str()) != 0 ? 0 : -1;
}

int FormatEngineQuery(UserSpec* spec, const char* query, std::uint32_t record, int engine_number,
                      int query_number) {
    if (!spec || !query || !spec->engine_records || !spec->query_strings ||
        !spec->application_values)
        return -1;
    EngineRecord rec;
    if (!EngineRecordRead(spec->engine_records, record, &rec)) return -1;
    const int format = GetSpecValue(spec->application_values, "QueryFormat");
    const bool has_and = rec.symbols[kSymAnd][0] != '\0';
    // An engine may name a sister definition (SubName) that suits the query
    // form better: the plain form for an engine with an and-symbol, the
    // Boolean form for one without.
    if (((format == 1 && has_and) || (format == 0 && !has_and)) && rec.sub_name[0] &&
        spec->engine_list) {
        std::uint32_t entry = 0;
        if (KeySetFind(spec->engine_list, rec.sub_name, static_cast<int>(std::strlen(rec.sub_name)),
                       0, &entry) &&
            static_cast<int>(entry) != engine_number) {
            const std::uint32_t other = EngineNumberOfName(spec, rec.sub_name);
            if (other != 0 && EngineRecordRead(spec->engine_records, other, &rec)) record = other;
        }
    }
    const Symbols sym = SymbolsOf(rec);
    std::string encoded;
    if (format == 1) {
        std::string words = query;
        QueryLexicon lex(spec->exclude_list);
        DropLexiconWords(&lex, &words, "+");
        if (words.empty()) return -1;
        if (UrlEncodeQuery(words, &encoded, sym.wild.empty() ? '\0' : sym.wild[0]) != 0) return -1;
        return BuildEngineUrl(spec, encoded.c_str(), record, engine_number, query_number);
    }
    std::unique_ptr<ParsedQuery> parsed = QueryCreate();
    if (!parsed || ParseQuery(parsed.get(), query) != kQueryOk) return -1;
    std::string raw;
    if (!RewritePostfix(*parsed, sym, &raw)) return -1;
    if (!sym.and_.empty()) {
        for (char& c : raw)
            if (c == ' ') c = '+';
        if (!EncodeAll(raw, &encoded)) return -1;
        return BuildEngineUrl(spec, encoded.c_str(), record, engine_number, query_number);
    }
    // Without an and-symbol every positive word gets a query of its own,
    // carrying the negated words that follow it.
    const char not_first = sym.not_.empty() ? '\0' : sym.not_[0];
    std::vector<std::string> queries;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find(' ', start);
        if (end == std::string::npos) end = raw.size();
        const std::string word = raw.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const bool negated = not_first != '\0' && word[0] == not_first;
        if (!negated)
            queries.push_back(word);
        else if (!queries.empty())
            queries.back() += "+" + word;
    }
    if (queries.empty()) return -1;
    int result = 0;
    for (const std::string& one : queries) {
        if (!EncodeAll(one, &encoded) ||
            BuildEngineUrl(spec, encoded.c_str(), record, engine_number, query_number) != 0)
            result = -1;
    }
    return result;
}

int BuildEngineQueryStrings(UserSpec* spec) {
    if (!spec || !spec->engine_list || !spec->engine_records || !spec->engine_names ||
        !spec->user_query_strings)
        return -1;
    const std::uint32_t entries = KeySetCount(spec->engine_list);
    if (entries == 0) return -1;
    std::vector<std::pair<int, std::uint32_t>> selected;  // entry number, record
    for (std::uint32_t e = 1; e <= entries; ++e) {
        if (!Selected(spec->engine_list, e)) continue;
        const std::uint32_t record = LookupEngineNumber(spec->engine_list, spec->engine_names, e);
        if (record != 0) selected.emplace_back(static_cast<int>(e), record);
    }
    RecList* queries = spec->user_query_strings;
    const std::uint32_t count = std::min<std::uint32_t>(RecListCount(queries), kMaxQueryNumber);
    for (std::uint32_t i = 1; i <= count; ++i) {
        const std::string text = QueryText(queries, i);
        if (text.empty()) continue;
        for (const auto& [e, record] : selected)
            FormatEngineQuery(spec, text.c_str(), record, e, static_cast<int>(i));
    }
    return 0;
}

std::uint32_t LookupEngineNumber(KeySet* engine_list, KeySet* engine_names, std::uint32_t n) {
    if (!engine_list || !engine_names) return 0;
    const std::string name = KeySetKeyText(engine_list, n);
    if (name.empty()) return 0;
    std::uint32_t number = 0;
    if (!KeySetFind(engine_names, name.data(), static_cast<int>(name.size()), 0, &number)) return 0;
    return number;
}

int GetSelectedEngineNumbers(UserSpec* spec, std::vector<int>* numbers, int* count) {
    if (!numbers || !count) return -1;
    numbers->clear();
    *count = 0;
    if (!spec || !spec->engine_list || KeySetCount(spec->engine_list) == 0) return -1;
    const std::uint32_t entries = KeySetCount(spec->engine_list);
    numbers->assign(entries + 1, 0);
    int rank = 0;
    for (std::uint32_t n = 1; n <= entries; ++n)
        if (Selected(spec->engine_list, n)) (*numbers)[n] = ++rank;
    *count = static_cast<int>(entries);
    return 0;
}

int AddEngineToSpec(UserSpec* spec, const char* action, int method_type, int with_symbols,
                    const char* category, const char* name, const char* web_page, int,
                    int with_record) {
    if (!spec || !name || !*name || !action || !spec->engine_list || !spec->engine_names ||
        !spec->engine_group_names || !spec->engine_group_tree || !spec->engine_records)
        return -1;
    char host[260];
    if (UrlHost(action, host, sizeof host) != kUrlParsed || !host[0]) return -1;
    // The Engine List and its groups are saved as "name|value" lines and
    // member lines ended by "END": a name that cannot stand there would make
    // every later save fail.
    if (!SpecMemberFits(name)) return -1;
    const int len = static_cast<int>(std::strlen(name));
    std::uint32_t entry = 0;
    if (KeySetFind(spec->engine_list, name, len, 0, &entry)) {
        // An entry marked deleted while the engine had no definition comes
        // back now that it has one.
        if (name[0] == '*' ||
            KeySetKeyText(spec->engine_list, entry) != "*" + std::string(name + 1))
            return 0;
        int klen = 0;
        std::uint8_t* data = RecListAt(spec->engine_list->list, entry, &klen, nullptr, 1);
        if (!data || klen != len) return -1;
        data[0] = static_cast<std::uint8_t>(name[0]);
    }
    // The engine's name (not its host) numbers its record, so that names
    // and records stay in step.
    const std::uint32_t number = SpecAddKey(spec->engine_names, name, nullptr);
    if (number == 0) return -1;
    if (SpecAddKey(spec->engine_list, name, "1") == 0) return -1;
    // A '/' would walk down the group tree, and the group sections hold no
    // such name: that category makes no group.
    if (category && *category && !std::strchr(category, '/') &&
        AddToGroup(spec->engine_group_tree, spec->engine_group_names, category, name) != 0)
        return -1;
    if (AddToGroup(spec->engine_group_tree, spec->engine_group_names, "All", name) != 0) return -1;
    if (!with_record) return 0;
    EngineRecord rec;
    rec.status = 1;
    std::strncpy(rec.engine_name, name, kEngineNameSize - 1);
    std::strncpy(rec.action, action, kEngineActionSize - 1);
    if (web_page) std::strncpy(rec.web_page, web_page, kEngineNameSize - 1);
    rec.method_type = method_type;
    if (category && *category) {
        rec.lists[kListCategory] = EngineListCreate(spec->root, {category});
        if (rec.lists[kListCategory] == 0) return -1;
    }
    if (with_symbols) {
        static const char* const kDefaults[kEngineSymbols] = {"AND", "OR", "()", "NOT",
                                                              "",    "\"", "*"};
        for (int i = 0; i < kEngineSymbols; ++i)
            std::strncpy(rec.symbols[i], kDefaults[i], kEngineSymbolSize - 1);
    }
    return EngineRecordWrite(spec->engine_records, number, rec) ? 0 : -1;
}

int DropUndefinedEngines(UserSpec* spec) {
    if (!spec || !spec->engine_list || !spec->engine_group_tree || !spec->engine_names) return -1;
    KeySet* list = spec->engine_list;
    if (KeySetCount(list) == 0) return -1;
    for (std::uint32_t n = 1; n <= KeySetCount(list); ++n) {
        const std::string name = KeySetKeyText(list, n);
        if (name.empty() || name[0] == '*') continue;
        if (KeySetFind(spec->engine_names, name.data(), static_cast<int>(name.size()), 0, nullptr))
            continue;
        // Gives -1 when no group holds the name, which is no failure.
        (void)TreeRemoveEverywhere(spec->engine_group_tree, name.c_str(), kTreeLeaf);
        // Mark the entry in place: its number stays, so engine numbers of
        // the entries behind it do not move.
        int len = 0;
        std::uint8_t* data = RecListAt(list->list, n, &len, nullptr, 1);
        if (!data || len < 1) return -1;
        data[0] = '*';
    }
    return 0;
}

}  // namespace search

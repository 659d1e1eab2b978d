// Engine query formatting: every user query becomes one query URL per
// selected engine, rewritten in the engine's own Boolean syntax, URL-encoded
// and put into the engine's Action template. The URLs become the "[Query
// Strings]" section: key = URL, value = the decimal engine query code
// engine number x 100 + query number (engine number: the engine's entry in
// the Engine List; query number: the entry in the User Query Strings, 1..99).
// Also keeps the Engine List, engine names and engine groups consistent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KeySet;

namespace search {

struct UserSpec;

// Longest engine query URL the worker sends (a QueryRequest holds 512 bytes).
inline constexpr int kEngineQueryMax = 511;
// Query numbers above this would run into the engine number in the code.
inline constexpr int kMaxQueryNumber = 99;
// Engine numbers above this give a code longer than the seven digits the
// Query Strings' 8-byte value area holds.
inline constexpr int kMaxEngineNumber = 99999;
// Partial texts of the rewriting stack, and their length.
inline constexpr int kFormatStackTexts = 50;
inline constexpr int kFormatTextMax = 1024;
// Selected-engine error (no engine selected).
inline constexpr int kNoSelectedEngines = 1601;

// Appends c as '%' and two lower-case hex digits when it is in 33..47,
// 58..63 or 123..126 and not '+': 1; any other character: 0, out unchanged.
int UrlEncodeChar(char c, std::string* out);

// Replaces every '*' of query by wildcard (none when wildcard is 0), then
// copies it to out with UrlEncodeChar. A double or single quote toggles a
// phrase: an opening quote drops the character after it, a closing quote the
// character written just before it. out holds at most kFormatTextMax
// characters; 0, or -1 when the result would be longer (out then empty).
int UrlEncodeQuery(const std::string& query, std::string* out, char wildcard);

// The Action of engine record `record` with engine_query put in: at the first
// "%QUERY_STRING%"; else appended when the Action ends with '=', '?' or '&';
// else behind "?" when it has no '?'; else appended. Adds the URL to the
// Query Strings with the value engine_number x 100 + query_number. -1 for a
// null spec or query, engine_number outside 1..99999, query_number outside
// 1..99, a missing record or set, or a URL above 511 characters; else 0.
int BuildEngineUrl(UserSpec* spec, const char* engine_query, std::uint32_t record,
                   int engine_number, int query_number);

// For each non-empty user query i (1..99) and each selected engine e with a
// definition, FormatEngineQuery (results ignored). -1 when the Engine List
// is empty or the engine records are missing; else 0.
int BuildEngineQueryStrings(UserSpec* spec);

// Rewrites query for engine record `record` and adds the URL(s) through
// BuildEngineUrl. QueryFormat 1: the words less lexicon and Exclude List
// words joined with '+'; otherwise the parsed query in the engine's
// syntax. 0, or -1 (bad arguments, a query that does not parse, a rewrite
// that outgrows its stack or texts).
int FormatEngineQuery(UserSpec* spec, const char* query, std::uint32_t record, int engine_number,
                      int query_number);

// The engine record number of the engine named by Engine List entry n; 0 for
// bad arguments or a name without definition.
std::uint32_t LookupEngineNumber(KeySet* engine_list, KeySet* engine_names, std::uint32_t n);

// numbers gets count + 1 words: word 0 is 0, word n the rank (1, 2, ...) of
// Engine List entry n among the selected entries, or 0. count = entries.
// -1 for an empty list (numbers then empty); else 0.
int GetSelectedEngineNumbers(UserSpec* spec, std::vector<int>* numbers, int* count);

// Adds an engine by name: its name to the engine-name set and to the Engine
// List selected ("1"), under the category group (when given and free of
// '/') and "All". With
// with_record, its engine record (numbered like its name) holds Action,
// name, category, WebPage, status 1, MethodType; with with_symbols also the
// default symbols AND, OR, (), NOT, near empty, '"', '*'. An engine already
// in the Engine List gives 0 and changes nothing, unless its entry was
// marked deleted (DropUndefinedEngines): then the entry gets its name back
// and the engine is added as above. -1 for missing arguments or sets, an
// Action without a host, or a name a user specification file could not hold
// as an Engine List key and group member (SpecMemberFits: '|', "END", a line
// break, too long).
int AddEngineToSpec(UserSpec* spec, const char* action, int method_type, int with_symbols,
                    const char* category, const char* name, const char* web_page, int unused,
                    int with_record);

// Each Engine List entry without a definition leaves every group of the
// engine group tree and gets '*' as its key's first character (so it is not
// saved again). -1 when the list, tree or names are missing or the list is
// empty; else 0.
int DropUndefinedEngines(UserSpec* spec);

}  // namespace search

// Engine definitions: one EngineRecord per web search engine, held in the
// user specification's engine-record table and numbered like the engine's
// name in the engine-name set; read from and written to the engine file.
//
// EngineRecord, 1460 bytes in the record table (integers little-endian):
//
//   OFFSET  SIZE  FIELD
//   0       4     status: 1 once the header line is read; 0 when Action,
//                 EngineName, WebPage or Boolean was given empty
//   4       100   EngineName, NUL-terminated
//   104     100   SubName
//   204     100   WebPage
//   304     1024  Action: query URL template ("%QUERY_STRING%")
//   1328    70    seven symbols of 10 bytes: and, or, par, not, near, quote,
//                 wild
//   1398    2     0
//   1400    4     MethodType: 0 GET, positive POST
//   1404    15    UserName
//   1419    17    Password
//   1436    24    six list words: Category, AdditionalUrlList,
//                 AdditionalTextList, SiteUrlFilters, SiteTextFilters,
//                 Description; each the store directory entry of a record
//                 list (no prefix, one entry per record), 0 = no list
//
// Engine file (plain "engine2.une"; "engine2.dat" has every line scrambled):
//
//   [name]                  opens a record (name added to the name set)
//   Key=value               14 keys, case-blind (engine_defs.cpp lists them)
//   Category=               list keys: entry lines follow up to a line "END"
//   entry ...
//   END
//
// Lines are at most 1023 characters; a line end is "\n" or "\r\n".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct IfsStore;
struct KeySet;
struct RecTable;

namespace search {

struct UserSpec;

inline constexpr int kEngineRecordSize = 1460;
inline constexpr int kEngineNameSize = 100;
inline constexpr int kEngineActionSize = 1024;
inline constexpr int kEngineSymbolSize = 10;
inline constexpr int kEngineUserNameSize = 15;
inline constexpr int kEnginePasswordSize = 17;

enum EngineSymbol : int {
    kSymAnd = 0,
    kSymOr,
    kSymPar,
    kSymNot,
    kSymNear,
    kSymQuote,
    kSymWild,
    kEngineSymbols
};

enum EngineList : int {
    kListCategory = 0,
    kListAdditionalUrl,
    kListAdditionalText,
    kListSiteUrlFilters,
    kListSiteTextFilters,
    kListDescription,
    kEngineLists
};

// One record decoded; texts are NUL-terminated within their fields.
struct EngineRecord {
    std::int32_t status = 0;
    char engine_name[kEngineNameSize] = {};
    char sub_name[kEngineNameSize] = {};
    char web_page[kEngineNameSize] = {};
    char action[kEngineActionSize] = {};
    char symbols[kEngineSymbols][kEngineSymbolSize] = {};
    std::int32_t method_type = 0;
    char user_name[kEngineUserNameSize] = {};
    char password[kEnginePasswordSize] = {};
    std::uint32_t lists[kEngineLists] = {};  // directory entries, 0 = none
};

// Decodes record n of the table (1..count). false when n is out of range or
// the page cannot be had; every text comes out NUL-terminated.
bool EngineRecordRead(RecTable* records, std::uint32_t n, EngineRecord* out);
// Encodes rec as record n (n above the count extends the table). false when
// the page cannot be had.
bool EngineRecordWrite(RecTable* records, std::uint32_t n, const EngineRecord& rec);

// The entries of the record list at directory entry `entry` of store, in
// order; empty for entry 0 or a damaged list.
std::vector<std::string> EngineListEntries(IfsStore* store, std::uint32_t entry);
// A new record list in store holding entries; its directory entry, 0 on
// failure.
std::uint32_t EngineListCreate(IfsStore* store, const std::vector<std::string>& entries);

// Copies the text before the first '=' of line into key and the rest after it
// into value (all key and an empty value when there is no '=').
void SplitKeyValue(const char* line, std::string* key, std::string* value);

// The engine files of the working directory.
inline constexpr const char* kPlainEngineFile = "engine2.une";
inline constexpr const char* kStoredEngineFile = "engine2.dat";
// Written beside the definitions (WriteEngineDefinitions).
inline constexpr const char* kEngineListFile = "engine.lst";
inline constexpr const char* kEngineHtmlFile = "engine.htm";

// Opens the engine file for reading: "engine2.une" (plain) when it opens,
// else "engine2.dat" (scrambled). nullptr when neither opens. *name gets the
// file opened ("engine2.dat" when none), *plain its form.
std::FILE* OpenEngineFile(const char** name, int* plain);

// Reads a whole engine file from its start into records and names, list
// entries created in store; plain 1 = "engine2.une" form, 0 = scrambled.
// 0, or -1 on null arguments, a damaged file (a damaged line, a list without
// "END", a header without a name) or a failed set, table or list operation;
// the reason and its line are recorded (spc_file.h, LastSpecFileError).
int ReadEngineDefinitions(std::FILE* file, RecTable* records, KeySet* names, IfsStore* store,
                          int plain);

// Writes every record with a name, in number order, in plain form to file;
// also writes "engine.lst" and "engine.htm" in the working directory. 0, or
// -1 on null arguments, a missing record 1 or a failed write.
int WriteEngineDefinitions(std::FILE* file, RecTable* records, KeySet* names, IfsStore* store);

// Drops the list references of every record (the lists stay in the store
// until it closes). 0, or -1 when there is no record 1.
int FreeEngineRecordLists(RecTable* records);

// The scrambled form: position-dependent substitution over the printable
// characters 32..126 (95 rows x 80 columns, each column a permutation).
// Characters outside that range stay. Work in place over length characters.
void EngineLineEncode(char* line, std::size_t length);
void EngineLineDecode(char* line, std::size_t length);
// The substitute of printable character c at position i.
char EngineScrambleEntry(char c, std::size_t i);

// The record number of an engine name in the user specification's engine-name set, or 0.
std::uint32_t EngineNumberOfName(UserSpec* spec, const char* name);

}  // namespace search

// Engine files of the working directory and the engine-definition update:
//
//   file           holds
//   "engine2.une"  plain engine definitions (read first when present)
//   "engine2.dat"  scrambled engine definitions (what an update downloads)
//   "engine2.dbk"  backup of "engine2.dat" made by the first update
//   "engine.gdb"   engine groups: "[Engine List]" and "[Engine Groups]" as in
//                  the ".spc" file
//   "engine.gbk"   backup of "engine.gdb" made by the first update
//   "engine.lst"   one engine name a line (written with the definitions)
//   "engine.htm"   one "<a href=\"WebPage\">name</a><BR>" line per engine
//                  (" < > in WebPage and name written as entities)
//
// Backups are never overwritten, so they keep the definitions from before
// the first update.
#pragma once

#include <cstdlib>
#include <memory>

namespace search {

struct UserSpec;

// UpdateEngineDefinitions results.
enum EngineUpdateCode : int {
    kUpdateOk = 0,
    kUpdateNoArguments = 1001,    // URL or user specification missing
    kUpdateNoMarkup = 1002,       // response holds no '<', or new sets not created
    kUpdateNotFetched = 1006,     // definition page not fetched
    kUpdateCannotWrite = 1007,    // "engine2.dat" or "engine.gdb" not writable
    kUpdateNoEngineFile = 1008,   // neither engine file can be reopened
    kUpdateUnreadable = 1009,     // engine definitions unreadable
    kUpdateNotRegistered = 1010,  // an engine not registered in the Engine List
    kUpdateNoGroupPage = 1011,    // group page not fetched; previous files restored
    kUpdateGroupFile = 1012,      // group file unreadable
};

// Fetches url with GET (Accept "text/*", Accept-Language "en", User-Agent
// "Veso Trun/2.00", time-outs the NetworkTimeout setting, buffers 32768 and
// 2048, one retry). 0 with *page a heap text (free with std::free) and
// *size its length without the NUL; else the fetch result, *page null.
int FetchUpdatePage(const char* url, char** page, int* size);

// A fetched page owned: freed with std::free when it goes.
struct PageTextFree {
    void operator()(char* text) const { std::free(text); }
};
using PageText = std::unique_ptr<char, PageTextFree>;
// The same into an owner: *page receives the text, or null.
int FetchUpdatePage(const char* url, PageText* page, int* size);

// Recreates the user specification's Engine List, engine group names and group tree and
// reads "[Engine List]" and "[Engine Groups]" from path. 0, or 1012; why is
// in LastSpecFileError (spc_file.h) and logged under "ERROR".
int LoadEngineGroups(UserSpec* spec, const char* path);

// AddEngineToSpec for every engine record (its Action, first category and
// name); a record whose Action is empty or names no host, or whose name
// holds '|' or is "END", is left out. 0, or 1010 for a null spec or records
// or at the first failure.
int RegisterLoadedEngines(UserSpec* spec);

// Downloads new engine definitions (and, with with_groups, the group page:
// the URL up to its first ".html" followed by "gdb.html") into the working
// directory's engine files and reloads them into spec. 0 or an
// EngineUpdateCode. Both pages are written beside their files and read back
// there before any file is replaced, so a failed fetch, a page without
// markup, or definitions or groups that do not read leave every file (and
// spec) as it was; the two files are then replaced both or neither. For
// 1009 and 1012, why the file did not read (with its line) is in
// LastSpecFileError and logged under "ERROR".
int UpdateEngineDefinitions(const char* url, UserSpec* spec, int with_groups);

}  // namespace search

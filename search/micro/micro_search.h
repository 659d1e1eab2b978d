// The micro search: one result database at a time for the whole process,
// indexing and scoring each fetched page into it.
//
//   closed -> InitializeMicroSearch -> open (RunMicroSearch, NoteUrlFromEngine)
//          -> FinishMicroSearch -> closed
//
// Every entry point takes one process-wide lock, so a finish from one thread
// while another indexes a page neither corrupts the database nor crashes;
// after the database is closed every entry point does nothing (results 0,
// or -1 where a failure is reported).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/micro/page_indexer.h"
#include "search/micro/result_database.h"

struct RecList;

namespace search {

struct UserSpec;

// Codes of RerunMicroSearch.
enum RerunCode : int {
    kRerunNoName = 1025,
    kRerunNoSpec = 1026,
    kRerunNewDatabase = 1029,  // the new database lacks its array file, URL or term set
    kRerunUrlSize = 1030,
    kRerunEngineSize = 1031,
    kRerunOldDatabase = 1032,
    kRerunOldRelevance = 1060,
    kRerunNewRelevance = 1061,
    kRerunOldStatus = 1062,
    kRerunNewStatus = 1063,
    kRerunOldHits = 1064,
    kRerunOldAnnotations = 1065,
    kRerunSameName = 1066,
    kRerunOldDeleted = 1067,
    kRerunOldTitle = 1068,
};

// Sets the micro search up on <name>.vtd (which must exist) and a fresh
// <name>.ifs with the given inputs. 0 or a code (database 1000-1094, query
// model 1200-1210, parser and cube codes, settings codes, the raw "engine"
// open error 20/21, 1601); a failure leaves everything closed. *method
// (may be null) receives the scoring method. With RelevanceFeedback 1 the
// installed feedback collector (query_model.h) runs first, outside the lock,
// so it may call OpenQueryDatabase, IsUrlDeleted and the other entry points;
// the re-run does the same.
int InitializeMicroSearchWith(const char* name, const MicroSearchInput& input,
                              std::int32_t* method);

// The same, with the inputs taken from a user specification and the
// settings: the query strings (null: those of spec), its Exclude List,
// weighted terms and selected engines. reserved is unused (callers pass 0).
int InitializeMicroSearch(const char* name, RecList* query_strings, int reserved,
                          std::int32_t* method, UserSpec* spec);

// Fills *input from a user specification and the settings the current
// user specification (or the installed snapshot) gives. 0, or -1 for none.
int MicroSearchInputFromSpec(UserSpec* spec, RecList* query_strings, MicroSearchInput* input);

// Indexes and scores one page (length bytes; an HTTP header is removed).
// engine is the Engine List entry that gave the page (1 = a local file,
// scored 100; 0 = none). Returns the score (> 0) when the page was stored; 0
// for a URL stored already, a page scoring 0 or failing a minimum-occurrence
// test, or a closed micro search; -2 (Exclude List word), -6 (no document
// slot), -7 (no term slot), -8 (page budget and memory).
int RunMicroSearch(const char* url, const char* title, std::int32_t engine, const char* page,
                   std::int64_t length);

// The re-run form (no header, no duplicate test beyond refusing one, nothing
// scored). 0, -6, -7 or -8.
int RunMicroSearchPostings(const char* url, const char* title, std::int32_t engine,
                           const char* page, std::int64_t length);

// Notes that Engine List entry `engine` also gave url (a page stored
// already); applied to "hits" at finish. Nothing when closed, url is null or
// engine is below 1.
void NoteUrlFromEngine(const char* url, std::int32_t engine);

// Applies the notes, writes the totals and counters, and closes.
void FinishMicroSearch();

// Closes everything that is open; harmless when closed.
void CloseMicroSearchDatabase();

// True while a micro search is set up.
bool MicroSearchIsOpen();

// Runs fn on the open database under the lock (for readers such as tests
// and the re-run); false when closed. The handles fn sees are valid only
// while it runs, and fn must not call the entry points of this header (the
// lock is held).
bool WithMicroSearchDatabase(const std::function<void(ResultDatabase&)>& fn);

// The query handle set on an older database (read-only unless for_writing,
// which re-scoring and relevance feedback ask for). 0 or -1; what was
// opened stays open for CloseQueryDatabase.
int OpenQueryDatabase(const char* name, bool for_writing = false);
int CloseQueryDatabase();
// "urlsdeleted"[document] of the query database; -1 for a document outside
// 1 .. "url" size or no such array.
int IsUrlDeleted(std::int32_t document);
std::int32_t QueryDatabaseUrlSize();
std::int32_t QueryDatabaseQuerySize();
std::int32_t QueryDatabaseMethodSize();
std::int32_t QueryDatabaseEngineSize();
std::int32_t QueryDatabaseTermSize();
// Runs fn under the lock on the query handle set as it stands (its page
// store, URL set, term set, whose record n is term n, and array file; a
// handle that did not open is null); false, without running fn, when the
// set holds nothing. As for WithMicroSearchDatabase, the handles are valid
// only while fn runs, and fn must not call the entry points of this header.
bool WithQueryDatabase(const std::function<void(QueryDatabase&)>& fn);

// Builds <new_name>.vtd's database from the pages stored in <old_name>'s,
// under the user specification <new_name>.spc (current while the re-run
// reads it; the caller's is current again afterwards): 0, a RerunCode (1066 when
// both names lead to one database), a set-up code, or the result of the
// last page indexed.
int RerunMicroSearch(const char* old_name, const char* new_name);
// The same with the new user specification's inputs given.
int RerunMicroSearchWith(const char* old_name, const char* new_name, const MicroSearchInput& input);

}  // namespace search

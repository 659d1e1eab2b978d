// The language's texts: messages, prompts and file-name prefixes out of the
// loaded language description's image, the numbered records (error texts)
// read from its file on demand, and the special file names that point at
// language files or environment variables. The description is the one
// start-up loaded (LangLoaded, runtime/startup/lang_description.h), read
// through its reader, which checked every offset and count at load.
//
// Error texts by number, as the runtime's error reporter reads them:
//
//   ERRORS    RECORD
//   101-299   group 4, n - 101
//   301-499   extended group 1, n - 301
//   501-599   group 1, n - 501
//   601-699   extended group 4, n - 601
//   701-      group 2, n - 701 (group 3 holds the details by I/O status)
//
// LangText and LangResolveFileName work in the current session (REQUIRES: a
// Runtime is current).
//
// Counted words: word 0 the byte length, the bytes from word 1 (byte i in
// bits 8 (i mod 4) of word 1 + i / 4), the last word zero-filled; a text of
// n bytes takes (n - 1) / 4 + 2 words.
#pragma once

#include <cstdint>
#include <span>

// A record is read as one block of this many bytes: its length byte (an
// extended record's flag byte too) and as much of its text as fits.
inline constexpr int kLangRecordRead = 200;

inline constexpr int kMsgFilePrefix = 127;  // "vornate6."
inline constexpr int kMsgEnvPrefix = 128;   // "VORNATE6_"
inline constexpr const char* kDefaultFilePrefix = "vornate6.";
inline constexpr const char* kDefaultEnvPrefix = "VORNATE6_";

// Message n (from 1) of the loaded description as a counted text (a length
// byte, then the characters), in the current session's language: of a
// message with alternatives by language, the one of the current language
// code, else the first (the description's own language). Without a loaded
// description, or for a number it has no message for, an empty text. Never
// null; valid while the description is loaded.
const unsigned char* LangText(int n);

// Record n (from 0) of record group g (1-4) of the loaded description as
// counted words in `destination`, cut to what one read of kLangRecordRead
// bytes holds and to `capacity` words. Gives the words written; 0, and
// `destination` untouched, when the group or the record is absent, the file
// cannot be read or capacity is below 2. LangReadExtRecord reads the extended
// groups (absent when the file has no extended directory of 80 bytes or
// more).
int LangReadRecord(std::int32_t* destination, int capacity, int n, int group);
int LangReadExtRecord(std::int32_t* destination, int capacity, int n, int group);

// Packs `length` bytes of `text` into `buffer` as counted words, cut to fit
// `capacity` words; gives the words written (0 when capacity is below 2).
int LangPackText(std::int32_t* buffer, int capacity, const char* text, int length);

// The file to open for `name`. A name whose first character is '$' or '_'
// and whose second is '.' is special: its rest joined to the environment
// prefix (message 128, or "VORNATE6_" without a description) names an
// environment variable, whose value is the result when it is set; else the
// rest joined to the file prefix (message 127, or "vornate6.") is the
// result. The joined names take the language's name case: the variable's
// name upper case when it begins with an upper-case letter, else lower case;
// the file name lower case. Any other name is itself (file names keep their
// case on this platform's file systems). The result is in the session's
// buffer, valid until the next call; a result longer than the buffer, and a
// null name, give "".
const char* LangResolveFileName(const char* name);

// Keyword list n of the loaded description (lexer.h names them); empty when
// absent.
std::span<const std::uint8_t> LangKeywordList(int n);

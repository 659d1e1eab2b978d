// The DEFINE compiler's driver: the command loop hands it the first line of
// an interface DEFINE (command class 16, or class 5 for a set or variable of
// an array-database file) and, while the block stays open (suspend code 59),
// every further line. It keeps the block's state between lines (the
// session's DefBlockState) and hands each line to the compiler of its kind.
// Data types and the array-database blocks are compiled here; the kinds
// whose compiler is not built give error 533 and abandon the block;
// bitmaps, pictures, pulldown menus and interfaces have their own files.
//
//   KIND  DEFINE ...                     COMPILED INTO
//   1     BITMAP (one per line)          bitmaps and pictures
//   2     PICTURE name                   bitmaps and pictures
//   3     PULLDOWN name                  pulldown menus
//   4     PREFERENCES name               preferences (its header at once)
//   5     DATASOURCE name                datasources
//   6     SCREEN name                    screens
//   7     <base datasource> name         datasources (compiled as 5)
//   8     DATATYPE name                  data types
//   9     INTERFACE name                 interfaces
//   10    SET <array-database file>      the database's sets
//   11    VARIABLE <array-database file> the database's variables
//   12    PROGRAM "title"                the program's title (one line)
//
// A data type: DEFINE DATATYPE name, then one keyword a line, then END
// [name]. The k-th keyword has the value k. Its object (data-type
// directory):
//
//   OFFSET  WIDTH  FIELD
//   0       u16    object length
//   2       u8     value of the first keyword: 1
//   3       u8     0
//   4       u8     keyword count n (1-255)
//   5              n entries [u8 name length + 3][lower-case name][NUL][u8 value]
//   then    u16 x n  text index of each keyword as written, in order
//
// Bytes 4 onwards are a keyword list (compiler/lexer/lexer.h).
//
// Array-database blocks: DEFINE SET file, then lines name(n) or name(*)
// (open-ended, as n = 0), up to END; DEFINE VARIABLE file, then lines name
// or name(set set ...), up to END. The file symbol's unit (its word 10)
// names the database, which must be open.
//
// A program title: DEFINE PROGRAM "title" outside any procedure or block
// stores the title as a counted text (its byte length, then the text four
// bytes a word) at the emit index, where it stays, and code word 6 names it.
//
// Errors (error word); any error abandons the block, and the lines that
// follow are compiled as ordinary statements:
//
//   ERROR  MEANING
//   101    an array line names a set the database does not hold
//   145    a "(" is missing
//   146    a ")" is missing
//   149    an array-database line does not begin with a name
//   150    the set or variable is already in the database
//   167    DEFINE PROGRAM without its title
//   190    a data-type line does not begin with a name; END with no keyword
//   222    no level has the data type
//   223    the word is not one of the data type's keywords
//   231    a set's count is neither a whole number nor "*"
//   234    words are left at the end of the line
//   288    DEFINE PROGRAM inside a procedure or block; any DEFINE of these
//          kinds inside a datasource's procedure or method (the
//          datasource's block waits on)
//   533    the kind's compiler is not available
//   553    a keyword past the 255th, or one too long for its entry, or the
//          segment is full
//   563    the code buffer has no room for the title
//   717    the database is not open, or refused the set or variable
#pragma once

#include <cstdint>

inline constexpr int kErrDefNotDefined = 101;
inline constexpr int kErrDefOpenMissing = 145;
inline constexpr int kErrDefCloseMissing = 146;
inline constexpr int kErrDefKeywordLine = 190;
inline constexpr int kErrDefNoDataType = 222;
inline constexpr int kErrDefNotKeyword = 223;
inline constexpr int kErrDefBadCount = 231;
inline constexpr int kErrDefDatabase = 717;

// Definition kinds (the DEFINE statement's code).
namespace defkind {
inline constexpr int kPreferences = 4;
inline constexpr int kDataSource = 5;
inline constexpr int kDerivedDataSource = 7;
inline constexpr int kDataType = 8;
inline constexpr int kDatabaseSets = 10;
inline constexpr int kDatabaseArrays = 11;
inline constexpr int kProgramTitle = 12;
inline constexpr int kLast = 12;
}  // namespace defkind

// The code word that names the program's title (0 none).
inline constexpr std::uint32_t kCodeTitleWord = 6;

// Every function here works on the current Runtime (REQUIRES: one is).

// One line of a DEFINE: `kind` for the DEFINE line itself, 0 for the next
// line of the open block. Leaves suspend code 59 while the block stays open,
// 0 when it ends or fails. Fits CommandCalls.DefCompile.
void DefCompile(int kind);

// Whether a DEFINE block is open (its next line goes to DefCompile).
bool DefBlockOpen();

// One line of a data type's block (kind 8).
void DefDataType();
// One line of an array-database block: a set (kind 10), a variable (11).
void DefDatabaseSet();
void DefDatabaseArray();
// One line of a datasource block (kinds 5 and 7, compiler/defs/def_datasource.h)
// and of a screen's (kind 6, compiler/defs/def_screen.h).
void DefDataSource();
void DefScreen();
// The DEFINE PREFERENCES line, and each further line of its block (kind 4,
// compiler/defs/def_preferences.h).
void DefPreferences();
void DefPropertyLine();

// One line of a bitmap block (kind 1), a picture (2), a pulldown menu (3)
// and an interface (9), the DEFINE line first: compiled in def_image.h,
// def_menu.h and def_interface.h.
void DefBitmap();
void DefPicture();
void DefPulldown();
void DefInterface();

// The value of the word at the scan position among the keywords of the data
// type `name`, searched on the current level, then on each lower one down to
// 0; the scan moves behind the word. 0 with error 222 when no level has the
// data type, 223 when the word is not one of its keywords (the scan stays).
int SegFindNameKind(const char* name);

// HTML as the interface shows it and as plain text: the keyed text files
// (".Ifs") that hold help pages and notices, a tokenizer of tags, comments,
// entities and text runs, the 53 tag names and 8 entity names the renderer
// knows, and three ways to plain text.
//
//   TOKEN KIND  WHAT
//   1           a tag "<...>" or a comment "<!-- ... -->" (to the end of
//               input when unclosed)
//   2           an entity "&...;" (stops before a blank, a control byte or
//               DEL when the ';' is missing)
//   3           a text run, up to a line break, '<' or '&'
//   4           the end of the input
//
// White space before a text run is kept as one character in front of it
// (the token starts one byte early); in HTML layout that blank is dropped
// again. Tags, comments and entities start at their '<' or '&'.
//
// Not thread-safe: the layout state is the interface thread's.
#pragma once

#include <cstddef>
#include <memory>

inline constexpr int kHtmlTokenTag = 1;
inline constexpr int kHtmlTokenEntity = 2;
inline constexpr int kHtmlTokenText = 3;
inline constexpr int kHtmlTokenEnd = 4;

inline constexpr int kHtmlTagCount = 53;
inline constexpr int kHtmlTagComment = 12;
// A tag token longer than this counts as a comment.
inline constexpr int kHtmlTagLongest = 256;
// The character a numeric entity above 255 stands as.
inline constexpr int kHtmlEntityUnknownChar = '?';

// The tag names, sorted; a tag's code is its index.
extern const char* const kHtmlTagNames[kHtmlTagCount];

// The tokenizer's layout, shared with the renderer.
struct HtmlLayout {
    int mode = -1;               // 0 plain layout (breaks count), -1 HTML layout
    int line_height = 0;         // the current font's, in pixels
    int pending_space = 0;       // vertical space of the breaks last counted
    bool style_changed = false;  // set with pending_space, cleared by the renderer
};
HtmlLayout& HtmlLayoutState();

struct HtmlToken {
    const char* start = nullptr;
    int length = 0;
    int kind = 0;  // 0 before the first HtmlNextToken
};

// Reads the token at position; its start and length go to *token and
// *length. Returns its kind. A null position is the end of input.
int HtmlTokenize(const char* position, const char** token, int* length);

// Advances a token and its look-ahead. On the first call (current->kind 0)
// current->start is the input: both are read. Afterwards the look-ahead
// becomes current and the one after it is read; an end token stays.
void HtmlNextToken(HtmlToken* current, HtmlToken* next);

// 1 when text (length 0: up to its NUL) has word's length and equals word
// (lower case) with A-Z folded to lower case; else 0.
int HtmlEqualNoCase(const char* text, int length, const char* word);

// The character of an entity token: "&#65;" 65 (above 255: '?'), a known
// name in any case its code, an unknown name 0; -1 when the token does not
// begin with '&', end with ';' and stay below 11 bytes.
int HtmlEntityValue(const char* text, int length);

// The code of a tag token (0-52), 12 for a comment or a token longer than
// 256 bytes, -1 for an empty or unknown name.
int HtmlTagCode(const char* text, int length);

// Binary search of count strings sorted without regard to case: the index of
// key, or -1. *found (when given) is 1 or 0.
int StrTableFindNoCase(const char* const* table, int count, const char* key, int* found);

// Drops everything from '<' to '>' (a '>' outside a tag is text) and every
// byte outside 32-124; writes at
// most size - 1 bytes and a NUL. The bytes written, or -1 for a null
// argument or a size below 1.
int HtmlStripTags(const char* html, char* output, int size);

// Plain text through the tokenizer in HTML layout: tags and comments
// dropped, entities decoded, one blank between two text runs that touch
// without one. Writes at most size - 1 bytes and a NUL. The bytes written,
// or -1 for a null argument or a size below 1.
int HtmlToText(const char* html, char* output, int size);

// The named text of the keyed text file `file` with its extension replaced
// by ".Ifs", or by ".ifs" when there is no such file (a result database's
// page store; the caller's name is not changed): a NUL-terminated copy, its
// length plus one in *length. Null when the file, its key set (root slot 1)
// or the name is missing.
std::unique_ptr<char[]> HtmlReadIfsText(const char* name, const char* file, int* length);

// HtmlReadIfsText, then HtmlStripTags into output. 0; 1 for a missing or
// empty argument, a size below 1 or a missing text.
int HtmlGetPlainText(const char* file, const char* name, char* output, int size);

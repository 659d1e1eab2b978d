// The HTML form scanner's text helpers, shared with the worker's result-page
// scanner: a case-blind search and the base of a page's address.
#pragma once

#include <cstddef>

namespace search {

// The first place where pattern occurs in text, each text character compared
// lowered with the pattern character as it is (so a pattern must be written
// in lower case to match). Boyer-Moore-Horspool over a 256-entry skip table.
// Returns the match, text itself for an empty pattern, and null for none or
// a null argument.
const char* FindTextNoCase(const char* text, const char* pattern);

// Copies url into buffer (size bytes; a longer url is cut to size - 1
// characters), cuts the copy at its first '?' and then behind its last '/'
// (the '/' stays). Returns the address of that '/' in buffer, or null when
// there is none (the copy then stays as cut at '?') or an argument is null
// or size is 0.
char* GetBaseUrl(char* buffer, std::size_t size, const char* url);

}  // namespace search

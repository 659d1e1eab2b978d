// The HTML form scanner: a search page's forms as query templates (the
// engine's Action with "%QUERY_STRING%" in its text field), and its text
// helpers, shared with the worker's result-page scanner.
//
// Each form gives "action?name=value&name=value..." with its fields in page
// order: hidden and other inputs as written (a quoted value URL-encoded),
// radio buttons and checkboxes only when "checked", a select's chosen option
// (the first, or the one marked "selected"), and "%QUERY_STRING%" as the
// value of a text input that has none. Each submit button (at most 3, the
// last first) gives one template with "&name=value" added; a form without
// one gives its template once. Inputs without a name and image buttons add
// nothing. Every text is bounded to 500 characters: a field that would pass
// the bound is left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Start of the first '<' within text: *start points at it and *remaining is
// the length from there. 0, or -1 when there is none (or an argument is null).
int SkipToMarkup(const char* text, const char** start, int length, int* remaining);

// Longest base, action and template.
inline constexpr std::size_t kFormTextMax = 500;

// The absolute form of link against base, rules tried in order: a link
// beginning with '#' gives ""; a '#' part is cut off; "//host..." takes the
// base's scheme; a link beginning with '/' replaces everything from the first
// '/' behind the base's "://" (or is appended when there is none); leading
// "./" goes, and each "../" removes a trailing '/' of the base and then its
// last path part, as long as more than 10 characters remain; a link holding
// ':' replaces the base; any other link is appended with one '/' between.
// Cut to 500 characters.
std::string ResolveRelativeUrl(std::string_view link, std::string_view base);

// The query templates of every form of a page, in page order; base is the
// address relative actions resolve against ("<base href>" changes it).
std::vector<std::string> ScanFormTemplates(std::string_view page, std::string_view base);

// Fetches url (GET, If-Modified-Since the 1970 date, 90 s time-outs, one
// retry) and writes each template of
// its forms to the debug trace (OutputDebugString), one text each. 0, or -1
// for a null or empty url or a page that was not fetched.
int ScanPageForms(const char* url);

}  // namespace search

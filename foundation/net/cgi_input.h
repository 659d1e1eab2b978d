// Form input of a program run as a CGI program, and the URL form encoding
// ("+" for a blank, "%XX" for a byte) both ways.
#pragma once

#include <cstddef>

// Results of ReadCgiInput.
enum CgiResult : int {
    CGI_OK = 0,
    CGI_NO_METHOD = 1,         // no REQUEST_METHOD
    CGI_NO_QUERY = 2,          // GET without QUERY_STRING
    CGI_BAD_METHOD = 3,        // neither GET nor POST
    CGI_BAD_CONTENT_TYPE = 4,  // POST not application/x-www-form-urlencoded
    CGI_BAD_LENGTH = 5,        // POST without a non-zero CONTENT_LENGTH
    CGI_SHORT_READ = 6,        // standard input ended before CONTENT_LENGTH bytes
};

// Reads the form input from the environment (GET: QUERY_STRING) or standard
// input (POST: CONTENT_LENGTH bytes), at most size - 1 bytes, into buffer,
// NUL-terminated, and decodes it in place (UrlDecode). A result from the
// table; on failure the buffer holds an empty text.
[[nodiscard]] int ReadCgiInput(char* buffer, std::size_t size);

// The byte two hexadecimal digits (either case) name, or -1 when either is
// not a hexadecimal digit.
int HexPairToByte(char high, char low);

// Decodes in place: "+" becomes a blank, "%" and two hexadecimal digits the
// byte they name; any other "%" stays as it is. Null does nothing.
void UrlDecode(char* text);

// Encodes text: a blank as "+"; the characters 33-43, "/", 58-63, 91-96 and
// 123-126, control bytes, 127 and bytes above 127 as "%" and two upper-case
// hexadecimal digits; others as they are. Writes at most limit characters
// and a NUL into target (limit + 1 bytes), or in place when target is null
// (text then holds limit + 1 bytes). Stops before an escape that would not
// fit whole. Returns the length written, or -1 for a null text.
[[nodiscard]] int UrlEncode(char* text, char* target, std::size_t limit);

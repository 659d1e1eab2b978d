// The token steps the interface definitions' line compilers share (screens,
// datasources, preferences): words compared as written, integers with their
// sign, keywords of a data type, the end of a line. Every function works on
// the current Runtime's line and scan position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace defline {

// Sets `error` unless an error is set already; false.
bool Fail(int error);

// Scans the next token; false at the end of the line.
bool Next();
bool AtEnd();
bool IsName();
bool IsSpecial(int code);
// The current token as written, and lower case.
std::string Written();
std::string Lower(std::string text);
// Whether the current token is the name `word` (lower case).
bool IsWord(const char* word);

// The next token must be the special character `code`, else `error`.
bool Expect(int code, int error);
// Error 234 unless the line is used up.
bool LineUsed();
// The line's next token, when it is a name, is passed over (the "END name"
// the source writer puts); then LineUsed.
bool EndLine();

// An integer at the scan position, a '-' before it allowed, that lies in
// [low, high]; error 231 when there is none or it lies outside.
bool Integer(std::int64_t low, std::int64_t high, std::int64_t* value);

// The offset of the value bytes of the keyword list entry that the word at
// the scan position is, as a whole word (the scan moves behind it); 0 when
// none is (the scan stays).
std::size_t FindWord(std::span<const std::uint8_t> list);

// A DEFINE line's name: the next token must be a name (149) and the last on
// the line (`extra`); the name is left the current token for DefNewObject.
bool HeaderName(int extra);

// The value of the next word among the keywords of the data type whose
// name-list handle is `type`; 0 with error 223 when it is none of them (or
// the data type cannot be read).
int Keyword(std::uint32_t type);
// The same, for the data type named `name` (SegFindNameKind).
int KeywordOf(const char* name);

// Sets the comma-skip flag for a scope: the source writer separates clauses
// with commas.
class Commas {
  public:
    Commas();
    ~Commas();
    Commas(const Commas&) = delete;
    Commas& operator=(const Commas&) = delete;

  private:
    bool saved_;
};

// The token state, kept and put back (to look at a line's end and return).
struct Mark {
    int token_start = 0;
    int scan = 0;
    int kind = 0;
    std::uint32_t value = 0;
    static Mark Here();
    void Restore() const;
};

}  // namespace defline

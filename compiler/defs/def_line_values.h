// More of a DEFINE body's line (beside compiler/defs/def_lines.h), as the
// datasource, screen and preferences compilers read it: integers with their
// sign and range, keywords of a data type, whole-word lookups in a keyword
// list, and the commas the source writer puts between clauses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace deflines {

bool IsName();
// The next token must be the special character `code`, else `error`.
bool Expect(int code, int error);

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

}  // namespace deflines

// The line form that the specification file, the engine group file and the
// engine definition file share: lines ended by LF (CR LF read the same), a
// body ended by a line "END".
//
// What the line form cannot hold: a line feed, a CR (other than the CRs of a
// line end), a NUL, a body line reading "END" (blanks after it allowed), a
// line over 1023 characters. A file holding such a line inside a body it
// reads is refused, and no setter keeps such a text (spec_sets.h), so that
// whatever loads also saves and reads back to the same specification.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace search {

// Longest line the specification and engine files hold (without its end).
inline constexpr int kSpecLineMax = 1023;

// What was wrong with a specification, group or engine file that was refused
// (or a specification that could not be saved).
enum class SpecFault : int {
    kNone = 0,
    kCannotOpen,      // the file cannot be opened (or no file name)
    kCannotWrite,     // the file cannot be written
    kLineTooLong,     // a line over 1023 characters
    kNulByte,         // a NUL byte: binary data
    kCarriageReturn,  // a carriage return inside a line
    kSectionMissing,  // a section the file must hold is not there
    kNoEnd,           // the file ends inside a body, before its "END"
    kEmptyLine,       // an empty line inside a body
    kBadLine,         // a line its body cannot take (reason says which)
    kUnwritable,      // a text the file could not hold when written back
    kNotKept,         // the specification could not keep an entry
};

// Reads one line without its "\n" and the CRs before it (a last line may
// lack its "\n"). 1 read, 0 end of file, -1 a damaged line (over 1023
// characters, holding a NUL, or a CR inside it; *fault says which when
// asked). A damaged line is read to its end, so that the next call starts on
// the next line.
int SpecReadLine(std::FILE* file, std::string* line, SpecFault* fault = nullptr);

// Whether text can stand as (part of) one line: no line feed, CR or NUL, at
// most 1023 characters.
bool SpecTextFits(std::string_view text);

// Whether text can be a member of a group whose members carry values (the
// Engine List, the Filter Domain List, the Exclude List): a line of its own
// in the group body and a key "text|value" in its set.
bool SpecMemberFits(std::string_view text);

// Writes text and "\n". false for a text that does not fit (SpecTextFits)
// and for a failed write.
bool SpecWriteLine(std::FILE* file, const std::string& text);

// True for a line that ends a body: "END", blanks after it allowed. An entry
// that merely begins with "END" is an entry.
bool IsSpecEndLine(std::string_view line);

}  // namespace search

// Reading a DEFINE body's line, as the pulldown, bitmap, picture and
// interface compilers share it: tokens, fixed words, "END [name]" and the
// first error kept. Internal to compiler/defs/.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "runtime/core/runtime_state.h"

namespace deflines {

// Sets `error` unless one is set already; false.
inline bool Fail(int error) {
    if (Rt().error == 0) RtSetError(error);
    return false;
}

inline bool AtEnd() {
    return Cs().token_kind == kTokNone;
}
inline bool IsSpecial(std::uint32_t code) {
    return Cs().token_kind == kTokSpecial && Cs().token_value == code;
}

inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The current token as written on the line.
inline std::string Written() {
    const Runtime& rt = Rt();
    const int start = rt.token_start < 0 ? 0 : rt.token_start;
    const int end = rt.scan_position > rt.line_length ? rt.line_length : rt.scan_position;
    return end > start ? std::string(rt.line + start, static_cast<std::size_t>(end - start))
                       : std::string();
}

// Whether the current token is the name `word` (lower case).
inline bool IsWord(const char* word) {
    return Cs().token_kind == kTokName && Lower(Written()) == word;
}

// Error 234 unless the line is used up.
inline bool LineUsed() {
    LexNextToken();
    return AtEnd() || Fail(234);
}

// After the current token "end": an optional name (the source writer's
// "END name"), then nothing (234).
inline bool EndLine() {
    LexNextToken();
    if (Cs().token_kind == kTokName) LexNextToken();
    return AtEnd() || Fail(234);
}

// The next token as a whole number (error `error` when it is none).
inline bool NextInteger(std::int32_t* value, int error) {
    LexNextToken();
    if (Cs().token_kind != kTokInteger) return Fail(error);
    *value = TokenInteger();
    return true;
}

// The scan position and token, to look ahead and go back.
struct Mark {
    int start = 0, scan = 0, kind = 0;
    std::uint32_t value = 0;
    static Mark Here() {
        return {Rt().token_start, Rt().scan_position, Cs().token_kind, Cs().token_value};
    }
    void Back() const {
        Rt().token_start = start;
        Rt().scan_position = scan;
        Cs().token_kind = kind;
        Cs().token_value = value;
    }
};

// The DEFINE line of an object kind: "DEFINE KIND name" and nothing after
// the name (234). Makes the object in the directory at slot `directory`,
// clears the kinds' working state and opens the block (state 1). false on
// an error (149, 234, or DefNewObject's).
inline bool NewObjectLine(int directory) {
    DefBlockState& b = Cs().define_block;
    LexNextToken();
    if (Cs().token_kind != kTokName) return Fail(149);
    const Mark name = Mark::Here();
    if (!LineUsed()) return false;
    name.Back();
    b.object = DefNewObject(directory, 0);
    if (b.object == 0) return false;
    Cs().def_objects = DefObjectState();
    b.state = 1;
    return true;
}

}  // namespace deflines

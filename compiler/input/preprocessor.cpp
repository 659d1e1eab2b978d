/*
 * Reads the input file and its nested includes line by line, acts on the '#' directives and passes
 * on only lines outside skipped blocks. PpPreprocess drives it: it reads from the innermost open
 * file, DirectiveOf recognises a directive by the language's keyword list, and Apply opens
 * includes or changes the stack of conditional levels that Active consults. Conditions look names
 * up in the list that PpDefineName fills. The stack, the includes and the names are shared line
 * input state, and PpSetInputFile clears the first two for a new input.
 */
#include "compiler/input/preprocessor.h"

#include <cstring>
#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/lexer/lexer.h"
#include "host/base/ascii.h"
#include "platform/canvas/canvas.h"
#include "runtime/startup/lang_description.h"

namespace {

// The numbers are the value bytes of the language's keyword list, which DirectiveOf uses
// unchanged, so they cannot be reordered here alone.
enum Directive : int {
    kIfdef = 0,
    kIfndef = 1,
    kElsedef = 2,
    kElsendef = 3,
    kElse = 4,
    kEndif = 5,
    kInclude = 6,
};
// States of a conditional level: its lines are passed on, no branch has held yet, or everything up
// to its #endif is skipped.
constexpr int kActive = 0;
constexpr int kNotYetTaken = 1;
constexpr int kSkipToEnd = 2;
constexpr int kWarningBox = 1;
constexpr const char* kCaption = "Preprocessor";

LineInputState& Input() {
    return Cs().input;
}

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// The first entry of the list whose name begins the text.
bool FindEntry(std::span<const std::uint8_t> list, const char* text, int length, KeywordEntry* e) {
    // Only the beginning of the text is compared, so "debugger" matches an entry "debug", and
    // where one name begins another the earlier entry wins. Only the text is lowered: the list
    // must hold lower-case names.
    KeywordWalk walk(list);
    while (walk.Next(e)) {
        // One byte stands between name and value, hence the 1 taken off: a name at 4 with its
        // value at 10 has 5 characters.
        const std::size_t name_length = e->value - 1 - e->name;
        if (name_length == 0 || name_length > static_cast<std::size_t>(length)) continue;
        std::size_t i = 0;
        while (i < name_length && ascii::Lower(text[i]) == static_cast<char>(list[e->name + i]))
            ++i;
        if (i == name_length) return true;
    }
    return false;
}

void ReportProblem(const std::string& text) {
    CnvMessageBox(kCaption, text.c_str(), kWarningBox);
}

// The innermost level is enough, since a block opened inside a skipped one starts as kSkipToEnd. A
// depth of -1 means that no block is open.
bool Active() {
    const LineInputState& in = Input();
    return in.depth < 0 || in.level_state[in.depth] == kActive;
}

// Whether a blank-separated word of the argument begins with a defined name.
bool Condition(const char* arg, int n, bool invert) {
    // One defined word is enough: with only B defined, "A B" holds, and inverted it fails. An
    // empty argument holds only when inverted.
    const LineInputState& in = Input();
    const std::span<const std::uint8_t> list(in.defined,
                                             static_cast<std::size_t>(in.defined_bytes));
    bool holds = false;
    for (int i = 0; i < n && !holds; ++i)
        if (!IsSpaceOrTab(arg[i]) && (i == 0 || IsSpaceOrTab(arg[i - 1])))
            holds = PpFindWord(list, arg + i, n - i) != 0;
    return holds != invert;
}

void CloseIncludes() {
    LineInputState& in = Input();
    while (in.include_depth > 0) {
        --in.include_depth;
        in.includes[in.include_depth].reset();
        in.include_names[in.include_depth][0] = '\0';
    }
}

bool BeingRead(const char* name) {
    const LineInputState& in = Input();
    if (std::strcmp(in.input_name, name) == 0) return true;
    for (int i = 0; i < in.include_depth; ++i)
        if (std::strcmp(in.include_names[i], name) == 0) return true;
    return false;
}

// A refusal is reported and reading goes on behind the directive. On success the file goes on top
// of the include stack, and PpPreprocess takes its next line from there.
void Include(const char* arg) {
    LineInputState& in = Input();
    const std::string name = LangResolveFileName(arg);
    // The length limit keeps the copy below within kLineBytes + 1 bytes, NUL included.
    if (name.empty() || name.size() > static_cast<std::size_t>(kLineBytes)) {
        ReportProblem(std::string("Unable to open the include file: ") + arg);
    } else if (in.include_depth >= kPpMaxIncludes) {
        ReportProblem(std::string("Include files nest deeper than five files: ") + arg +
                      " is not read.");
    } else if (BeingRead(name.c_str())) {
        ReportProblem(std::string("The include file ") + arg +
                      " is already being read: including it again would never end.");
    } else {
        FilePtr f(std::fopen(name.c_str(), "r"));
        if (!f) return ReportProblem(std::string("Unable to open the include file: ") + arg);
        std::memcpy(in.include_names[in.include_depth], name.c_str(), name.size() + 1);
        in.includes[in.include_depth++] = std::move(f);
    }
}

// Applies directive d with its argument (NUL-ended, `n` bytes).
void Apply(int d, const char* arg, int n) {
    LineInputState& in = Input();
    if (d == kInclude) {
        if (Active() && n > 0) Include(arg);
        return;
    }
    if (d == kIfdef || d == kIfndef) {
        // Past the limit a block opens no level and is only counted, so that its own #else and
        // #endif are swallowed below instead of acting on the innermost real level.
        if (in.depth + 1 >= kPpMaxLevels) {
            ++in.levels_past_limit;
            return ReportProblem(
                "Conditional blocks nest deeper than ten levels: the #if.. is ignored.");
        }
        // Inside a skipped block the condition is not tested, and no later #else can make the new
        // level active.
        int state = kSkipToEnd;
        if (Active()) state = Condition(arg, n, d == kIfndef) ? kActive : kNotYetTaken;
        in.level_state[++in.depth] = static_cast<std::uint8_t>(state);
        return;
    }
    if (in.levels_past_limit > 0) {
        if (d == kEndif) --in.levels_past_limit;
        return;
    }
    if (in.depth < 0) return ReportProblem("Missing #if.. metacommand (#ifdef)");
    std::uint8_t& state = in.level_state[in.depth];
    if (d == kEndif) {
        --in.depth;
    } else if (state == kActive) {
        // At most one branch is taken. A false #ifdef followed by a true #elsedef takes the level
        // from 1 to 0, and an #else after that makes it 2.
        state = kSkipToEnd;
    } else if (state == kNotYetTaken) {
        if (d == kElse || Condition(arg, n, d == kElsendef)) state = kActive;
    }
}

// The directive of a line, -1 when it is none; *arg and *arg_length its
// argument, trailing blanks cut.
int DirectiveOf(char* line, int n, char** arg, int* arg_length) {
    // A '#' line that matches no entry is ordinary text and keeps its bytes; the NUL is written
    // only into a directive.
    if (n < 2 || line[0] != '#') return -1;
    const std::span<const std::uint8_t> list = LangKeywordList(kKwPreprocessor);
    KeywordEntry e;
    if (!FindEntry(list, line + 1, n - 1, &e) || e.value >= e.end) return -1;
    const int d = list[e.value];
    if (d > kInclude) return -1;
    // Steps over the '#' and the name: a name of five letters gives 6. Blanks after it are skipped
    // but not required.
    int i = 1 + static_cast<int>(e.value - 1 - e.name);
    while (i < n && IsSpaceOrTab(line[i]))
        ++i;
    int end = n;
    while (end > i &&
           (IsSpaceOrTab(line[end - 1]) || line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    line[end] = '\0';
    *arg = line + i;
    *arg_length = end - i;
    return d;
}

}  // namespace

// Includes left open would be read before the new file, and open blocks would hide its lines, so
// both are reset; defined names stay. The file is only pointed to and not closed here, and null
// ends input-file mode.
void PpSetInputFile(std::FILE* file, const char* name) {
    LineInputState& in = Input();
    CloseIncludes();
    in.input_file = file;
    in.input_name[0] = '\0';
    if (file && name) {
        const std::string resolved = LangResolveFileName(name);
        if (resolved.size() <= static_cast<std::size_t>(kLineBytes))
            std::memcpy(in.input_name, resolved.c_str(), resolved.size() + 1);
    }
    in.depth = -1;
    in.levels_past_limit = 0;
}

bool PpInputFileMode() {
    return Input().input_file != nullptr;
}

// Gives -1 only when the stream ends before any character, so an empty line gives 0 and a last
// line without a newline is still returned.
int PpReadStreamLine(std::FILE* stream, char* buffer, int size, bool* cut) {
    *cut = false;
    int n = 0;
    int c = std::getc(stream);
    if (c == EOF) return -1;
    // Reads on to the newline even when the buffer is full, so that the next call starts on a new
    // line and not on the rest of this one.
    for (; c != EOF && c != '\n'; c = std::getc(stream)) {
        if (n < size - 1)
            buffer[n++] = static_cast<char>(c);
        else
            *cut = true;
    }
    // In a cut line the last character kept is not the line's last, so a '\r' there is text and
    // stays.
    if (n > 0 && buffer[n - 1] == '\r' && !*cut) --n;
    buffer[n] = '\0';
    return n;
}

// Gives the number of lines consumed, directives and skipped ones included, and 0 at the end. With
// X undefined, the lines "#ifdef X", "a", "#endif", "b" give 4 and the text "b".
int PpPreprocess(char* buffer, int size, int* length) {
    LineInputState& in = Input();
    *length = 0;
    if (size < 2) return 0;
    int lines = 0;
    for (;;) {
        std::FILE* f =
            in.include_depth > 0 ? in.includes[in.include_depth - 1].get() : in.input_file;
        if (f == nullptr) return 0;
        bool cut = false;
        const int n = PpReadStreamLine(f, buffer, size, &cut);
        if (n < 0) {
            if (in.include_depth == 0) return 0;
            // The end of an include leads back to the file that named it. Conditional levels are
            // not touched, so a block may begin in one file and end in another.
            --in.include_depth;
            in.includes[in.include_depth].reset();
            in.include_names[in.include_depth][0] = '\0';
            continue;
        }
        ++lines;
        char* arg = nullptr;
        int arg_length = 0;
        const int d = DirectiveOf(buffer, n, &arg, &arg_length);
        if (d >= 0) {
            Apply(d, arg, arg_length);
        } else if (Active()) {
            // A cut line is an error only when it is passed on, not when it is a directive or
            // skipped.
            if (cut) RtSetError(kErrLineTooLong);
            *length = n;
            return lines;
        }
    }
}

std::size_t PpFindWord(std::span<const std::uint8_t> list, const char* text, int length) {
    KeywordEntry e;
    return FindEntry(list, text, length, &e) ? e.value : 0;
}

// The list's header must already be in place: the entry is appended at defined_bytes, and the
// count in bytes 1 and 2, low byte first, goes up by one. "Debug x" gives n 5 and the bytes 7,
// "debug", 0. A name defined twice is stored twice, and lookups stop at the first.
bool PpDefineName(const char* name, int length) {
    LineInputState& in = Input();
    int n = 0;
    while (n < length && !IsSpaceOrTab(name[n]) && name[n] != '\0')
        ++n;
    const int entry = n + 2;  // length byte, name, NUL
    // The limit of 250 keeps the entry's length, at most 252, within its one byte.
    if (n == 0 || n > 250 || in.defined_bytes + entry > kPpDefinedBytes) return false;
    std::uint8_t* p = in.defined + in.defined_bytes;
    p[0] = static_cast<std::uint8_t>(entry);
    for (int i = 0; i < n; ++i)
        p[1 + i] = static_cast<std::uint8_t>(ascii::Lower(name[i]));
    p[1 + n] = 0;
    in.defined_bytes += entry;
    const int count = (in.defined[1] | (in.defined[2] << 8)) + 1;
    in.defined[1] = static_cast<std::uint8_t>(count);
    in.defined[2] = static_cast<std::uint8_t>(count >> 8);
    return true;
}

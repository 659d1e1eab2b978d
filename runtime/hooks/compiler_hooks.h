// The runtime's calls into the language compiler: its language description
// reader, its compilers and source writers, and the command processor that
// runs an application session. The program installs the compiler's
// functions (runtime/hooks/hook.h); the stand-ins below let the runtime run
// without it: a name is looked up as absent, a message has no text, a
// session step does nothing, and language code that needs the compiler gets
// error 533.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/console/cell_types.h"
#include "runtime/hooks/hook.h"

struct CompilerHooks {
    // ---- The language description ----

    // The name of the file to open for `name`, in a static buffer that the
    // next call overwrites: a name that begins with '$' or with '_' and '.'
    // maps to an environment variable or a language file. Stand-in: `name`.
    Hook<const char*(const char* name)> LangResolveFileName{[](const char* name) { return name; }};
    // Message n (from 1) as a counted text: a length byte, then the
    // characters; nullptr when there is none (the stand-in's answer).
    Hook<const unsigned char*(int n)> LangText{[](int) -> const unsigned char* { return nullptr; }};
    // Record n of record group `group` packed as counted words into
    // `destination` (word 0 the byte length, then the text, the last word
    // zero-filled), cut to `capacity` words; the words written, 0 when the
    // group or the record is absent (the stand-in's answer).
    // LangReadExtRecord reads the extended record directory.
    Hook<int(std::int32_t* destination, int capacity, int n, int group)> LangReadRecord{
        [](std::int32_t*, int, int, int) { return 0; }};
    Hook<int(std::int32_t* destination, int capacity, int n, int group)> LangReadExtRecord{
        [](std::int32_t*, int, int, int) { return 0; }};

    // ---- Compilers ----

    // The symbol index of the name in the program's chain of symbols of
    // `kind` (1 sets, 2 variables, 5 procedures); 0 when absent (the
    // stand-in's answer).
    Hook<std::uint32_t(std::int32_t packed_name, int kind)> CmpLookupName{
        [](std::int32_t, int) -> std::uint32_t { return 0; }};
    // Compiles the line buffer from the scan position as an operand list of
    // `kind` into code words at the emit index (for a literal the first word
    // written is its value); errors 270 to 285 in the error word.
    Hook<void(int kind, int flag)> CmpOperandList;
    // The 1-based position of the text in the line buffer (from the scan
    // position) among the element labels of `set`; 0 with the error word
    // set when it is none of them.
    Hook<int(std::uint32_t set, int flag)> CmpSetElementIndex;
    // Bytes needed to save the cells under a text window, frame included.
    // Stand-in: what the text windows copy (TwnSaveAreaBytes).
    Hook<int(const TwnWindow* window)> CpSaveAreaBytes{StandInSaveAreaBytes};
    // The positions in path (length bytes) after the last ':', '\' or ']'
    // (0: none) and of the last '.' (-1: none).
    Hook<void(const char* path, int length, int* name_start, int* extension_start)> DefSplitPath;
    // Prints `count` words of `source` (0 code buffer, -1 symbol table, -2
    // value area, 1..10 a file unit, above 10 a variable's data) from
    // `start`, one a line, in `format` (below 4 a number with that many
    // decimals, else text); error 722 when one cannot be read.
    Hook<void(int source, std::int32_t format, std::int32_t start, std::uint32_t count)>
        CpDumpWords;
    // Prints the workspace usage.
    Hook<void()> WsShowUsage;
    // Opens the text window of a window variable (saving the screen under
    // it on first use) and gives its rectangle (3 words, a TwnWindow); and
    // restores the screen under it.
    Hook<void(std::uint32_t symbol, std::int32_t* rectangle)> CpOpenWindowVar;
    Hook<void(std::uint32_t symbol)> CpCloseWindowVar;
    // Writes a loaded segment as interface-language source into the named
    // file.
    Hook<void(const char* name, int length, std::uint32_t segment)> EmitInterfaceSource;
    // Writes one object (kind 1, a SegHandle) or procedure (kind 2, a
    // symbol) as source: format 2 interface text, 4 compilable source with
    // a header file, others code text.
    Hook<void(std::uint32_t object, int format, int kind)> EmitObjectSource;

    // ---- The command processor ----

    // One step of the current session on the event word: compiles and runs
    // what the event completes; leaves the suspend code (0: the session no
    // longer waits for input) and may queue a follow-up event
    // (SessQueueEvent). Stand-in: nothing (typed lines are not compiled).
    Hook<void()> CpSessionStep{[] {}};
    // Pops the innermost nested frame; false when none is left (the
    // stand-in's answer).
    Hook<bool()> CpPopFrame{[] { return false; }};
    // Clears the program: symbols, code and values back to a new session's.
    // Stand-in: nothing.
    Hook<void()> CpResetProgram{[] {}};
    // The command step's pending input mode and the command loop's mode
    // word. Stand-ins: nothing.
    Hook<void(int mode)> CpSetPendingInputMode{[](int) {}};
    Hook<void(int mode)> CpSetLoopMode{[](int) {}};
    // Reads and runs the command lines of `input` until its end (the input
    // source word is 1 meanwhile).
    Hook<void(std::FILE* input)> CpRunCommandInput;

  private:
    static int StandInSaveAreaBytes(const TwnWindow* window);
};

extern CompilerHooks CompilerCalls;

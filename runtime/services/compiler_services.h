// Services of the language compiler that the runtime calls. They are defined
// by the compiler; until it is built, a program that links a caller supplies
// them itself (the tests give small doubles for exactly the calls they need).
#pragma once

#include <cstdint>

struct TwnWindow;

// The name of the file to open for `name`, in a static buffer that the next
// call overwrites: a name that begins with '$' or with '_' and '.' maps to
// an environment variable or a language file, any other is itself.
const char* LangResolveFileName(const char* name);

// The symbol index of the name in the program's chain of symbols of `kind`
// (1 sets, 2 variables, 5 procedures), 0 when absent.
std::uint32_t CmpLookupName(std::int32_t packed_name, int kind);

// Record n of record group `group` of the language description packed as
// counted words into `destination` (word 0 the byte length, then the text,
// the last word zero-filled), cut to `capacity` words; the words written, 0
// when the group or the record is absent. LangReadExtRecord reads the
// extended record directory.
int LangReadRecord(std::int32_t* destination, int capacity, int n, int group);
int LangReadExtRecord(std::int32_t* destination, int capacity, int n, int group);

// Message n (from 1) of the language description as a counted text: a
// length byte, then the characters; nullptr when there is none.
const unsigned char* LangText(int n);

// Compiles the line buffer from the scan position as an operand list of
// `kind` into code words at the emit index (for a literal the first word
// written is its value); errors 270 to 285 in the error word.
void CmpOperandList(int kind, int flag);

// The 1-based position of the text in the line buffer (from the scan
// position) among the element labels of `set`; 0 with the error word set
// when it is none of them.
int CmpSetElementIndex(std::uint32_t set, int flag);

// Bytes needed to save the cells under a text window, frame included.
int CpSaveAreaBytes(const TwnWindow* window);

// ---- Called by the interpreter (runtime/vm/vm.h) ----

// The positions in path (length bytes) after the last ':', '\\' or ']' (0:
// none) and of the last '.' (-1: none).
void DefSplitPath(const char* path, int length, int* name_start, int* extension_start);

// Prints `count` words of `area` (0 code buffer, 1 value area, 2 symbol
// table) from `first`, one a line; error 722 when they lie outside it.
void CpDumpWords(int area, std::int32_t first, std::int32_t count, std::uint32_t variable);
// Prints the workspace usage.
void WsShowUsage();

// Opens the text window of a window variable (saving the screen under it on
// first use) and gives its rectangle (3 words, a TwnWindow); restores the
// screen under it.
void CpOpenWindowVar(std::uint32_t symbol, std::int32_t rectangle[3]);
void CpCloseWindowVar(std::uint32_t symbol);

// Writes a loaded segment as interface-language source into the named file.
void EmitInterfaceSource(const char* name, int length, std::uint32_t segment);
// Writes one object (kind 1, a SegHandle) or procedure (kind 2, a symbol) as
// source: format 2 interface text, 4 compilable source with a header file,
// others code text.
void EmitObjectSource(std::uint32_t object, int format, int kind);

// Advances the current session by one input step driven by the event word.
void CpSessionStep();

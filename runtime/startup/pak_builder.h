// Builds the bytes of a language description file (layout in
// lang_description.h) from its readable text description. tools/pakgen
// writes "Pelinar.pak" with it; tests build variants in memory.
//
// TEXT: a section per table, an entry per line; blank lines and lines that
// begin with '#' are skipped. A text is the rest of its line after one blank;
// "\n" in it stands for a line feed and "\\" for a backslash.
//
//   [header]                  symbols N / code N / values N: the size bytes
//   [opcode lengths]          opcode length [words...]: all 227 opcodes, each once
//   [messages]                N text, or N@L text for language L's alternative
//   [prompts]                 N text (N from 1), or "default text"
//   [image texts]             one text a line, in order (opcode 129's table)
//   [group G from B]          N text: record N - B of record group G (1-4)
//   [extended G from B]       N text: the same for extended group G
//   [keywords N label]        word [value bytes...]: keyword list N, in order;
//                             "packed" after the label: its words are also
//                             six-character names
//   [expressions]             the operator, function and conversion tables
//                             (runtime/startup/pak_expr.h)
//   [decisions]               word... class:code:syntax: the command word
//                             that the path of words from the root gives; a
//                             word is a keyword (a lower-case name) or kind:N,
//                             any name of reference kind N. Keywords are
//                             tried before kinds, each in the order given.
//   [statement syntax]        entry N label, then one element a line in the
//                             mnemonics of pak_walk.h (op K, emit V xN,
//                             select W... @+O, nest E, alt K, default ...):
//                             the statement syntax table; default entry N
//                             names the entry of syntax number 1
//   [syntax N label]          syntax string N (1-255): one element a line,
//                             parse elements, then desc lines, then the
//                             generation (the spelling in pak_syntax.h)
//   [engine W OP ORDER syntax N]  an engine's operations for engine-call
//                             statements (pak_engines.h)
//   [opcode templates]        the source writers' text of each opcode
//                             (pak_templates.h)
//
// Records that a group skips are empty, and so are keyword lists. A number
// given twice, a keyword that an earlier one in its list always takes first
// (it begins with that one), two words of a packed list that are one
// six-character name, and a table beyond the reach of the image's 16-bit
// offsets are errors that name the entry. So are a decision path given
// twice, two keywords of one node that are one six-character name, a node
// with more than 63 alternatives, more than 317 alternatives in all, and
// alternatives that a node word cannot name (beyond index 256). So are a
// statement syntax element that is not understood, an entry given twice, an
// entry entered that is not given, and a nested entry that enters another.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The file's bytes, or false with `error` saying which line is wrong.
bool PakBuild(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);

// Why the words W[0 ..] of a command decision table cannot be walked (a
// node that uses alternative 1, the root's own; alternatives that overlap
// the node array or are reached twice; a node outside the table); empty
// when they can. PakBuild refuses a table it made with a fault.
std::string DecisionTableFault(std::span<const std::int32_t> words);

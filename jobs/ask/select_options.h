// SELECT options (statement code 5): pairs (option, value) up to an option
// 0. The table below is the one place that says, for each option, its
// number, its keyword in the language, what its value is and what it sets;
// the language description's SELECT entry spells the same keywords (a test
// compiles every row through it).
//
// Errors (error word):
//
//   ERROR  MEANING
//   518    option 54: the set is not given by a number of 1 or more
//   519    option 54: the value is negative
//   529    a word outside the code buffer
//   747    options 40, 42, 56: the file cannot be opened
#pragma once

#include <cstdint>
#include <span>

inline constexpr int kErrOptionSet = 518;
inline constexpr int kErrOptionValue = 519;
inline constexpr int kErrOutputFile = 747;

// What follows an option's number.
enum class OptionValue : std::uint8_t {
    kNumber,   // a whole number
    kWords,    // one of the row's value words, numbered from `first`
    kSymbol,   // a variable's symbol index
    kText,     // a text operand
    kOperand,  // a runtime operand, evaluated
    kHandler,  // three words: a kind 1-4, minus a set, a value
};

// What an option does with its value.
enum class OptionEffect : std::uint8_t {
    kSetting,       // its setting word holds the value, nothing more
    kEndsList,      // it and every option after it are not applied
    kColour,        // 0: the default window's attributes become 0
    kFormatFlag,    // `flag` of the number format's flags, set when nonzero
    kPen,           // the canvas pen of colour value - 1
    kEcho,          // the command echo word
    kBlankZero,     // how a zero prints
    kMathError,     // math domain errors set an error
    kRunMode,       // the dispatcher's run mode
    kCommandInput,  // the command input word
    kOutputName,    // the output file's name (must open with "w+")
    kPageNumber,    // the printed page number: value - 1
    kTrace,         // the trace file
    kResetWindow,   // the console window reset, the main window the default
    kForeground,    // the low four bits of the main window's text attribute
    kBackground,    // the high four bits
    kStatusLines,   // a status area of value lines under the main window
    kHandlerWord,   // a set's record word (value + 3) := the third word
    kPrefix,        // the line's default prefix text
    kPrinter,       // output to the output file ("a"), or back to the console
    kDateOrder,     // the order of a date's parts
    kCount,         // one of two count words
    kHelpName,      // the dialog of a HELP request
    kSecondPrefix,  // the second prefix text
    kCharacterMap,  // a 256-entry character map
};

struct SelectOption {
    std::int32_t number;
    const char* keyword;  // nullptr: no keyword (the option is set by code only)
    OptionValue value;
    OptionEffect effect;
    const char* const* words = nullptr;  // kWords: the value words, nullptr-ended
    std::int32_t first = 0;              // kWords: the first word's value
    int flag = 0;                        // kFormatFlag: the flag bit; kCount: the word
};

// The table, in option order.
std::span<const SelectOption> SelectOptionTable();
// The row of option `number`; nullptr when the table has none.
const SelectOption* SelectOptionOf(std::int32_t number);

// The statement's executor: applies each pair from the statement start up
// to the option 0 and leaves the statement pointer on that word. An option
// that ends the list (or one the table does not know) stops the applying;
// the words after it are passed over to the statement's end.
void JobSelectOptions(int argument);

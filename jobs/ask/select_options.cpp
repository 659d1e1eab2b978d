// SELECT options: the table and its executor.
#include "jobs/ask/select_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/session/windows.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "jobs/output/value_list.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/vm/job_codes.h"

namespace selopt {
namespace {

using enum OptionValue;
using enum OptionEffect;

// Applies a SELECT statement's option pairs with the help of one table. JobSelectOptions walks the
// pairs, looks up each row, lets Apply carry out its effect and asks ValueWords how far to move
// on. Sizes are worked out even for options that are not applied, since the walk must still reach
// the closing 0. Effects land in the shared runtime, workspace and ask state, and some depend on
// earlier ones: PRINTER needs the name OUTPUT stored, and the colours need nonzero default
// attributes. In the word lists, position plus the row's `first` gives the value.
constexpr const char* kOffOn[] = {"off", "on", nullptr};
// The order matters: here "on" is 0 and "off" is 1, the reverse of kOffOn.
constexpr const char* kOnOff[] = {"on", "off", nullptr};
// Its row counts from -1, so "eject" is -1, "on" 0 and "off" 1.
constexpr const char* kEjectOnOff[] = {"eject", "on", "off", nullptr};
constexpr const char* kEjectOffOn[] = {"eject", "off", "on", nullptr};
constexpr const char* kStore[] = {"raw", "virtual", "dynamic", nullptr};
constexpr const char* kStatus[] = {"foreground", "background", nullptr};
constexpr const char* kDebug[] = {"off", "on", "trace", nullptr};
// Counted from -1: "on" is -1, "off" 0, "value" 1, "row" 2 and "column" 3.
constexpr const char* kBrowse[] = {"on", "off", "value", "row", "column", nullptr};
constexpr const char* kZero[] = {"on", "blank", "dashes", nullptr};
constexpr const char* kMinus[] = {"leading", "parentheses", nullptr};
constexpr const char* kGraphics[] = {"character", "medium", "high", "plotter", nullptr};
// Counted from -1, which makes "online" the command input word 0 that ASK tests for.
constexpr const char* kUser[] = {"remote", "online", "offline", nullptr};
// The position is the colour number put into the attribute's four bits: "black" is 0, "blue" 3,
// "white" 7.
constexpr const char* kColours[] = {"black",  "navy",   "green", "blue", "red",
                                    "purple", "yellow", "white", nullptr};
// Counted from -1, so "off" is 0, the value that stops the output file, while "spool" is -1 and
// "on" 1.
constexpr const char* kPrinterWords[] = {"spool", "off", "on", nullptr};

// These are single bits of the number format's flags; each must stay a separate bit, because Apply
// sets or clears one without touching the others.
constexpr int kFlagCommas = 128;
constexpr int kFlagParentheses = 2048;
constexpr int kFlagWideExponent = 4;

// Options 7-10, 23, 30, 33, 47-49 and 58 end the list; every other number
// below 64 without a row is a setting word with a number.
constexpr SelectOption kTable[] = {
    {1, "color", kWords, kColour, kOffOn},
    {2, "comma", kWords, kFormatFlag, kOffOn, 0, kFlagCommas},
    {3, "pen", kNumber, kPen},
    {4, nullptr, kNumber, kSetting},
    {5, nullptr, kNumber, kSetting},
    {6, nullptr, kNumber, kSetting},
    {7, nullptr, kNumber, kEndsList},
    {8, nullptr, kNumber, kEndsList},
    {9, nullptr, kNumber, kEndsList},
    {10, nullptr, kNumber, kEndsList},
    {11, nullptr, kNumber, kSetting},
    {12, "store", kWords, kSetting, kStore},
    {13, "status", kWords, kSetting, kStatus},
    {14, "debug", kWords, kSetting, kDebug},
    {15, "browse", kWords, kSetting, kBrowse, -1},
    {16, "factor", kSymbol, kSetting},
    {17, "hierarchy", kWords, kSetting, kOffOn},
    {18, "heading", kWords, kSetting, kEjectOnOff, -1},
    {19, "initial", kWords, kSetting, kOnOff},
    {20, "space", kWords, kSetting, kOnOff},
    {21, "units", kSymbol, kSetting},
    {22, "zero", kWords, kBlankZero, kZero},
    {23, "width", kNumber, kEndsList},
    {24, "list", kWords, kEcho, kEjectOffOn, -1},
    {25, nullptr, kNumber, kSetting},
    {26, "map", kWords, kSetting, kOffOn},
    {27, "matherror", kWords, kMathError, kOffOn},
    {28, "minus", kWords, kFormatFlag, kMinus, 0, kFlagParentheses},
    {29, nullptr, kNumber, kSetting},
    {30, "lines", kNumber, kEndsList},
    {31, "solver", kWords, kSetting, kOffOn},
    {32, nullptr, kNumber, kSetting},
    {33, nullptr, kNumber, kEndsList},
    {34, "runid", kSymbol, kSetting},
    {35, "scenario", kSymbol, kSetting},
    {36, "graphics", kWords, kSetting, kGraphics},
    {37, "special", kWords, kSetting, kOffOn},
    {38, nullptr, kNumber, kSetting},
    {39, "gformat", kWords, kFormatFlag, kOffOn, 0, kFlagWideExponent},
    {40, "output", kText, kOutputName},
    {41, "page", kNumber, kPageNumber},
    {42, "trace", kText, kTrace},
    {43, nullptr, kNumber, kSetting},
    {44, nullptr, kNumber, kSetting},
    {45, "runmode", kNumber, kRunMode},
    {46, "window", kNumber, kResetWindow},
    {47, nullptr, kNumber, kEndsList},
    {48, nullptr, kNumber, kEndsList},
    {49, nullptr, kNumber, kEndsList},
    {50, "user", kWords, kCommandInput, kUser, -1},
    {51, "foreground", kWords, kForeground, kColours},
    {52, "background", kWords, kBackground, kColours},
    {53, "comment", kNumber, kStatusLines},
    {54, nullptr, kHandler, kHandlerWord},
    {55, "path", kText, kPrefix},
    {56, "printer", kWords, kPrinter, kPrinterWords, -1},
    {57, "date", kNumber, kDateOrder},
    {58, nullptr, kNumber, kEndsList},
    {59, nullptr, kOperand, kCount, nullptr, 0, 0},
    {60, nullptr, kOperand, kCount, nullptr, 0, 1},
    {61, "help", kText, kHelpName},
    {62, nullptr, kText, kSecondPrefix},
    {63, nullptr, kText, kCharacterMap},
};

constexpr int kPlainAttribute = 7;
// A shorter file name stands for no file: it clears the output name or ends the trace.
constexpr int kMinNameLength = 2;
constexpr int kCharacterMapMin = 3;

std::int32_t Word(std::int64_t at) {
    return StmtWord(at);
}

// The text operand at `at` into `text`; false with the error word set.
bool TextAt(std::int64_t at, std::string* text) {
    Runtime& rt = Rt();
    // The runtime's line buffer serves as scratch space here, so whatever it held is lost; it is
    // left empty on success.
    rt.line_length = 0;
    const int saved = rt.default_text[0];
    rt.default_text[0] = 0;  // a name is the operand's text alone
    const bool ok = StmtAppendText(at);
    // The prefix is restored before the result is tested, so a failure does not lose it.
    rt.default_text[0] = static_cast<char>(saved);
    if (!ok) return false;
    text->assign(rt.line, static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    rt.line_length = 0;
    rt.line[0] = 0;
    return true;
}

// The words of the option's value at `at`; 0 on an error.
std::int64_t ValueWords(const SelectOption* row, std::int64_t at) {
    // An unknown option is taken to have a value of one word.
    if (row == nullptr) return 1;
    switch (row->value) {
        case kText: {
            // The operand's first word gives its length, from which the number of words follows.
            const std::int32_t n = Word(at);
            if (n < 0) {
                RtSetError(kErrBadAddress);
                return 0;
            }
            return TextOperandWords(n);
        }
        case kHandler:
            return 3;
        case kOperand:
            // The fetch gives the index after the operand, so the difference is its size. The
            // operand is evaluated here again, apart from the fetch in Apply.
            return static_cast<std::int64_t>(FetchOperandAt(static_cast<std::uint32_t>(at))) - at;
        default:
            return 1;
    }
}

std::FILE* OpenNamed(const std::string& name, const char* mode) {
    // A name that cannot be resolved gives the same null as a file that cannot be opened, so
    // callers need one test.
    const char* resolved = LangResolveFileName(name.c_str());
    return resolved != nullptr ? std::fopen(resolved, mode) : nullptr;
}

void CloseOutputFile() {
    Runtime& rt = Rt();
    std::FILE* out = rt.out.stream;
    // Only a stream that is neither stdout nor the console's auxiliary stream is closed, since
    // those two are used elsewhere too.
    if (rt.out.target == OutTarget::kStream && out != nullptr && out != stdout &&
        out != ConAuxStream())
        std::fclose(out);
    OutSetTarget(OutTarget::kNone, nullptr);
}

void StatusArea(std::int32_t lines) {
    WorkspaceState& ws = Cs().ws;
    TwnWindow& main = ws.main_window;
    // The main window first gets back the lines of a status area before.
    if (ws.status_lines > 0)
        main.bottom = static_cast<std::uint8_t>(main.bottom + ws.status_lines + 1);
    else
        main = ws.default_window;
    ws.status_lines = 0;
    TwnOpen(main);
    const int height = main.bottom - main.top + 1;
    // A value below 1 only removes the old area. The main window must keep a row: with top 0 and
    // bottom 24 the height is 25, so 23 lines are the most accepted.
    if (lines < 1 || lines >= height - 1) return;
    // The extra row separates the two areas: bottom 24 with 3 lines becomes 20.
    main.bottom = static_cast<std::uint8_t>(main.bottom - lines - 1);
    main.border_attribute = kPlainAttribute;
    ws.status_lines = lines;
    TwnOpen(main);
}

// Applies one option; `at` is its value's first word.
void Apply(const SelectOption& row, std::int64_t at) {
    Runtime& rt = Rt();
    JobsState& js = Js();
    AskJobsState& a = js.ask;
    const std::int32_t value = Word(at);
    if (rt.error != 0) return;
    // For text and operands the first word is a length or part of the operand, not a value, so it
    // is not kept as a setting. The index is the option number, so the settings array must reach
    // the table's highest number.
    if (row.value != kText && row.value != kOperand) a.settings[row.number] = value;
    WorkspaceState& ws = Cs().ws;
    switch (row.effect) {
        case kSetting:
        case kEndsList:
            return;
        case kColour:
            if (value == 0) {
                // An attribute of 0 also turns off later FOREGROUND and BACKGROUND options, which
                // test it. A nonzero value changes nothing here.
                ws.default_window.attribute = 0;
                ws.default_window.border_attribute = 0;
            }
            return;
        case kFormatFlag:
            if (value != 0)
                rt.fmt.flags |= row.flag;
            else
                rt.fmt.flags &= ~row.flag;
            return;
        case kPen:
            CnvSetPen(value - 1);
            return;
        case kEcho:
            rt.out.echo = value;
            return;
        case kBlankZero:
            rt.out.blank_zero_mode = value;
            return;
        case kMathError:
            rt.math_error_option = value != 0;
            return;
        case kRunMode:
            js.run_mode = value;
            return;
        case kCommandInput:
            a.command_input = value;
            return;
        case kOutputName: {
            std::string name;
            if (!TextAt(at, &name)) return;
            if (static_cast<int>(name.size()) < kMinNameLength) {
                a.output_name.clear();
                return;
            }
            // The name is stored before the trial opening, and PRINTER opens it later for
            // appending. Mode "w+" empties a file that already exists.
            a.output_name = name;
            // Only whether it can be made: the file is closed again.
            if (FilePtr f{OpenNamed(name, "w+")}; !f) RtSetError(kErrOutputFile);
            return;
        }
        case kPageNumber:
            // One less is stored: page 1 puts 0 into the word.
            AreaPut(rt.code, kPageNumberWord, value - 1);
            return;
        case kTrace: {
            std::string name;
            if (!TextAt(at, &name)) return;
            // The old trace is closed first, so a short name simply ends tracing and the same file
            // can be opened anew.
            a.trace.reset();
            if (static_cast<int>(name.size()) < kMinNameLength) return;
            a.trace.reset(OpenNamed(name, "w+"));
            if (!a.trace) RtSetError(kErrOutputFile);
            return;
        }
        case kResetWindow:
            ConResetWindow(value);
            ws.main_window = ws.default_window;
            return;
        case kForeground:
        case kBackground: {
            if (ws.default_window.attribute == 0) return;
            const int bits = value & 0xF;
            // Only one half of the attribute changes: from 0x07, background "blue" (3) gives 0x37,
            // and foreground "red" (4) gives 0x04.
            std::uint8_t& attribute = ws.main_window.attribute;
            attribute = static_cast<std::uint8_t>(row.effect == kForeground
                                                      ? (attribute & 0xF0) | bits
                                                      : (attribute & 0x0F) | bits << 4);
            return;
        }
        case kStatusLines:
            StatusArea(value);
            return;
        case kHandlerWord: {
            // The set is stored negated, as in READ's set list, so a positive word here fails the
            // check below.
            const std::int32_t set = -Word(at + 1);
            const std::int32_t second = Word(at + 2);
            if (rt.error != 0) return;
            if (set < 1 || static_cast<std::uint32_t>(set) >= rt.symbols.used)
                return RtSetError(kErrOptionSet);
            if (second < 0) return RtSetError(kErrOptionValue);
            // The kind selects the record word: kind 1 writes word 4, kind 4 writes word 7.
            SetSymWord(static_cast<std::uint32_t>(set), value + 3, second);
            return;
        }
        case kPrefix: {
            std::string text;
            if (!TextAt(at, &text)) return;
            // The text is cut to the line's length, and the end mark goes right after the copied
            // bytes.
            const std::size_t n = std::min<std::size_t>(text.size(), kLineBytes);
            std::memcpy(rt.default_text, text.data(), n);
            rt.default_text[n] = 0;
            return;
        }
        case kSecondPrefix: {
            std::string text;
            if (TextAt(at, &text))
                a.second_prefix = text.substr(std::min<std::size_t>(1, text.size()));
            return;
        }
        case kPrinter:
            // The old file is closed whatever the value, so when the new one cannot be opened the
            // output has no target and print mode stays 0.
            CloseOutputFile();
            rt.out.print_mode = 0;
            if (value == 0) return;
            // Without a stored output name the option fails with the same error as a file that
            // cannot be opened.
            if (std::FILE* f = a.output_name.empty() ? nullptr : OpenNamed(a.output_name, "a")) {
                OutSetTarget(OutTarget::kStream, f);
                rt.out.print_mode = value;
                return;
            }
            return RtSetError(kErrOutputFile);
        case kDateOrder:
            rt.date_order = value;
            return;
        case kCount:
            // The fetch leaves its result in the accumulator; the conversion drops the fraction,
            // so 2.9 counts as 2. The row's `flag` picks the count word.
            FetchOperandAt(static_cast<std::uint32_t>(at));
            a.counts[row.flag] = static_cast<std::int32_t>(AccumReal());
            return;
        case kHelpName: {
            std::string text;
            if (TextAt(at, &text)) js.help_name = text;
            return;
        }
        case kCharacterMap: {
            std::string text;
            if (!TextAt(at, &text)) return;
            // With three characters or more, unlisted characters map to 1, otherwise to 0.
            const std::uint8_t fill = text.size() >= kCharacterMapMin ? 1 : 0;
            std::fill(std::begin(a.character_map), std::end(a.character_map), fill);
            // The first character gets no entry of its own. For the text "xab", 'a' becomes 2, 'b'
            // 3 and all others 1; a repeated character keeps its last position.
            for (std::size_t i = 1; i < text.size(); ++i)
                a.character_map[static_cast<std::uint8_t>(text[i])] =
                    static_cast<std::uint8_t>(i + 1);
            return;
        }
    }
}

}  // namespace
}  // namespace selopt

std::span<const SelectOption> SelectOptionTable() {
    return selopt::kTable;
}

const SelectOption* SelectOptionOf(std::int32_t number) {
    // The rows are static, so the pointer returned stays valid for the whole run.
    for (const SelectOption& row : selopt::kTable)
        if (row.number == number) return &row;
    return nullptr;
}

void JobSelectOptions(int) {
    Runtime& rt = Rt();
    // The walk starts after the statement code. For the words 5, 1, 1, 41, 5, 0 it visits offsets
    // 1 and 3 and stops on the 0 at offset 5.
    std::int64_t at = Js().statement_start + 1;
    bool applying = true;
    // Each pair takes two words at least: the walk ends within the buffer.
    while (rt.error == 0) {
        const std::int32_t option = selopt::Word(at);
        if (rt.error != 0 || option == 0) break;
        const SelectOption* row = SelectOptionOf(option);
        // Once cleared, `applying` is not set again, so options after this one have no effect even
        // when the table knows them.
        if (row == nullptr || row->effect == OptionEffect::kEndsList) applying = false;
        if (applying) selopt::Apply(*row, at + 1);
        if (rt.error != 0) break;
        const std::int64_t words = selopt::ValueWords(row, at + 1);
        // A size of 0 means that an error was set; stopping here keeps the walk from going on at a
        // wrong place.
        if (words <= 0) break;
        at += 1 + words;
    }
    // After an error the pointer stays on the option that failed instead of the closing 0.
    rt.statement_pointer = static_cast<std::int32_t>(at);
}

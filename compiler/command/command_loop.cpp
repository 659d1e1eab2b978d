#include "compiler/command/command_loop.h"

#include "compiler/command/command_decode.h"
#include "compiler/command/command_hooks.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/input/key_codes.h"
#include "compiler/input/line_editor.h"
#include "compiler/input/line_input.h"
#include "compiler/input/preprocessor.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "compiler/session/frames.h"
#include "compiler/session/prompt_line.h"
#include "compiler/session/windows.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/segments/segment_store.h"
#include "runtime/session/session.h"
#include "runtime/startup/lang_description.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kReplyPrompt = 92;
constexpr int kDefaultPrompt = -1;  // the prompt table's default text
constexpr int kEscapeKey = 18;
constexpr int kHelpKey = 19;
constexpr int kHelpError = 31;
constexpr int kLastEventKind = 60;
constexpr int kLeaveAnswer = 2;
constexpr int kSymbolClearWords = 24;
constexpr int kDataClearWords = 11;
constexpr int kSymbolBodyWord = 4;  // a procedure's statement list
constexpr int kSymbolBodyState = 2;
constexpr int kSymbolFileKind = 4;  // 5: a variable of an array-database file
constexpr int kArrayDbFile = 5;
constexpr int kAdbKindOffset = 9;
constexpr char kEditorCommand[] = "run editor ";
constexpr int kEditorCommandBytes = sizeof kEditorCommand - 1;

enum class Step { kNewLine, kStatement, kRun, kReport, kDone };

CommandState& Cmd() {
    return Cs().command;
}

// Writes a code word at the emit index: error 563 when the code buffer is
// full.
void Emit(std::int32_t word) {
    Runtime& rt = Rt();
    if (rt.emit_index >= rt.code.capacity || !AreaPut(rt.code, rt.emit_index, word)) {
        RtSetError(kErrCodeFull);
        return;
    }
    ++rt.emit_index;
}

std::int32_t Code(std::uint32_t index) {
    std::int32_t w = 0;
    AreaGet(Rt().code, index, &w);
    return w;
}

void SetCode(std::uint32_t index, std::int32_t word) {
    AreaPut(Rt().code, index, word);
}

// Error 293 when a token is left on the line.
void CheckLineUsed() {
    Runtime& rt = Rt();
    if (rt.error != 0) return;
    const int at = rt.scan_position;
    LexNextToken();
    if (Cs().token_kind != kTokNone) {
        RtSetError(kErrWordsLeft);
        return;
    }
    rt.scan_position = at;
}

void OpenBlock(std::uint32_t header) {
    CommandState& c = Cmd();
    if (Rt().error != 0) return;
    SetCode(header + 1, static_cast<std::int32_t>(Cs().ws.block_chain));
    if (Cs().ws.block_chain == 0 && Cs().ws.definition == 0)
        c.outer_first = Cs().ws.statement_start;
    Cs().ws.block_chain = header;
}

// A DO IF part's header behind its condition: the header is chained to the
// part before it, its link word holding, until the END, the distance back
// to the condition and its own index.
void AddIfPart(std::uint32_t condition) {
    Runtime& rt = Rt();
    const std::uint32_t header = rt.emit_index;
    if (header >= kLinkIndexLimit) return RtSetError(kErrCodeFull);
    if (header - condition > static_cast<std::uint32_t>(kLinkDistanceMax))
        return RtSetError(kErrPartTooLong);
    Emit(kJobDoIf);
    Emit(Code(Cs().ws.block_chain + 1));
    Emit(0);
    if (rt.error != 0) return;
    std::uint32_t at = Cs().ws.block_chain;
    for (std::int32_t link; (link = Code(at + 2)) != 0;)
        at = static_cast<std::uint32_t>(link & kLinkIndexMask);
    SetCode(at + 2, static_cast<std::int32_t>((header - condition) << 19 | header));
}

void Else() {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    if (Cs().ws.block_chain == 0) return RtSetError(kErrElseWithoutBlock);
    Emit(kJobEnd);
    const std::int32_t code = Code(Cs().ws.block_chain);
    if (code == kJobDoSet) return RtSetError(kErrElseInSetLoop);
    if (code == kJobAsk) {
        // An answer: chained from word 2 of the ASK, then compiled.
        std::uint32_t at = Cs().ws.block_chain + 2;
        for (std::int32_t link; (link = Code(at)) != 0;)
            at = static_cast<std::uint32_t>(link);
        SetCode(at, static_cast<std::int32_t>(rt.emit_index));
        Emit(0);
        CommandCalls.CompileStatementBySyntax(c.syntax == 0 ? 0 : c.syntax + c.syntax_offset);
        return;
    }
    if (code != kJobDoIf) return RtSetError(kErrElseWithoutBlock);
    const std::uint32_t condition = rt.emit_index;
    const int at = rt.scan_position;
    LexNextToken();
    const bool has_condition = Cs().token_kind != kTokNone;
    rt.scan_position = at;
    if (has_condition) CommandCalls.CmpAssignment();
    if (rt.error == 0) AddIfPart(condition);
}

// The procedure being defined gets its statement list, and the definition
// closes.
void CloseDefinition() {
    Runtime& rt = Rt();
    AreaPut(rt.symbols, Cs().ws.definition + kSymbolBodyWord, Code(kPendingBodyWord));
    SetCode(kPendingBodyWord, 0);
    std::int32_t state = 0;
    AreaGet(rt.symbols, Cs().ws.definition + kSymbolBodyState, &state);
    Cs().ws.definition = 0;
    Cs().ws.deferred = false;
    // The body stays: what follows is compiled behind its END.
    Cs().ws.statement_start = static_cast<std::int32_t>(rt.emit_index);
    if (state < -1) rt.suspend_code = kSuspendDefineLines;
}

// Whether the EQUATIONS procedure being defined has its unknowns and one
// equation per unknown (true for every other procedure).
bool EquationsComplete(std::uint32_t procedure) {
    if (SymWord(procedure, symw::kProcKind) != kProcEquations) return true;
    const std::int32_t unknowns = SymWord(procedure, symw::kProcUnknowns);
    std::int64_t equations = 0;
    std::int32_t link = SymWord(procedure, symw::kProcEntry);
    for (std::int32_t next; link > 0 && (next = Code(static_cast<std::uint32_t>(link))) > link;
         link = next)
        ++equations;
    return unknowns >= 10 && equations == VarSize(static_cast<std::uint32_t>(unknowns));
}

void End() {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    Emit(kJobEnd);
    if (rt.error != 0) return;
    if (Cs().ws.block_chain == 0) {
        if (Cs().ws.definition == 0) return RtSetError(kErrEndWithoutBlock);
        // A faulty system is closed all the same, so that the lines after
        // it are not taken as its equations.
        const bool complete = EquationsComplete(Cs().ws.definition);
        CloseDefinition();
        if (!complete) RtSetError(kErrEquationCount);
        return;
    }
    const std::uint32_t end = rt.emit_index;
    if (end >= kLinkIndexLimit) return RtSetError(kErrCodeFull);
    const std::uint32_t head = Cs().ws.block_chain;
    const std::int32_t code = Code(head);
    if (code == kJobDoIf) {
        for (std::uint32_t at = head;;) {
            const std::int32_t link = Code(at + 2);
            if (link == 0) {
                SetCode(at + 2, static_cast<std::int32_t>(end));
                break;
            }
            const std::uint32_t next = static_cast<std::uint32_t>(link & kLinkIndexMask);
            const std::uint32_t condition = next - static_cast<std::uint32_t>(link >> 19);
            const std::uint32_t distance = condition - at;
            if (distance > static_cast<std::uint32_t>(kLinkDistanceMax))
                return RtSetError(kErrPartTooLong);
            SetCode(at + 2, static_cast<std::int32_t>(distance << 19 | end));
            at = next;
        }
    } else {
        const std::uint32_t exit = head + (code == kJobAsk ? 3 : 2);
        SetCode(exit, Code(exit) + static_cast<std::int32_t>(end));
    }
    Cs().ws.block_chain = static_cast<std::uint32_t>(Code(head + 1));
    if (Cs().ws.block_chain == 0 && Cs().ws.definition == 0)
        Cs().ws.statement_start = c.outer_first;
}

bool IsArrayDbVariable() {
    const NameState& n = Cs().names;
    std::int32_t file_kind = 0;
    return n.kind == kRefVariable && n.reference > 0 &&
           AreaGet(Rt().symbols, static_cast<std::uint32_t>(n.reference) + kSymbolFileKind,
                   &file_kind) &&
           file_kind == kArrayDbFile;
}

// Compiles the statement of the command word by its class.
void Dispatch() {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    const int syntax = c.syntax == 0 ? 0 : c.syntax + c.syntax_offset;
    switch (c.command_class) {
        case 14:
            if (Cs().ws.definition != 0) return RtSetError(kErrNotInDefinition);
            [[fallthrough]];
        case 2:
            if (c.statement_code == kJobAsk && Cs().ws.definition == 0)
                return RtSetError(kErrOnlyInDefinition);
            Emit(c.statement_code);
            CommandCalls.CompileStatementBySyntax(syntax);
            if ((c.statement_code == 1 || c.statement_code == 49) &&
                rt.emit_index == static_cast<std::uint32_t>(Cs().ws.statement_start) + 1)
                Emit(0);
            // An ASK and a loop over files (class 2) open a block too.
            if (c.statement_code == kJobAsk || c.statement_code == kJobDoSet)
                OpenBlock(Cs().ws.statement_start);
            return CheckLineUsed();
        case 1:
            return CommandCalls.StoreCompiledDefinition();
        case 3:
        case 13:
            Emit(c.statement_code);
            if (c.command_class == 13) CommandCalls.CompileStatementBySyntax(syntax);
            return;
        case 4:
            SegSetStatementKind(c.statement_code);
            SegStoreOp(0);
            // A cut-back moves the emit index back to its mark's: the
            // statement ends there.
            if (rt.error == 0) Cs().ws.statement_start = static_cast<std::int32_t>(rt.emit_index);
            return;
        case 5:
        case 8:
            if (c.command_class == 5 && (c.statement_code == 1 || c.statement_code == 2) &&
                IsArrayDbVariable())
                return CommandCalls.DefCompile(c.statement_code + kAdbKindOffset);
            return CommandCalls.StoreCompiledDefinition();
        case 6:
            CpResetProgram();
            rt.emit_index = 1;
            Cs().ws.statement_start = 1;
            Cs().ws.execution_index = 0;
            return CommandCalls.CompileStatementBySyntax(syntax);
        case 7:
            Else();
            return CheckLineUsed();
        case 9:
            return CommandCalls.TwdCompile(c.syntax);
        case 10:
            return End();
        case 11:
            LexNextToken();
            CmpResolveName();
            if (rt.error == 0) CommandCalls.CmpAssignment();
            return CheckLineUsed();
        case 12: {
            CommandCalls.CmpAssignment();
            const int code = c.statement_code;
            if (rt.error == 0 && code >= kJobDoIf && code <= 18) {
                const std::uint32_t header = rt.emit_index;
                Emit(code);
                Emit(0);
                Emit(0);
                if (code != kJobDoIf) Emit(static_cast<std::int32_t>(Cs().ws.statement_start));
                OpenBlock(header);
            }
            return CheckLineUsed();
        }
        case 15:
            return CommandCalls.CmpStatement(c.command == kTemplateCommand ? c.override_syntax
                                                                           : c.syntax);
        case 16:
            return CommandCalls.DefCompile(c.statement_code);
        default:
            return RtSetError(kErrNoClass);
    }
}

// Runs the statement (or the outermost block just closed) when nothing is
// open; keeps it otherwise.
void RunOrKeep() {
    Runtime& rt = Rt();
    if (rt.error == 0 && rt.emit_index >= rt.code.capacity) RtSetError(kErrCodeFull);
    if (rt.error != 0 || rt.suspend_code != 0) return;
    if (Cs().ws.definition != 0 || Cs().ws.block_chain != 0) {
        Cs().ws.deferred = true;
        return;
    }
    Cs().ws.deferred = false;
    Emit(kJobEnd);
    if (rt.error != 0) return;
    Cs().ws.execution_index = Cs().ws.statement_start;
    rt.statement_pointer = static_cast<std::int32_t>(Cs().ws.statement_start) - 1;
    CommandCalls.StmtRun();
}

// After a statement: the emit index back to where it began, unless its class
// keeps what it compiled.
void StatementDone() {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    if (Cs().ws.deferred || c.command_class == 3 || c.command_class == 13) return;
    rt.emit_index = Cs().ws.statement_start;
}

// The line as "run editor " + the line, when it fits the line buffer and the
// session has a command screen to run an editor from; false otherwise.
bool RewriteAsEditorCommand() {
    Runtime& rt = Rt();
    if (SessInterfaceMode() != 0 || rt.line_length + kEditorCommandBytes > kLineBytes) return false;
    std::memmove(rt.line + kEditorCommandBytes, rt.line, static_cast<std::size_t>(rt.line_length));
    std::memcpy(rt.line, kEditorCommand, kEditorCommandBytes);
    rt.line_length += kEditorCommandBytes;
    rt.line[rt.line_length] = 0;
    return true;
}

// Handles a line kind: leaves, restarts, resumes, or resets the program.
Step LineKind(int kind) {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    c.line_kind = kind;
    c.syntax_offset = kLineKindDecode;
    Cs().ws.statement_start = 0;
    if (kind == 1) {
        rt.suspend_code = kSuspendLeave;
        return Step::kDone;
    }
    if (kind == 2) {
        SessRestart();
        rt.line_length = -1;
        return Step::kDone;
    }
    if (kind == 7) {
        if (CpResumeProgram(true) == 1) {
            CommandCalls.StmtRun();
            return rt.error != 0 ? Step::kReport : Step::kDone;
        }
        return Step::kDone;
    }
    if (kind != 3 && rt.out.window != nullptr) TwnOpen(*rt.out.window);
    if (kind != kLineKindDecode && kind != 4) {
        while (CpPopFrame()) {
        }
        CpResetProgram();
        c.line_kind = kind;
    }
    return Step::kStatement;
}

Step NewLine() {
    Runtime& rt = Rt();
    if (rt.line_length < 1) {
        if (PpInputFileMode()) {
            rt.suspend_code = kSuspendSessionCommand;
            return Step::kDone;
        }
        rt.line_length = 0;
        return LineKind(kLineKindDecode);
    }
    rt.scan_position = 0;
    CommandState& c = Cmd();
    c.syntax_offset = kLineKindDecode;
    c.line_kind = kLineKindDecode;
    CpDecodeCommand();
    if (rt.error != 0) {
        if (!RewriteAsEditorCommand()) return Step::kReport;
        rt.error = 0;
    }
    rt.scan_position = 0;
    return Step::kStatement;
}

Step Statement() {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    c.command_class = 0;  // none until the statement is decoded
    Cs().ws.statement_start = Cs().ws.execution_index = rt.emit_index;
    std::int32_t word = 0;
    if (c.line_kind == kLineKindDecode) {
        word = CpDecodeCommand();
    } else {
        CommandCalls.CompileStatementBySyntax(c.line_kind);
        word = rt.error == 0 ? 13 * 4096 : 0;
    }
    if (rt.error != 0) return Step::kReport;
    if (word == 0) {
        rt.suspend_code = kSuspendNextStatement;
        return Step::kDone;
    }
    if (word < 0) {
        rt.suspend_code = kSuspendLeave;
        return Step::kDone;
    }
    c.command = word;
    c.command_class = word / 4096;
    c.statement_code = (word / 64) % 64;
    c.syntax = word % 64;
    Dispatch();
    if (rt.suspend_code != 0 && rt.error == 0) return Step::kDone;
    return Step::kRun;
}

// After a statement is run, kept, or continued: waits, reports, or reads on.
Step AfterStep() {
    Runtime& rt = Rt();
    if (rt.suspend_code != 0 && rt.error == 0) return Step::kDone;
    if (rt.error != 0) return Step::kReport;
    StatementDone();
    rt.suspend_code = kSuspendNextStatement;
    return Step::kDone;
}

Step Run() {
    RunOrKeep();
    return AfterStep();
}

// Whether a definition statement is kept though its compile was reported:
// class 1, but not codes 3, 5 and 9.
bool StoredDespiteError() {
    const CommandState& c = Cmd();
    return c.command_class == 1 && c.statement_code != 3 && c.statement_code != 5 &&
           c.statement_code != 9;
}

Step Answer(int answer) {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    rt.error = 0;
    bool block_reads_on = false;
    if (answer == 0 && StoredDespiteError()) {
        c.command_class = 0;  // once: an error of the store itself is only reported
        rt.suspend_code = 0;
        CommandCalls.StoreCompiledDefinition();
        if (rt.error != 0) return Step::kReport;
        block_reads_on = rt.suspend_code == kSuspendStoreDefinition;
    }
    rt.emit_index = Cs().ws.statement_start;
    if (answer == kLeaveAnswer) {
        rt.suspend_code = kSuspendLeave;
    } else if (answer != 0) {
        c.parked_input = Cs().input.input_file;
        Cs().input.input_file = nullptr;
        rt.suspend_code = kSuspendAfterReport;
    } else if (!block_reads_on) {  // a DEFINE block goes on with its next line
        rt.suspend_code = kSuspendNextStatement;
    }
    return Step::kDone;
}

// Reports the error word; error 30 ends the line quietly.
Step Report() {
    Runtime& rt = Rt();
    if (rt.error == kErrStopQuietly) {
        rt.error = 0;
        rt.emit_index = Cs().ws.statement_start;
        rt.suspend_code = kSuspendNextStatement;
        return Step::kDone;
    }
    const int answer = RtReportError(0);
    if (rt.suspend_code == kSuspendReportPending) return Step::kDone;  // its window waits
    return Answer(answer);
}

// Where the loop goes on after an error report the user answered.
Step AfterReport() {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    Cs().input.input_file = c.parked_input;
    c.parked_input = nullptr;
    if (rt.error == 0) {
        rt.suspend_code = kSuspendNextStatement;
        return Step::kDone;
    }
    PpSetInputFile(nullptr, nullptr);
    if (!CpPopFrame()) OutSetTarget(OutTarget::kStdout, nullptr);
    rt.error = 0;
    rt.emit_index = Cs().ws.statement_start;
    if (rt.io_status != 0) return LineKind(rt.io_status);
    rt.line_length = 0;
    return Step::kNewLine;
}

Step AfterRun() {
    CommandCalls.StmtRun();
    return AfterStep();
}

// The first step of a re-entry by the suspend code.
Step Entry() {
    Runtime& rt = Rt();
    const int code = rt.suspend_code;
    switch (code) {
        case kSuspendNone:
            ConShowCursor(0);
            while (CpPopFrame()) {
            }
            return Step::kNewLine;
        case 1:
        case 2:
        case kSuspendLeave:
        case kSuspendNextStatement:
            rt.suspend_code = 0;
            if (rt.error == 0) return Step::kStatement;
            // A break goes back into the suspended program when the
            // program asked for that.
            if (rt.error == kErrStopQuietly && Cmd().break_resume > 0 &&
                CpResumeProgram(false) == 1) {
                rt.error = 0;
                return AfterRun();
            }
            return Step::kReport;
        case kSuspendAfterReport:
            rt.suspend_code = 0;
            return AfterReport();
        case kSuspendSessionCommand: {
            rt.suspend_code = 0;
            const int kind = rt.event_word / 256 - 30;
            return LineKind(kind >= 0 && kind <= kLineKindDecode ? kind : kLineKindDecode);
        }
        case kSuspendReportPending: {
            const int answer = RtReportError(0);
            return Answer(answer);
        }
        case kSuspendDefineLines:
            rt.suspend_code = 0;
            // With no DEFINE block open (a procedure's DEFINE lines follow)
            // the line is compiled as any statement.
            if (Cs().define_block.kind == 0) return Step::kStatement;
            CommandCalls.DefCompile(0);
            return AfterStep();
        default:
            break;
    }
    const bool compile_step = code == kSuspendLineKindStep || code == kSuspendBodyExpression ||
                              code == kSuspendStoreDefinition ||
                              (code >= kSuspendTextDefFirst && code <= kSuspendTextDefLast);
    // The statement dispatcher continues the wait its code names.
    if (!compile_step) return AfterRun();
    rt.suspend_code = 0;
    if (code == kSuspendLineKindStep) {
        CommandCalls.CompileStatementBySyntax(Cmd().line_kind);
    } else if (code == kSuspendBodyExpression) {
        CommandCalls.CompileBodyExpression();
        // Its "end" line closed the lines of a procedure defined by them.
        if (rt.error == 0 && rt.suspend_code == 0 && Cs().ws.definition != 0) End();
    } else if (code == kSuspendStoreDefinition) {
        CommandCalls.StoreCompiledDefinition();
    } else {
        CommandCalls.TwdCompile(Cmd().syntax);
    }
    return AfterStep();
}

// Reads the loop's next line: a logical line (mode 6) or a physical one
// (7). False when the session waits: for keys, or, when an input file that
// CpRunCommandInput runs has ended, for its caller.
bool ReadForLoop(int mode) {
    const int read =
        mode == kModeNextStatement ? PpNextStatement(nullptr, 0) : PpReadLine(nullptr, 0);
    if (read == kPpEnd) {
        // The input file has ended: lines come from the keys again.
        PpSetInputFile(nullptr, nullptr);
        return Cmd().input_runs == 0 && ReadForLoop(mode);
    }
    if (read == kPpLine) return true;
    // The line is typed: the prompt line says what is awaited.
    if (PpEditing()) CpShowPromptLine(CpPromptLineWindow(), kDefaultPrompt);
    return false;
}

}  // namespace

void CpCommandLoop() {
    Step step = Entry();
    for (int guard = 0; step != Step::kDone && guard < 64; ++guard) {
        switch (step) {
            case Step::kNewLine:
                step = NewLine();
                break;
            case Step::kStatement:
                step = Statement();
                break;
            case Step::kRun:
                step = Run();
                break;
            case Step::kReport:
                step = Report();
                break;
            case Step::kDone:
                break;
        }
    }
}

void CpResetProgram() {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    // The reserved words are cleared and never compiled or defined over:
    // code words 10-19 head the symbol chains, and a variable's first cell
    // 0 would read as "no data". A nested session's areas start past them.
    rt.emit_index = kReservedCodeWords;
    for (int i = 0; i < kReservedCodeWords; ++i)
        AreaPut(rt.code, static_cast<std::uint32_t>(i), 0);
    for (int i = 0; i < kSymbolClearWords; ++i)
        AreaPut(rt.symbols, static_cast<std::uint32_t>(i), 0);
    for (int i = 0; i < kDataClearWords; ++i)
        AreaPut(rt.values, static_cast<std::uint32_t>(i), 0);
    rt.symbols.used = std::max<std::uint32_t>(rt.symbols.used, kSymbolClearWords);
    rt.values.used = std::max<std::uint32_t>(rt.values.used, kDataClearWords);
    rt.error = 0;
    rt.io_status = 0;
    CpResumeProgram(false);  // forgets the suspended program
    rt.current_procedure = 0;
    rt.current_record = 0;
    Cs().ws.definition = 0;
    Cs().ws.block_chain = 0;
    Cs().define.kind = 0;
    Cs().define.awaiting = false;
    Cs().define_block = DefBlockState();
    c.outer_first = 0;
    Cs().ws.deferred = false;
}

void CpSetPendingInputMode(int mode) {
    Cmd().pending_mode = mode;
}

void CpSetLoopMode(int mode) {
    Cmd().line_kind = mode;
}

void CpSessionStep() {
    Runtime& rt = Rt();
    CommandState& c = Cmd();
    CpOpenCommandWindow();
    const TwnWindow* window = rt.out.window;
    // At most one pass per input mode the step can meet: each either waits,
    // runs the loop, or reads a reply from the input file, whose end stops it.
    for (int pass = 0; pass < 64; ++pass) {
        bool run = true;
        switch (c.pending_mode) {
            case kModeReplyAfterPrompt:
                if (rt.event_word / 256 > kLastEventKind) return;
                CpShowPromptLine(CpPromptLineWindow(), 0);
                [[fallthrough]];
            case kModeReply:
                if (rt.event_word / 256 == kEscapeKey) RtSetError(kErrStopQuietly);
                if (rt.event_word / 256 == kHelpKey) RtSetError(kHelpError);
                break;
            case kModeNextStatement:
            case kModeNextLine:
                if (!ReadForLoop(c.pending_mode)) return;
                break;
            case kModeEdit:
                if (PpEditKeys() == 0) return;
                if (rt.suspend_code >= kSuspendEditFirst && CpPromptWindowVar() != 0)
                    CpCloseWindowVar(CpPromptWindowVar());
                rt.line[rt.line_length < 0 ? 0 : rt.line_length] = 0;
                break;
            case kModeClearEvent:
                rt.event_word = 0;
                break;
            default:
                break;
        }
        c.pending_mode = kModeNone;
        while (run) {
            run = false;
            CpCommandLoop();
            if (rt.suspend_code == 0) return;
            const int mode = ModeOfSuspend(rt.suspend_code);
            c.pending_mode = mode;
            switch (mode) {
                case kModeShowLine:
                case kModeShowLine2:
                    rt.line[rt.line_length < 0 ? 0 : rt.line_length] = 0;
                    ConShowPrompt(rt.line);
                    rt.suspend_code = 0;
                    return;
                case kModeLeave:
                    rt.suspend_code = 0;
                    return;
                case kModeReplyAfterPrompt:
                    CpShowPromptLine(CpPromptLineWindow(), kDefaultPrompt);
                    [[fallthrough]];
                case kModeReply:
                case kModeNothing:
                    if (!PpInputFileMode()) return;
                    {
                        const unsigned char* text = LangText(kReplyPrompt);
                        PpPromptReply(text ? reinterpret_cast<const char*>(text + 1) : "",
                                      text ? text[0] : 0);
                    }
                    break;  // back to acting on the mode
                case kModeNextStatement:
                case kModeNextLine:
                    if (!ReadForLoop(mode)) return;
                    c.pending_mode = kModeNone;
                    run = true;
                    break;
                case kModeEdit: {
                    const int code = rt.suspend_code;
                    const bool line_edit = code == 13 || code == 22;
                    std::string text;
                    if (const LangDescription* d = LangLoaded())
                        text = d->Prompt(line_edit ? kSuspendLineEditPrompt
                                                   : PromptOfSuspend(code) / 2 + 1);
                    const TwnWindow* edit_window = line_edit ? nullptr : window;
                    TwnWindow prompt_window;
                    if (!line_edit && CpPromptWindowVar() != 0) {
                        // The screen under it is saved on opening and put
                        // back when the line is done.
                        std::int32_t rectangle[3] = {};
                        CpOpenWindowVar(CpPromptWindowVar(), rectangle);
                        std::memcpy(&prompt_window, rectangle, sizeof prompt_window);
                        if (rt.error == 0) edit_window = &prompt_window;
                        rt.error = 0;  // a broken variable: the line is edited where it was
                    }
                    PpEditLine(text.data(), static_cast<int>(text.size()), edit_window);
                    return;
                }
                default:
                    return;
            }
        }
    }
}

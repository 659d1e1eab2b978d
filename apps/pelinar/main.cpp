// Pelinar, the main program: installs the functions of the layers above the
// platform into the hooks through which the lower layers call them, then
// runs the program's start, its message loop and its end (WndMain).
//
// Each built layer installs its functions here, one line each; a hook left
// empty does without its layer (platform/window/main_window.h,
// runtime/hooks/hook.h). The compiler's command session and the statement
// dispatcher are installed: typed lines are decoded, assignments, conditions,
// statements of a syntax entry and of a syntax string compiled, and run;
// the interface system's screens take the window events. Statement
// executors not built yet leave their entries empty, and language code that
// needs them gets error 533.
#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_interface.h"
#include "compiler/defs/def_segment.h"
#include "compiler/defs/def_textmode.h"
#include "compiler/expr/expression.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/names/names.h"
#include "compiler/operands/operand_list.h"
#include "compiler/session/dump.h"
#include "compiler/session/frames.h"
#include "compiler/session/windows.h"
#include "compiler/session/workspace.h"
#include "compiler/statements/definition_store.h"
#include "compiler/statements/statement_syntax.h"
#include "compiler/syntax/syntax.h"
#include "compiler/writers/emit_interface.h"
#include "compiler/writers/obj_writer.h"
#include "host/base/show_commands.h"
#include "host/files/command_line.h"
#include "host/ipc/cross_process.h"
#include "interface/actions/action_step.h"
#include "interface/actions/design_screens.h"
#include "interface/controls/control_types.h"
#include "interface/engines/eng_cmd.h"
#include "interface/events/events.h"
#include "interface/html/html_text.h"
#include "interface/html/html_view.h"
#include "interface/lists/eng_ist.h"
#include "interface/lists/list_sources.h"
#include "interface/pane_controls/pane_control_types.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/list_panes_derived.h"
#include "interface/panes/text_pane.h"
#include "interface/screens/screens.h"
#include "interface/sessions/session_objects.h"
#include "jobs/ask/ask.h"
#include "jobs/ask/file_loop.h"
#include "jobs/ask/select_options.h"
#include "jobs/ask/write_table.h"
#include "jobs/browser/browse_table.h"
#include "jobs/choosers/item_chooser.h"
#include "jobs/choosers/list_chooser.h"
#include "jobs/copy/copy.h"
#include "jobs/data/data_sets.h"
#include "jobs/data/data_statements.h"
#include "jobs/dialogs/dialog.h"
#include "jobs/dialogs/menu_statement.h"
#include "jobs/dialogs/select_data.h"
#include "jobs/dispatch/executors.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/output/value_list.h"
#include "jobs/plot/plot.h"
#include "jobs/simulation/simulation.h"
#include "jobs/stats/statistics.h"
#include "jobs/textmode/subsystem.h"
#include "platform/console/console.h"
#include "platform/window/main_window.h"
#include "runtime/engines/eng_cnv.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/hooks/interface_hooks.h"
#include "runtime/session/session.h"
#include "runtime/startup/startup.h"

namespace {

constexpr HINSTANCE kInstance = 1;  // the program's one module

void InstallHooks() {
    // The runtime, as the main window and the console call it.
    WndCalls.AppInitialize = AppInitialize;
    WndCalls.AppTerminate = AppTerminate;
    WndCalls.InstallEngCnv = InstallEngCnv;
    WndCalls.InstallEngCmd = InstallEngCmd;
    ConCalls.SessWindow = SessWindow;
    ConCalls.WindowHeld = ScrHoldsWindow;

    // The compiler, as the runtime calls it.
    CompilerCalls.LangText = LangText;
    CompilerCalls.LangReadRecord = LangReadRecord;
    CompilerCalls.LangReadExtRecord = LangReadExtRecord;
    CompilerCalls.LangResolveFileName = LangResolveFileName;
    CompilerCalls.CpSessionStep = CpSessionStep;
    CompilerCalls.CpRunCommandInput = CpRunCommandInput;
    CompilerCalls.CpResetProgram = CpResetProgram;
    CompilerCalls.CpSetPendingInputMode = CpSetPendingInputMode;
    CompilerCalls.CpSetLoopMode = CpSetLoopMode;
    CompilerCalls.CpPopFrame = CpPopFrame;
    CompilerCalls.CpDumpWords = CpDumpWords;
    CompilerCalls.CpSaveAreaBytes = CpSaveAreaBytes;
    CompilerCalls.CpOpenWindowVar = CpOpenWindowVar;
    CompilerCalls.CpCloseWindowVar = CpCloseWindowVar;
    CompilerCalls.WsShowUsage = WsShowUsage;
    CompilerCalls.EmitInterfaceSource = EmitInterfaceSource;
    CompilerCalls.EmitObjectSource = EmitObjectSource;
    CompilerCalls.CmpLookupName = CmpLookupName;
    CompilerCalls.CmpOperandList = CmpOperandLiteral;
    CompilerCalls.DefSplitPath = DefSplitPath;
    CompilerCalls.CmpSetElementIndex = CmpSetElementIndex;

    // The expression compiler, as the command loop calls it.
    CommandCalls.CmpAssignment = CmpAssignment;
    CommandCalls.CmpStatement = CmpStatement;
    CommandCalls.CompileBodyExpression = CompileBodyExpression;

    // The statement dispatcher, as the command loop and the main window call
    // it.
    CommandCalls.StmtRun = StmtRun;
    WndCalls.ContinueSession = StmtContinueSession;
    // The command loop's statement compilers.
    CommandCalls.CompileStatementBySyntax = CompileStatementBySyntax;
    CommandCalls.StoreCompiledDefinition = StoreCompiledDefinition;
    CommandCalls.DefCompile = DefCompile;
    CommandCalls.CpMatchTemplateCommand = CpMatchTemplateCommand;
    CommandCalls.TwdCompile = TwdCompile;

    // The statement executors, as the dispatcher and the runtime call them.
    JobExecutors()[static_cast<std::size_t>(Executor::kWriteText)] = JobWriteText;
    JobExecutors()[static_cast<std::size_t>(Executor::kTwdExecute)] = TwdExecute;
    JobExecutors()[static_cast<std::size_t>(Executor::kValueList)] = JobReadValues;
    JobExecutors()[static_cast<std::size_t>(Executor::kSort)] = JobSort;
    JobExecutors()[static_cast<std::size_t>(Executor::kCopy)] = JobCopy;
    JobExecutors()[static_cast<std::size_t>(Executor::kDecodeRecord)] = JobDecodeRecord;
    JobExecutors()[static_cast<std::size_t>(Executor::kSortFile)] = JobSortFile;
    JobExecutors()[static_cast<std::size_t>(Executor::kAddUnitEntry)] = JobAddUnitEntry;
    JobExecutors()[static_cast<std::size_t>(Executor::kRegisterExternal)] = JobRegisterExternal;
    JobExecutors()[static_cast<std::size_t>(Executor::kWriteUnitsTemp)] = JobWriteUnitsTemp;
    JobExecutors()[static_cast<std::size_t>(Executor::kStatistics)] = JobStatistics;
    JobExecutors()[static_cast<std::size_t>(Executor::kSetTime)] = JobSetTime;
    JobExecutors()[static_cast<std::size_t>(Executor::kRateLevel)] = JobRateLevel;
    JobExecutors()[static_cast<std::size_t>(Executor::kChartSetup)] = JobChartSetup;
    JobExecutors()[static_cast<std::size_t>(Executor::kChartDraw)] = JobChartDraw;
    JobExecutors()[static_cast<std::size_t>(Executor::kBrowseTable)] = JobBrowseTable;
    JobExecutors()[static_cast<std::size_t>(Executor::kSelectDataOrIndex)] = JobSelectDataOrIndex;
    JobExecutors()[static_cast<std::size_t>(Executor::kDialog)] = JobDialog;
    JobExecutors()[static_cast<std::size_t>(Executor::kDialogRun)] = DialogRun;
    JobExecutors()[static_cast<std::size_t>(Executor::kMenu)] = JobMenu;
    JobExecutors()[static_cast<std::size_t>(Executor::kSelectOptions)] = JobSelectOptions;
    JobExecutors()[static_cast<std::size_t>(Executor::kAsk)] = JobAsk;
    JobExecutors()[static_cast<std::size_t>(Executor::kReadVariable)] = JobReadVariable;
    ExecutorCalls.JobStepFileLoop = JobStepFileLoop;
    JobExecutors()[static_cast<std::size_t>(Executor::kWriteTable)] = JobWriteTable;
    ExecutorCalls.WriteSetElementLabel = WriteSetElementLabelValue;
    ExecutorCalls.FetchOperandAt = FetchOperandAt;
    ExecutorCalls.EntReadValues = EntRunMenu;
    ExecutorCalls.EntPickFile = EntPickFile;
    ExecutorCalls.EntPickFromFile = EntPickFromFile;
    ExecutorCalls.EntPickSetMembers = EntPickSetMembers;
    ExecutorCalls.EntPickSymbol = EntPickSymbol;
    JobExecutors()[static_cast<std::size_t>(Executor::kSetOperation)] = JobSetOperation;
    ExecutorCalls.JobOpenDefinedFile = JobOpenDefinedFile;
    ExecutorCalls.SolveEquations = SolveEquations;

    // The interface system, as the runtime calls it.
    InterfaceCalls.LsrcCreateRecordList = LsrcCreateRecordList;
    InterfaceCalls.LsrcCopyToArray = LsrcCopyToArray;
    InterfaceCalls.RecordListFillFromArray = RecordListFillFromArray;
    InterfaceCalls.HtmlGetPlainText = HtmlGetPlainText;
    InterfaceCalls.InstallEngIst = InstallEngIst;
    InterfaceCalls.ScrInitObject = ScrInitSessionObject;
    InterfaceCalls.ScrAttachObject = ScrAttachSessionObject;
    InterfaceCalls.ScrSetFocusObject = ScrSetFocusSessionObject;
    InterfaceCalls.ScrFocus = ScrFocusSession;
    InterfaceCalls.ScrTopObject = ScrTopObjectOf;
    InterfaceCalls.ScrCurrentObject = ScrCurrentObjectOf;
    InterfaceCalls.ScrOpen = ScrOpenScreen;
    InterfaceCalls.ScrClientArea = ScrClientAreaOf;
    InterfaceCalls.ScrKeepPicture = ScrKeepPicture;
    InterfaceCalls.ScrCloseCurrent = ScrCloseCurrent;
    InterfaceCalls.ScrRebuildPatched = ScrRebuildPatched;
    InterfaceCalls.ScrSaveScreenState = ScrSaveScreenState;
    InterfaceCalls.ScrRestoreScreenState = ScrRestoreScreenState;
    InterfaceCalls.OpenDesignScreens = [] { OpenDesignScreens(); };
    InterfaceCalls.OpenSelectSetScreen = [](std::uint32_t set) { OpenSelectSetScreen(set); };

    // The interface system's screen handlers, as the main window calls
    // them, and the action step of WHEN lists.
    ScrInstallWindowHandlers();
    WndCalls.ActionStep = ActionStep;
    // The control types' constructors and the container's builder.
    CtlInstallControlTypes();
    CtlInstallPaneControlTypes();
    PaneInstallBaseKinds();
    PaneInstallTextKinds();
    PaneInstallDerivedKinds();
    HtmlViewRegister();
}

}  // namespace

int main() {
    // Joins the other processes: the worker's windows, the single-instance
    // mutex.
    InstallCrossProcessHost();
    InstallHooks();
    return WndMain(kInstance, 0, GetCommandLine(), SW_SHOWNORMAL);
}

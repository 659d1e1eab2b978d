// The statement executors that the dispatcher hands statements to, one row
// each. An executor works on the statement at the statement start (its
// words from Js().statement_start), leaves the statement pointer on the
// statement's last word, and may wait (SuspendCode); it is called again with
// the code standing to go on. Entries not built yet are null: the statement
// then gives error 533 ("This statement is not available.").
//
//   EXECUTOR            CALLED FOR                       ARGUMENT
//   BrowseTable         codes 2, 14, 44; resumes 9, 13, 14
//   ReadVariable        code 3; resume 15
//   Copy                code 4
//   SelectOptions       code 5
//   SetOperation        code 7
//   ValueList           code 9; resumes 18, 19           1
//   Ask                 code 19; resume 17
//   WriteText           code 23; resume 8
//   ChartSetup          code 24 (before ChartDraw)       0
//   ChartDraw           code 24
//   Sort                code 26
//   Dialog              code 33; resumes 25, 31
//   Menu                code 34; resumes 21-23, 26, 33
//   SelectDataOrIndex   code 37; resume 16
//   Statistics          code 38
//   RegisterExternal    code 40 with a mode of 5 or more
//   DecodeRecord        code 41
//   RateLevel           codes 46, 47; a TIME procedure's  0 RATE, 1 LEVEL,
//                       end                               2 end of a pass
//   SetTime             code 48
//   TwdExecute          code 51
//   SortFile            code 55
//   AddUnitEntry        code 56
//   DialogRun           HELP with a help name; resumes   the I/O status
//                       24, 30                           (the name is
//                                                        Js().help_name)
//   WriteUnitsTemp      RUN mode 4: writes "units.tmp"
//   WriteTable          code 2 with mode 0 (WRITE of a table)
#pragma once

#include <cstddef>

enum class Executor : std::size_t {
    kBrowseTable,
    kReadVariable,
    kCopy,
    kSelectOptions,
    kSetOperation,
    kValueList,
    kAsk,
    kWriteText,
    kChartSetup,
    kChartDraw,
    kSort,
    kDialog,
    kMenu,
    kSelectDataOrIndex,
    kStatistics,
    kRegisterExternal,
    kDecodeRecord,
    kRateLevel,
    kSetTime,
    kTwdExecute,
    kSortFile,
    kAddUnitEntry,
    kDialogRun,
    kWriteUnitsTemp,
    kWriteTable,
    kCount,
};

using ExecutorFunction = void (*)(int argument);

// The table, indexed by Executor; filled where the executors are built
// (jobs/dispatch/executors.cpp).
ExecutorFunction* JobExecutors();

// Runs `e` with `argument`; error 533 when it is not built.
void JobRun(Executor e, int argument = 0);

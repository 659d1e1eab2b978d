// What the search library's numbered codes mean, in words, for the messages
// of the programs and tools that report them: the codes of the result
// database and its re-run (1000 to 1100), the query parser (103 to 116,
// 1300 to 1309), the query model (1200 to 1210), the weighted terms (1250,
// 1251), the scoring set-up (1320 to 1329), relevance feedback (1351 to
// 1386), re-scoring (1500 to 1508), the settings (1530 to 1532) and the
// selected engines (1601), and the verdicts of RunMicroSearch on a page.
//
// The engine definition update has codes of its own (1001 to 1012,
// engine_files.h) that overlap the database block; they are not here.
#pragma once

#include <string>

namespace search {

// The meaning of code, or null for one not in the table (0 is none).
const char* SearchCodeMeaning(int code);

// "<meaning> (code <n>)", or "code <n>" for one not in the table.
std::string DescribeSearchCode(int code);

// What the verdict of RunMicroSearch on a page (as the worker's verdict
// line holds it) means: kept with its score, or why it was not kept.
std::string MicroSearchVerdictMeaning(int verdict);

}  // namespace search

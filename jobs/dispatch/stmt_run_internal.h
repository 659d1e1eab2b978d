// What the dispatcher's sources share: checked code words, the text
// operands joined in the line buffer, and the yield of a waiting statement.
#pragma once

#include <cstdint>

// The code word at `at`; outside the code buffer error 529 and 0.
std::int32_t StmtWord(std::int64_t at);
// Appends the text operand at `at` to the line buffer (rt.line_length its
// length so far; an empty line first takes the default text) and leaves the
// length in rt.line_length; false with the error word set (542 when it would
// not fit).
bool StmtAppendText(std::int64_t at);
// Posts the continuation of the current session to the main window, after
// it yielded with suspend code 62; nothing without a main window.
void StmtPostContinue();

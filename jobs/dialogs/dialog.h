// DIALOG (statement code 33) and the dialog viewer it and the HELP request
// share: a dialog file's index of topics shown in a text window, a topic
// chosen with the item chooser and its text viewed in a list, until the
// user leaves the index.
//
// Dialog file: a block file of 32-bit words, read through file unit 6
// (word positions from 0):
//
//   WORDS           CONTENT
//   0, 1            the index block's word position and its length in words
//   3k-1 .. 3k+1    topic k (from 1): its text's word position, its length
//                   in words, one word not read
//   index block     a line count (a byte, or 0 and a 16-bit count), that
//                   many coded text lines (the title), a byte N, then N
//                   topic labels: a length byte and the characters
//   topic text      a line count as above, then coded text lines
//
// Coded text lines as jobs/textmode/menu_lines.h reads them. The index
// block must be shorter than the code buffer's free room, a topic's text
// shorter than the value area's; every count and length read from the file
// is checked against the block it lies in.
//
// The index page: the title lines from the window's top, then the labels
// three a row from two columns in, each in a third of the window's width
// less four; prompt 6 on the prompt line. A topic's text is viewed in the
// same window. A statement that names a starting topic shows only that
// topic. At the end unit 6 is closed and the cells under the window put
// back.
//
// Statement: [33][option][text operand], and when the option is not -1 the
// starting topic in the word after the text operand.
//
// Resume codes: 24 the index's chooser and 30 a topic's view (DialogRun,
// as the HELP request); 25 and 31 the same under the DIALOG statement.
//
// Errors (error word):
//
//   ERROR  MEANING
//   30     Escape
//   750    the dialog file cannot be opened
//   751    its header cannot be read
//   752    the index block is too large, unreadable or damaged
//   753    a topic's directory entry is unreadable (or no topic of that number)
//   754    a topic's text is too large, unreadable or damaged
#pragma once

inline constexpr int kSuspendDialogIndex = 24;
inline constexpr int kSuspendDialogTopic = 30;
inline constexpr int kSuspendDialogStatementIndex = 25;
inline constexpr int kSuspendDialogStatementTopic = 31;
inline constexpr int kDialogUnit = 6;
inline constexpr int kErrDialogOpen = 750;
inline constexpr int kErrDialogHeader = 751;
inline constexpr int kErrDialogIndex = 752;
inline constexpr int kErrDialogEntry = 753;
inline constexpr int kErrDialogText = 754;

// The dispatcher's executor of code 33 and of resume codes 25 and 31.
void JobDialog(int argument);
// The HELP request's dialog (the name in Js().help_name, the starting topic
// the argument) and resume codes 24 and 30.
void DialogRun(int topic);

// EngMth: the application bridge (slot 11, opcode 202), through which
// language code reaches the search library: user specifications and their
// keyed values, the query and result-database operations, the status
// library, the worker and the browser, the engine editor and the form
// scanner.
//
// Operands in reading order (the first at the stack pointer); "text" is a
// StringOperand, ->r an address operand that receives the result word:
//
//   OP      OPERANDS                                   OPERATION
//   0       path text, ->r                             LoadUserSpecifications: spec handle
//   1-20    spec, ->r                                  a set of the spec (below): set handle
//   21      key text, set, ->r                         GetSpecValue
//   22      size, buffer, key text, set, ->r           GetSpecString (cut to the buffer)
//   23      value, key text, set, ->r                  SetSpecValue
//   24      value text, key text, set, ->r             SetSpecString
//   25      spec, path text, ->r                       SaveUserSpecifications
//   26      spec, ->r                                  UserSpecFree (its handles die)
//   27      extension text, name buffer, ->r           ReplaceFileExt in the buffer
//   28      size, buffer, name text, file text, ->r    HtmlGetPlainText
//   29      buffer, ->r                                StoredQueryTerms over the buffer
//   30      buffer, ->r                                QueryTermsOfText over the buffer
//   31      buffer, ->r                                RunQuery over the buffer (-1 for 0)
//   32      first text, second text, ->r               RerunMicroSearch(second, first)
//   33      first text, second text, ->r               CopyResultDatabase(second, first)
//   34      ->r                                        RunRelevanceFeedback
//   35      ->r                                        RescoreResultDatabase
//   36      with groups, spec, URL text, ->r           UpdateEngineDefinitions
//   37      ->r                                        LoadStatusLibrary
//   38      -                                          UnloadStatusLibrary
//   39      selector, buffer, number, ->r              CallStatusGet (cut to the buffer)
//   40      selector, text address, ->r                CallStatusSave
//   41      window, spec file text, ->r                StartWorker: process handle
//   42      URL text, ->r                              OpenUrlInBrowser
//   43      process                                    TerminateWorker
//   44      spec, name text, ->r                       ResultDocuments: reads them
//   45      n, ->final, ->m1 .. ->m5, title buffer,    ResultDocument n of those
//           URL buffer, ->r
//   46      process, ->r                               IsWorkerRunning
//   47      path text                                  LoadEngineFile
//   48      -                                          SaveEngineFile
//   49      -                                          FreeEngineEditSets
//   50      array, ->integer, text buffer, name text   GetEngineField
//   51      array, integer, text address, name text    SetEngineField
//   52, 53  record number                              EngineEditCopyOut, EngineEditCopyBack
//   54      ->r, name text                             SelectEngineByName
//   55      ->r, URL text                              ScanPageForms
//   56      two texts, six words                       nothing
//   57      names array, values array (0 none), set,   CopySpecSetToArray: a set's
//           ->r                                        records (keys) and their
//                                                      values into text arrays
//   58      queries array, spec, ->r                   SetUserQueryStrings: the
//                                                      non-empty elements
//   59      value text, key text, set, ->r             the key added (or its value
//                                                      set): 0, or -1
//   60      numbers text, database text, ->r           the numbers ("3 7, 12") as
//                                                      the database's marked
//                                                      documents: 0, -3 for a text
//                                                      that is not numbers, or
//                                                      MarkRelevantDocuments' code
//   61      n, ->r                                     the relevance of document n of
//                                                      those op 44 read; -1 past them
//   62      names array, values array (0 none), set,   CopyArrayToSpecSet: the
//           ->r                                        set's keys become exactly
//                                                      the non-blank names with
//                                                      their values: 0, -1, or
//                                                      1532 (nothing changed) for
//                                                      a name or value the
//                                                      section cannot hold
//   63      groups array, members array, tree, ->r     CopyGroupTreeToArrays: a
//                                                      group tree (ops 4, 8,
//                                                      20) as (group, member)
//                                                      pairs (below)
//   64      groups array, members array, tree, ->r     FillGroupTreeFromArrays:
//                                                      the tree made exactly
//                                                      the arrays' pairs
//                                                      (below)
//   65      path text, ->r                             CreateResultDatabase: an
//                                                      empty result database
//                                                      of the worker's sizes
//                                                      there: 0; 1 when a file
//                                                      is there already (kept);
//                                                      -1 none made
//
// Sets of ops 1-20: 1 filter domain list, 2 and 18 user query strings, 3
// engine group names, 4 engine group tree, 5 engine records, 6 engine list,
// 7 filter domain group names, 8 filter domain group tree, 9 filter values,
// 10 exclude list, 11 weighted terms, 12 weight values, 13 limit values, 14
// network values, 15 network strings, 16 application values, 17 application
// strings, 19 exclude words group names, 20 exclude words group tree.
//
// Op 44 reads every document of a result database (the ".vtd" and ".ifs"
// the name leads to, its extension replaced): its final score, the five
// methods' scores (each the rounded mean of its row over the
// specification's non-empty queries), title and address; r is their count,
// -1 (none kept) when the database cannot be read. Op 45 hands out document
// n (from 1) of them: r 0, or -1 with nothing written when there is no such
// document. SetSpecValue and
// SetSpecString never add a key, so 59 lets language code give a
// specification the settings its file left out. Ops above 65 consume
// nothing.
//
// Op 63 writes one element per pair in tree order (groups, then each
// group's members, case-blind alphabetical): a group without members as
// the group and a blank member, members marked deleted left out, the
// elements after the pairs made blank. r is the pair count; -2 when they do
// not all fit (more pairs than elements, a name longer than its element),
// the arrays then holding the pairs before the first that did not; -1 for a
// damaged tree or an array that is no text array.
//
// Op 64 takes the pairs of the elements whose group is not blank (a blank
// member: the group without one) and makes the tree exactly those groups
// and members, at the places the file's reader gives them: r 0; -2 for a
// member that is not a live name of the tree's member set (the Engine
// List, Filter Domain List or Exclude List); 1532 for a group name the
// section cannot hold (beginning with '*', holding '/' or a line break, too
// long) or a member it cannot hold; on -2 and 1532 nothing changed. -1 for
// an array that is no text array, or a store that fails as the tree is
// written (which may leave it part written). Both set error 531 for a
// handle that names no group tree of ops 4, 8 and 20.
//
// Specifications and their sets are runtime handles (a bad one sets error
// 531 and the operation is not done); processes are the host's handles.
// Every buffer written is bounded by its block's room; a text read from an
// address ends at its NUL or its block's end.
#pragma once

#include <cstdint>

std::uint32_t EngMth(std::uint32_t operation, std::uint32_t sp);
// Stores EngMth in its engine slot.
void InstallEngMth();

// Frees every specification language code still holds (the end of a run).
void EngMthFreeAll();

struct RecList;
// The record list a set handle of ops 1-20 names now (a key set's own
// list, *key_set then true), so that a list source can show the set;
// nullptr for a dead handle or a set that is no list. Sets no error: a
// list source asks on every use.
RecList* EngMthSetRecords(std::uint32_t handle, bool* key_set);

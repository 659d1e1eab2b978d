// EngSys: the system-services engine (slot 13, opcode 188), and the system
// services other parts of the program call directly: the single-instance
// check, the shell-command runner, the file-name iterator, the command line,
// memory and disk figures, the clipboard and the debug trace.
//
// Operands in push order (the last one listed lies at the stack pointer);
// ->p is an address operand that receives a word, "text" a StringOperand:
//
//   OP  OPERATION              OPERANDS (push order)
//   0   SysFileDialog (open)   one word (not used), name buffer, filter text,
//                              title text
//   1   SysClipboardHasFormat  ->p, format index
//   2   SysCloseHandle         handle, ->p (0: not wanted)
//   3   SysDeletePrinterDC     -
//   4   SysDeleteDC            context
//   5   RegKeyClose            key
//   6   SysCopyFile            ->p, source text, target text, fail-if-exists flag
//   7   SysWinHelp             data, command, file text (no help system: nothing)
//   8   SysEndPrintDoc         -
//   9   SysEndPrintDocOn       context
//   10  SysEndPrintPage        -
//   11  SysEndPrintPageOn      context
//   12  SysGetClipboardText    ->p, buffer, size
//   13  SysCommandLine         buffer
//   14  SysDiskFree            ->p, path text
//   15  SysMemoryStatus        ->load, ->total physical, ->free physical,
//                              ->total page file, ->free page file,
//                              ->total virtual, ->free virtual (0: skipped)
//   16  SysPrinterSize         ->p horizontal, ->p vertical
//   17  SysMoveFile            ->p, source text, target text
//   18  SysStartPrintDoc       -
//   19  SysStartPrintDocOn     context
//   20  SysDefaultPrinter      - (the context is dropped)
//   21  SysDefaultPrinter      ->p
//   22  SysPrintSetup          ->p
//   23  RegKeyCreate           ->p key, root number, path text
//   24  SysSetClipboardText    ->p, text
//   25  SysPrintText           text
//   26  SysTestPage            -
//   27  SysTestPageOn          context
//   28  SysPrintDialog         ->p context
//   29  RegGetAppString        ->p, subkey text, value-name text, buffer, ->size
//   30  RegKeyGetDword         ->p, key, value-name text, ->value
//   31  RegKeyReadValue        ->p, key, value-name text, buffer, ->size
//   32  SysOpenFileDialog      text (not used)
//   33  SysFileDialog (save)   as op 0
//   34  SysFileDialogSetup     flags, default-extension text, initial-directory text
//   35  SysTraceMode           mode
//   36  SysSleep               milliseconds
//   37  SysSetHandleCount      count
//   38  RegSetAppString        ->p, subkey text, value-name text, value text
//   39  SysTrace               text
//   40  SysTracef              format text, argument text
//   41  RegKeySetDword         ->p, key, value-name text, value
//   42  RegKeySetString        ->p, key, value-name text, value text
//
// Printing goes to the host's printer (host/dialogs/printing.h: each page a PNG in
// the folder PELINAR_PRINT_DIR names; without it there is no printer and
// every context is 0). Help (7) consumes its operands: there is no help
// system. An operation above 42
// consumes nothing. Every text copied into a language buffer stays inside
// the buffer's room in runtime memory (and inside the size operand where
// there is one).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"

// 1 when another instance of the application runs, 0 otherwise: the host's
// named mutex "ZRKSingleInstanceOf" + name (the name alone, cut to 255
// characters, when the two would reach 255), seen across processes and freed
// when its holder ends however it ends. The mutex is kept in
// SysInstanceMutex until WndExit.
int SysSingleInstance(const char* name);

// Runs a command line: 0 ok, 1 out of memory, 2 file not found, 3 path not
// found, 4 other failure. Never through a shell: the commands cd, copy, del,
// dir, md, rd and type (the first word, any case) run here (result 0; dir,
// type and a bare cd write to the standard output); any other line starts
// its program, split as the platform splits it, without waiting.
int SysShellCommand(const char* command);

// The full path of the next file (not directory) matching a pattern: a
// non-null pattern starts a new search, null continues the last one. The
// result lives in one buffer of 260 bytes that the next call overwrites; 0
// when nothing (more) matches or the pattern does not fit. Not thread-safe.
const char* SysFindFile(const char* pattern);

// The program's whole command line into buffer (size bytes, cut to fit).
void SysCommandLine(char* buffer, std::size_t size);

// The machine's memory figures as the host reports them (page file:
// physical memory + swap, so a machine without swap but with free memory
// has free page file). Null pointers are skipped.
void SysMemoryStatus(DWORD* load, DWORD* total_physical, DWORD* free_physical,
                     DWORD* total_page_file, DWORD* free_page_file, DWORD* total_virtual,
                     DWORD* free_virtual);

// Free bytes on the disk of `path` (trimmed of blanks at both ends, given a
// trailing '\'), saturated at 0xFFFFFFFE; 0xFFFFFFFF on failure.
DWORD SysDiskFree(const char* path);

// The file dialogs, with a record per thread: mode 0 open, 1 save (other
// modes show nothing). `name` (size bytes) holds the initial name and gets
// the chosen path, or becomes empty when the dialog is cancelled. The filter
// is "text|pattern|...||" (more than 260 characters: nothing happens); a
// title that is empty or one blank gives the dialog's own.
void SysFileDialog(int mode, char* name, std::size_t size, const char* filter, const char* title);
// Default extension and initial directory (kept unless null or one blank),
// and the flags: bit 0 multiple selection, 1 create prompt, 2 file must
// exist, 3 hide read-only, 4 keep the directory, 5 overwrite prompt, 6 path
// must exist, 7 read-only.
void SysFileDialogSetup(int flags, const char* extension, const char* directory);
// An open dialog "Open a File" on "test.test"; its answer is not used.
void SysOpenFileDialog(const char* text);

// Printing: one document and one page at a time for each thread; while a
// page started by SysStartPrintDoc(On) is open, canvas drawing goes to it.
// The current printer context is SysDefaultPrinter's.
HDC SysDefaultPrinter();
HDC SysPrintSetup();
HDC SysPrintDialog(HDC* context);
void SysStartPrintDoc();
void SysStartPrintDocOn(HDC context);
void SysEndPrintPage();
void SysEndPrintPageOn(HDC context);
void SysEndPrintDoc();
void SysEndPrintDocOn(HDC context);
// At (0, 0) of the current printer context.
void SysPrintText(const char* text);
// "Test Print" on a page of its own ("TSF Test Page" when no document is
// open); SysTestPageOn uses a page already open as it is.
void SysTestPage();
void SysTestPageOn(HDC context);
void SysPrinterSize(int* horizontal, int* vertical);
void SysPrinterSizeOn(HDC context, int* horizontal, int* vertical);
void SysDeletePrinterDC();
void SysDeleteDC(HDC context);

void SysSleep(DWORD milliseconds);
// Nothing: this system's runtime library has no count of file handles to
// raise beyond the process's own limit.
void SysSetHandleCount(int count);
// 0 when closed, else the system's error code.
DWORD SysCloseHandle(HANDLE handle);

// 3 when the clipboard holds the format of table entry `index` (0..19),
// else 4.
int SysClipboardHasFormat(int index);
// 0 copied, 1 the text does not fit (length >= size; nothing copied), 2 the
// clipboard cannot be opened, 4 no text on it.
int SysGetClipboardText(char* buffer, std::size_t size);
// 0 done, 1 no memory, 2 the clipboard cannot be opened.
int SysSetClipboardText(const char* text);

// The debug trace: WM_COPYDATA {dwData 100, the text without its NUL} to
// the top-level window of class "MfxTraceWindow", or the debugger output
// when there is none. Mode 1 no prefix, 2 date and time, 3 date off, 4 date
// on, 5 time off, 6 time on; the prefix comes from the host's local time.
void SysTrace(const char* text);
// The format with its one argument text: the first %s conversion (with its
// flags, width and precision) takes the argument; "%%" gives '%'; any other
// conversion is written as it stands, never reading an argument that is
// not there.
void SysTracef(const char* format, const char* argument);
void SysTraceNewLine();
void SysTraceMode(int mode);

std::uint32_t EngSys(std::uint32_t operation, std::uint32_t sp);
// Stores EngSys in its engine slot.
void InstallEngSys();

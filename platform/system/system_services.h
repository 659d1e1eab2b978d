// The platform's system services: the single-instance check, the
// shell-command runner, the file-name iterator, the command line, memory and
// disk figures, the file dialogs, printing, the clipboard and the debug
// trace. Language code reaches them through EngSys (runtime/engines/
// eng_sys.h); the console, the runtime's output and its start-up call them
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/base/win_types.h"
#include "host/draw/gdi_types.h"

// The single-instance mutex that SysSingleInstance keeps (0: none); WndExit
// closes it.
extern HANDLE SysInstanceMutex;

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
// Starts the program of a command line (never a built-in command, never
// through a shell) for a caller that waits for its end: 0 and its process
// handle in *process (the caller closes it), else 2 file not found, 3 path
// not found, 4 other failure.
int SysStartProgram(const char* command, HANDLE* process);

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

// The local time now as "Www Mmm dd hh:mm:ss yyyy" (24 characters, English
// names whatever the locale).
std::string SysLocalTimeText();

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

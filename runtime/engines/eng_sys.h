// EngSys: the system-services engine (slot 13, opcode 188): language code's
// way to the platform's system services (platform/system/system_services.h).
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

#include <cstdint>

std::uint32_t EngSys(std::uint32_t operation, std::uint32_t sp);
// Stores EngSys in its engine slot.
void InstallEngSys();

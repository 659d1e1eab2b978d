// Services of the system engine (printing and the debug trace) that the
// runtime calls. They are defined by the platform layer; until it is built,
// a program that links a caller supplies them itself (the tests give doubles
// that keep the pages printed and the lines traced).
#pragma once

// Starts a document on the current printer when none is open, ends an open
// page and starts a new one; canvas drawing goes to the page from then on.
void SysStartPrintDoc();
// Ends the open page (canvas drawing returns to where it was).
void SysEndPrintPage();
// Ends the open page and the document.
void SysEndPrintDoc();
// The current printer's page size in pixels.
void SysPrinterSize(int* horizontal, int* vertical);

// Writes one text to the debug trace channel.
void SysTrace(const char* text);

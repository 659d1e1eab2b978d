// Critical sections for code that keeps its lock in a word of its own
// record. The lock is recursive: the thread that holds it may enter again.
#pragma once

struct SysCriticalSection;

// Makes a critical section and stores it in *holder. Returns 0, or -1 when
// memory runs out (*holder then null).
int SysCsCreate(SysCriticalSection** holder);
// Deletes the critical section of *holder (which must not be held) and clears
// *holder; nothing for a null one.
void SysCsDelete(SysCriticalSection** holder);
// Enter and leave; a null lock does nothing.
void SysCsEnter(SysCriticalSection* lock);
void SysCsLeave(SysCriticalSection* lock);

// Services of the language runtime that the program start calls. They are
// defined by the runtime; until its start-up is built, a program that links
// a caller supplies them itself (the tests give their own start-up).
#pragma once

#include <cstdint>

// Starts the runtime: 0 started, 1 start-up failed (already shown to the
// user).
std::uint32_t AppInitialize();
// Closes the runtime at program end.
void AppTerminate();
// Stores EngCnv in its engine slot.
void InstallEngCnv();

// The window slot of the current application session: the console text
// layer draws its grid there.
int SessWindow();
// Runs a command line of the system services engine: 0 it ran, 1 out of
// memory, 2 file not found, 3 path not found, 4 any other failure.
int SysShellCommand(const char* command);

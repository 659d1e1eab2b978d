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

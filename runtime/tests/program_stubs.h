// For a test program that links the main window (through an engine that
// reads its records): the program's start and the interface layer's screen
// handlers, which the window procedure calls, as no-ops; and the segment
// slots' object addresses, as none. Include in exactly one file of the test
// program, at namespace scope.
#pragma once

#include <cstdint>

#include "platform/services/interface_services.h"
#include "platform/services/runtime_services.h"
#include "runtime/engines/eng_cnv.h"
#include "runtime/segments/segment_slots.h"

std::uint32_t AppInitialize() {
    return 0;
}
void AppTerminate() {}
void InstallEngCmd() {}
int ScrActivate(int, int) {
    return 2;
}
void ScrOnPaint(int, int) {}
int ScrOnClose(int) {
    return 0;
}
void ScrOnMove(int) {}
int ScrBusyCheck(int) {
    return 1;
}
void ScrOnKey(int) {}
void ScrOnHelpKey() {}
void ScrOnKeyMenu() {}
void ScrOnTimer(int) {}
void ScrOnMouseMove(int) {}
void ScrOnMouseButton(int, int) {}
void ScrOnUserMessage(int) {}
int ScrOnAppMessage() {
    return 0;
}
int ActionStep(int, int) {
    return 0;
}
SegBytes SegObjectAddress(std::uint32_t) {
    return {};
}

// The main window installs EngCnv, which lives in the runtime library, linked
// before the platform's: a use here takes it in.
void TakeInEngCnv() {
    InstallEngCnv();
}

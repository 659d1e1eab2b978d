// The program's start and end of the runtime, as the main window calls them
// (the program installs both in its hooks).
#include "foundation/net/conversation.h"
#include "runtime/engines/eng_csv.h"
#include "runtime/engines/eng_ifs.h"
#include "runtime/engines/eng_ipc.h"
#include "runtime/engines/eng_mth.h"
#include "runtime/engines/eng_scf.h"
#include "runtime/engines/eng_sys.h"
#include "runtime/engines/eng_vsd.h"
#include "runtime/hooks/interface_hooks.h"
#include "runtime/startup/startup.h"

std::uint32_t AppInitialize() {
    // The engines in their order.
    InstallEngCsv();
    InstallEngIfs();
    InstallEngIpc();
    InterfaceCalls.InstallEngIst();
    InstallEngMth();
    InstallEngScf();
    InstallEngSys();
    InstallEngVsd();
    InterfaceCalls.HtmlViewRegister();
    ConManInit();
    RtSetStartMode(kStartSingleInstance | kStartMemoryCheck);
    return RtStartup();
}

void AppTerminate() {
    ConManShutdown();
    // Language code's stores are written back before the runtime goes.
    IfsEngineCloseAll();
    RtShutdown();
}

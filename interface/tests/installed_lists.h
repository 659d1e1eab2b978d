// The interface layer's list sources and HTML text in the runtime's hooks,
// as the program installs them, for the engines that call them (EngIfs,
// EngMth).
#pragma once

#include "interface/html/html_text.h"
#include "interface/lists/list_sources.h"
#include "runtime/hooks/interface_hooks.h"

inline void InstallInterfaceLists() {
    InterfaceCalls.LsrcCreateRecordList = LsrcCreateRecordList;
    InterfaceCalls.LsrcCopyToArray = LsrcCopyToArray;
    InterfaceCalls.RecordListFillFromArray = RecordListFillFromArray;
    InterfaceCalls.HtmlGetPlainText = HtmlGetPlainText;
}
inline const bool g_interface_lists_installed = (InstallInterfaceLists(), true);

// Enters the control types that own a pane into the table of constructors
// (beside CtlInstallControlTypes, which enters the types that own none):
//
//   TYPE  CONSTRUCTOR                 RECORD LENGTH
//   3     CtlListBoxCreate            41
//   14    CtlListViewCreate           55
//   17    CtlColumnListCreate         42 + the column block
//   22    CtlTreeViewCreate           51
#pragma once

void CtlInstallPaneControlTypes();

// Enters the control types that own a pane into the table of constructors
// (beside CtlInstallControlTypes, which enters the types that own none):
//
//   TYPE  CONSTRUCTOR                 RECORD LENGTH
//   3     CtlListBoxCreate            41
//   7     CtlComboBoxCreate           56
//   8     CtlTextFieldCreate          46
//   14    CtlListViewCreate           55
//   16    CtlEditorCreate             48
//   17    CtlColumnListCreate         42 + the column block
//   22    CtlTreeViewCreate           51
#pragma once

void CtlInstallPaneControlTypes();

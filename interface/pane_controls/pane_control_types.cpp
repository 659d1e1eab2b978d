/*
 * Walks a fixed table and hands each type number with its constructor to CtlRegisterType, creating
 * no control itself.
 */
#include "interface/pane_controls/pane_control_types.h"

#include "interface/pane_controls/column_list.h"
#include "interface/pane_controls/combo_box.h"
#include "interface/pane_controls/field_controls.h"
#include "interface/pane_controls/list_controls.h"
#include "interface/screens/screens.h"

void CtlInstallPaneControlTypes() {
    // A new type that owns a pane needs its row here, or this function never passes its
    // constructor on.
    static constexpr struct {
        int type;
        CtlConstructor constructor;
    } kTypes[] = {
        {kCtlTypeListBox, CtlListBoxCreate},     {kCtlTypeComboBox, CtlComboBoxCreate},
        {kCtlTypeTextField, CtlTextFieldCreate}, {kCtlTypeEditor, CtlEditorCreate},
        {kCtlTypeListView, CtlListViewCreate},   {kCtlTypeColumnList, CtlColumnListCreate},
        {kCtlTypeTreeView, CtlTreeViewCreate},
    };
    for (const auto& t : kTypes)
        CtlRegisterType(t.type, t.constructor);
}

/*
 * Connects the control and screen code to concrete implementations by registering a constructor
 * for each listed type code, a container builder and a popup opener.
 */
#include "interface/controls/control_types.h"

#include "interface/controls/buttons.h"
#include "interface/controls/check_box.h"
#include "interface/controls/container.h"
#include "interface/controls/folders.h"
#include "interface/controls/menus.h"
#include "interface/controls/slider.h"
#include "interface/controls/static_controls.h"
#include "interface/controls/track_bar.h"
#include "interface/events/events.h"
#include "interface/screens/screens.h"

void CtlInstallControlTypes() {
    // Being constexpr, the table is built at compile time, so every entry must be a constant
    // expression, such as the address of a function.
    static constexpr struct {
        int type;
        CtlConstructor constructor;
    } kTypes[] = {
        // clang-format off
        {kCtlTypePicture,     CtlPictureCreate},
        {kCtlTypeCheckBox,    CtlCheckBoxCreate},
        {kCtlTypeSessionArea, CtlSessionAreaCreate},
        {kCtlTypeFolders,     CtlFoldersCreate},
        {kCtlTypeFrame,       CtlFrameCreate},
        {kCtlTypeStatic,      CtlStaticCreate},
        {kCtlTypeReceiver,    CtlMessageReceiverCreate},
        {kCtlTypePushButton,  CtlPushButtonCreate},
        {kCtlTypeChoiceButton, CtlChoiceButtonCreate},
        {kCtlTypeTrackBar,    CtlTrackBarCreate},
        {kCtlTypeMouseArea,   CtlMouseAreaCreate},
        {kCtlTypeSlider,      CtlSliderCreate},
        // clang-format on
    };
    // Makes one call per row in table order, so a row added above is registered without touching
    // this loop.
    for (const auto& t : kTypes)
        CtlRegisterType(t.type, t.constructor);
    // The container builder is passed without a type code, which is why it has no row in the
    // table.
    CtlRegisterContainer(CtlContainerBuild);
    ScrSetPopupOpener(MenuOpenPopup);
}

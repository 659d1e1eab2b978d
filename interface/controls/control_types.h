// Enters the control types built here into the table of constructors, the
// container's builder (which makes a screen's menu bar), and the menus'
// opener of the right-release popup.
//
//   TYPE  CONSTRUCTOR                 RECORD LENGTH
//   1     CtlPictureCreate            11
//   2     CtlCheckBoxCreate           49
//   4     CtlSessionAreaCreate        11
//   9     CtlFoldersCreate            20 + the tab block
//   10    CtlFrameCreate              31
//   13    CtlStaticCreate             33
//   15    CtlMessageReceiverCreate    17
//   18    CtlPushButtonCreate         58
//   19    CtlChoiceButtonCreate       57
//   20    CtlTrackBarCreate           46
//   21    CtlMouseAreaCreate          11
//   23    CtlSliderCreate             24
//   255   CtlContainerBuild           the screen description
#pragma once

void CtlInstallControlTypes();

// Services of the interface system that the runtime's start-up calls. They
// are defined by the interface system; until it is built, a program that
// links a caller supplies them itself (the tests give doubles).
#pragma once

struct SessionRecord;

// Stores EngIst in its engine slot.
void InstallEngIst();
// Registers the HTML view as control type 12 and its pane installer as pane
// kind 8.
void HtmlViewRegister();
// Links the object as its parent's last child, or (parent null) as a top
// object.
void ScrAttachObject(SessionRecord* object, SessionRecord* parent);
// Moves the focus to the object.
void ScrSetFocusObject(SessionRecord* object);

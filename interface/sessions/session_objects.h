// Sessions as interface objects: the runtime hands the interface its session
// records (runtime/session/session.h) through the hooks of
// runtime/hooks/interface_hooks.h. Each record gets an object of its own,
// whose slots are the session's operations (keys, painting, focus, button
// presses, closing), so that the keyboard focus, the paint of its window and
// the tab order treat a session like any other object.
//
// The object names its record only while the record is a live session: a
// closed session's object does nothing.
#pragma once

#include <cstdint>

#include "interface/screens/control.h"

struct SessionRecord;

// The hooks' forms.
void ScrInitSessionObject(void* record, int level);
// With a parent object: attached to it, and the record's rectangle follows
// the object's. Without: a top object of the main window, laid out at 0,0.
void ScrAttachSessionObject(void* record, void* parent);
void ScrSetFocusSessionObject(void* record);
void ScrFocusSession(void* record);
void* ScrTopObjectOf();
void* ScrCurrentObjectOf();
// Opens a screen inside `parent` (an interface object or null); its inner
// client size goes to *width, *height.
void* ScrOpenScreen(std::uint32_t screen, void* parent, int* width, int* height);
// The window slot of a screen ScrOpenScreen gave (-1 for none), its client
// area's origin in *x, *y.
int ScrClientAreaOf(void* screen, int* x, int* y);

// The object of a session record, null when it has none.
Control* ScrSessionObject(const void* record);
// Frees every session object that no screen holds (tests).
void ScrSessionObjectsResetForTest();

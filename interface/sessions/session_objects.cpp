/*
 * Gives session records a place in the interface by wrapping each in a control whose jump table
 * forwards button, key, paint, focus and destroy calls to the session functions. A map from record
 * to control handle finds the object again, and ObjectFor makes one on demand for the attach and
 * focus calls. The slots and SessFollow reach the record through LiveSession, which yields it only
 * while the session table still holds it. The remaining functions wrap screen calls for callers
 * that hold plain void pointers.
 */
#include "interface/sessions/session_objects.h"

#include <unordered_map>

#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"
#include "runtime/session/session.h"

namespace {

struct SessionObject : Control {
    const void* record = nullptr;
};

std::unordered_map<const void*, std::uint32_t>& SessionObjects() {
    static std::unordered_map<const void*, std::uint32_t> objects;
    return objects;
}

// The record while it is a live session, else null.
SessionRecord* LiveSession(const Control* o) {
    // The stored pointer is only compared here, not followed, so it may outlast its session; the
    // caller gets the pointer from the session table.
    const void* record = static_cast<const SessionObject*>(o)->record;
    if (record == nullptr) return nullptr;
    if (SessMain() == record) return SessMain();
    for (int i = 0; i < SessCount(); ++i) {
        SessionRecord* r = SessFind(SessEntry(i));
        if (r == record) return r;
    }
    return nullptr;
}

int SessSlotButton(Control* o) {
    SessionRecord* r = LiveSession(o);
    return r != nullptr ? SessOnButtonDown(r) : 0;
}
int SessSlotMayFocus(Control* o) {
    SessionRecord* r = LiveSession(o);
    return r != nullptr ? SessMayFocus(r) : -1;
}
int SessSlotKey(Control* o) {
    SessionRecord* r = LiveSession(o);
    return r != nullptr ? SessOnKey(r, WndKeyEvent.repeat > 0 ? WndKeyEvent.repeat : 1) : 0;
}
int SessSlotPaint(Control* o) {
    SessionRecord* r = LiveSession(o);
    return r != nullptr ? SessOnPaint(r) : 0;
}
int SessSlotFocus(Control* o) {
    SessionRecord* r = LiveSession(o);
    return r != nullptr ? SessOnFocus(r) : 0;
}
int SessSlotDestroy(Control* o) {
    auto& map = SessionObjects();
    const void* record = static_cast<SessionObject*>(o)->record;
    // A record initialised again while a screen held its old object has a newer handle in the map;
    // the comparison keeps the old object's end from erasing that entry.
    if (auto it = map.find(record); it != map.end() && it->second == o->Handle) map.erase(it);
    SessionRecord* r = LiveSession(o);
    return r != nullptr ? SessOnDestroy(r) : 0;
}

const JmpTable& SessionTable() {
    // Built once, at the first call, and shared by the session objects; slots not named here stay
    // empty.
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpLeftDown] = SessSlotButton;
        t[kJmpFocusQuery] = SessSlotMayFocus;
        t[kJmpKey] = SessSlotKey;
        t[kJmpPaint] = SessSlotPaint;
        t[kJmpFocusGained] = SessSlotFocus;
        t[kJmpDestroy] = SessSlotDestroy;
        return t;
    }();
    return table;
}

// The record's rectangle (right and bottom excluded) follows its object's.
void SessFollow(Control* o) {
    SessionRecord* r = LiveSession(o);
    if (r == nullptr) return;
    SessObjectHeader& h = r->header;
    h.left = o->Left;
    h.top = o->Top;
    // Controls include their last pixel: Right 99 becomes right 100.
    h.right = o->Right + 1;
    h.bottom = o->Bottom + 1;
}

}  // namespace

Control* ScrSessionObject(const void* record) {
    const auto& map = SessionObjects();
    const auto it = map.find(record);
    return it != map.end() ? CtlFind(it->second) : nullptr;
}

void ScrInitSessionObject(void* record, int level) {
    if (record == nullptr) return;
    // A record initialised again leaves its old object, unless a screen
    // holds it.
    if (Control* old = ScrSessionObject(record); old != nullptr && old->Parent == nullptr) {
        // With no record, the destroy slot finds neither a map entry nor a live session to act on.
        static_cast<SessionObject*>(old)->record = nullptr;  // the session stays open
        CtlFreeTree(old, false);
    }
    SessionObject* o = CtlNew<SessionObject>();
    if (o == nullptr) return;
    CtlInit(o, level);
    o->ControlJump = &SessionTable();
    o->Type = kCtlTypeSessionArea;
    o->record = record;
    SessionObjects()[record] = o->Handle;
}

namespace {

// The record's object; one is made for a record that none was made for (the
// main session's record is never initialised through the hook).
Control* ObjectFor(void* record) {
    if (record == nullptr) return nullptr;
    if (Control* o = ScrSessionObject(record)) return o;
    ScrInitSessionObject(record, static_cast<SessionRecord*>(record)->level);
    // Looked up again because the init call returns nothing and may have failed to allocate.
    return ScrSessionObject(record);
}

}  // namespace

void ScrAttachSessionObject(void* record, void* parent) {
    Control* o = ObjectFor(record);
    if (o == nullptr) return;
    tScreen* container = CtlAsContainer(static_cast<Control*>(parent));
    if (o->Parent != nullptr) CtlDetach(o);
    CtlAttach(o, container);
    // Without a container the record keeps the rectangle it had.
    if (container != nullptr) SessFollow(o);
}

void ScrSetFocusSessionObject(void* record) {
    ScrSetFocusObject(ObjectFor(record));
}

void ScrFocusSession(void* record) {
    Control* o = ObjectFor(record);
    if (o == nullptr || CtlFocusObject() == o) return;
    ScrSetFocusObject(o);
}

void* ScrTopObjectOf() {
    return ScrTopObject();
}

void* ScrCurrentObjectOf() {
    return ScrCurrentObject();
}

void* ScrOpenScreen(std::uint32_t screen, void* parent, int* width, int* height) {
    tScreen* root = ScrOpen(screen, static_cast<Control*>(parent));
    if (root == nullptr) return nullptr;
    // Inner edges are inclusive: 0 to 159 is a width of 160.
    if (width != nullptr) *width = root->InnerRight - root->InnerLeft + 1;
    if (height != nullptr) *height = root->InnerBottom - root->InnerTop + 1;
    // Converted to Control* before it becomes void*, since ScrClientAreaOf casts back by way of
    // Control*; the types at both ends must agree.
    return static_cast<Control*>(root);
}

int ScrClientAreaOf(void* screen, int* x, int* y) {
    const auto* root = static_cast<const tScreen*>(static_cast<Control*>(screen));
    if (root == nullptr) return -1;
    if (x != nullptr) *x = root->InnerLeft;
    if (y != nullptr) *y = root->InnerTop;
    return root->Window;
}

void ScrSessionObjectsResetForTest() {
    auto& map = SessionObjects();
    for (const auto& [record, handle] : map) {
        Control* o = CtlFind(handle);
        if (o != nullptr && o->Parent == nullptr) {
            // Clearing the record also keeps the destroy slot from erasing map entries while this
            // loop walks the map.
            static_cast<SessionObject*>(o)->record = nullptr;
            CtlFreeTree(o, false);
        }
    }
    map.clear();
}

/*
 * Opens an outer screen with an inner one inside it, and hangs a record on the outer screen whose
 * jump table supplies the behaviour, such as painting the grid. The record is allocated before its
 * screen is opened, so a failed allocation opens nothing, and it is then either attached to the
 * screen or freed. Design records reach their screen by handle on each call, so a lookup that
 * finds none ends the paint or hit test early. Kept pictures use the same scheme on a screen that
 * is already open.
 */
#include "interface/actions/design_screens.h"

#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/startup.h"

namespace {

constexpr int kGridBackground = 10;
constexpr int kGridLine = 2;

struct DesignRecord : Control {
    std::uint32_t screen = 0;  // the design screen's object
    int hit_test = 0;          // non-zero: the hit test answers inside
};

struct SelectSetRecord : Control {
    std::uint32_t screen = 0;
};

struct KeptPictureRecord : Control {
    // Negative means no bitmap; 0 is a valid one.
    int bitmap = -1;   // the canvas bitmap, owned
    int x = 0, y = 0;  // where it goes on the window
};

std::uint32_t& DesignHandle() {
    static std::uint32_t handle = 0;
    return handle;
}

int DesignNothing(Control*) {
    return 0;
}

// Built on first use and static, since each record keeps a pointer to its table rather than a
// copy.
const JmpTable& DesignTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = DesignHitTest;
        t[kJmpPaint] = DesignDrawGridSlot;
        for (int slot : {kJmpLeftDown, kJmpLeftDownCap, kJmpLeftUpCap, kJmpLeftDoubleCap, kJmpTimer,
                         kJmpDestroy})
            t[static_cast<std::size_t>(slot)] = DesignNothing;
        return t;
    }();
    return table;
}

const JmpTable& SelectSetTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        for (int slot : {kJmpCapturedMove, kJmpLeftDown, kJmpLeftDownCap, kJmpLeftUpCap, kJmpPaint,
                         kJmpDestroy})
            t[static_cast<std::size_t>(slot)] = DesignNothing;
        return t;
    }();
    return table;
}

int KeptPicturePaint(Control* object) {
    const auto* p = static_cast<KeptPictureRecord*>(object);
    if (p->bitmap >= 0) CnvPutBitmap(p->bitmap, p->x, p->y);
    return 0;
}

int KeptPictureDestroy(Control* object) {
    auto* p = static_cast<KeptPictureRecord*>(object);
    if (p->bitmap >= 0) CnvFreeBitmap(p->bitmap);
    // Makes a second destroy or a later paint do nothing instead of using a freed bitmap.
    p->bitmap = -1;
    return 0;
}

const JmpTable& KeptPictureTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpPaint] = KeptPicturePaint;
        t[kJmpDestroy] = KeptPictureDestroy;
        return t;
    }();
    return table;
}

// The grid steps: the first two bytes of the current preferences object.
void DesignSteps(int* sx, int* sy) {
    *sx = *sy = 0;
    const std::uint32_t preferences = RtState().preferences;
    const SegBytes record = preferences != 0 ? SegObjectAddress(preferences) : SegBytes();
    // Both step bytes must be there; otherwise the steps stay 0 and the grid is plain background.
    if (record.size() < 2) return;
    *sx = record[0];
    *sy = record[1];
}

template <class T>
T* DesignNewRecord(std::uint32_t screen, const JmpTable& table) {
    T* o = CtlNew<T>();
    if (o == nullptr) return nullptr;
    o->ControlJump = &table;
    // The level is the quotient of the screen's handle: 3 * kSegHandleSpan + 7 gives level 3.
    CtlInit(o, static_cast<int>(screen / kSegHandleSpan));
    // The record has no area of its own; the grid and its hit test take their bounds from the
    // screen.
    o->Flags = o->X = o->Y = o->Width = o->Height = 0;
    return o;
}

// Attaches the record to the opened screen; frees it when none opened.
bool DesignAttach(Control* record, tScreen* opened) {
    if (opened == nullptr) {
        CtlFreeTree(record, false);
        return false;
    }
    CtlAttach(record, opened);
    return true;
}

}  // namespace

// Fills the box, draws the vertical lines, then builds each row from segments that leave the
// crossings in the background colour. With left 0, right 10 and sx 4, verticals stand at 4 and 8;
// a row gets a pixel at 0, segments starting at 1, 5 and 9, and background pixels at 4 and 8.
void DesignDrawGrid(int left, int top, int right, int bottom, int sx, int sy) {
    CnvFillBox(left, top, right, bottom, kGridBackground);
    CnvSetPen(kGridLine);
    // A step of 0 would never advance x, so the loop must not start.
    if (sx > 0) {
        for (int x = left + sx; x <= right; x += sx) {
            CnvMoveTo(x, top);
            CnvLineTo(x, bottom);
        }
    }
    if (sy <= 0) return;
    for (int y = top + sy; y <= bottom; y += sy) {
        // The segments begin at left + 1, so the edge pixel is set separately.
        CnvSetPixel(left, y, kGridLine);
        if (sx <= 0) {
            // No crossings: the row is one line.
            CnvMoveTo(left + 1, y);
            CnvLineTo(right + 1, y);
            continue;
        }
        int c = left;
        for (;;) {
            CnvMoveTo(c + 1, y);
            c += sx;
            // The next crossing lies past the edge, so this last segment closes the row.
            if (c > right) {
                CnvLineTo(right + 1, y);
                break;
            }
            CnvLineTo(c, y);
            // Has to follow the verticals and the segment, because it clears the pixel where they
            // meet.
            CnvSetPixel(c, y, kGridBackground);
            // A crossing exactly on the right edge leaves nothing more to draw.
            if (c == right) break;
        }
    }
}

int DesignDrawGridSlot(Control* object) {
    const auto* d = static_cast<DesignRecord*>(object);
    const Control* screen = CtlFind(d->screen);
    if (screen == nullptr) return 0;
    int sx = 0, sy = 0;
    // Read anew at each paint, so changed preferences show at the next repaint.
    DesignSteps(&sx, &sy);
    DesignDrawGrid(screen->Left, screen->Top, screen->Right, screen->Bottom, sx, sy);
    return 0;
}

int DesignHitTest(Control* object) {
    const auto* d = static_cast<DesignRecord*>(object);
    const Control* screen = CtlFind(d->screen);
    if (screen == nullptr) return -1;
    const int x = WndPointerEvent.x, y = WndPointerEvent.y;
    // The edges count as inside: with Right at 20, x = 20 passes and 21 gives -1.
    if (x < screen->Left || x > screen->Right || y < screen->Top || y > screen->Bottom) return -1;
    return d->hit_test != 0 ? 0 : -1;
}

Control* DesignObject() {
    return CtlFind(DesignHandle());
}

Control* OpenDesignScreens() {
    const std::uint32_t design = SegFindName(kSelScreens, "scrnvornatedesign");
    if (design == 0) return nullptr;
    auto* record = DesignNewRecord<DesignRecord>(design, DesignTable());
    if (record == nullptr) return nullptr;
    tScreen* opened = ScrOpen(design, ScrCurrentObject());
    if (!DesignAttach(record, opened)) return nullptr;
    record->screen = opened->Handle;
    DesignHandle() = record->Handle;
    // The record was not yet attached while ScrOpen ran, so the grid is drawn here, and before the
    // manager screen opens so that it cannot cover it.
    CnvBeginDraw(record->Window);
    DesignDrawGridSlot(record);
    CnvEndDraw();
    const std::uint32_t manager = SegFindName(kSelScreens, "scrnprojectmanager");
    // A null result does not mean that nothing opened: the design screen stays open without its
    // manager.
    return manager != 0 ? ScrOpen(manager, opened) : nullptr;
}

// Follows the order of OpenDesignScreens but draws nothing, and its argument is ignored.
Control* OpenSelectSetScreen(std::uint32_t) {
    const std::uint32_t outer = SegFindName(kSelScreens, "scrnselectset");
    if (outer == 0) return nullptr;
    auto* record = DesignNewRecord<SelectSetRecord>(outer, SelectSetTable());
    if (record == nullptr) return nullptr;
    tScreen* opened = ScrOpen(outer, ScrCurrentObject());
    if (!DesignAttach(record, opened)) return nullptr;
    record->screen = opened->Handle;
    const std::uint32_t inner = SegFindName(kSelScreens, "scrnsetsselect");
    return inner != 0 ? ScrOpen(inner, opened) : nullptr;
}

int ScrKeepPicture(void* screen, int bitmap, int x, int y) {
    tScreen* opened = CtlAsContainer(static_cast<Control*>(screen));
    if (opened == nullptr || bitmap < 0) return -1;
    auto* record = CtlNew<KeptPictureRecord>();
    if (record == nullptr) return -1;
    record->ControlJump = &KeptPictureTable();
    CtlInit(record, opened->Level);
    record->Flags = record->X = record->Y = record->Width = record->Height = 0;
    // From here the record owns the bitmap; the -1 returns above leave it with the caller.
    record->bitmap = bitmap;
    record->x = x;
    record->y = y;
    // The last child: painted over the screen's own objects.
    CtlAttach(record, opened);
    return 0;
}

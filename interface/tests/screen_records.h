// Screen descriptions and control records written byte by byte, as the
// constructors read them, until screens are compiled from source; a
// definition segment at level 0 that holds them (screens-table entries and
// entries of other name lists, text cells, an action string); and a control kind of the tests' own
// (a box) whose record and slots are simple enough to check every rule of the object model against.
//
// Box record (type byte first):
//
//   OFFSET  WIDTH  FIELD
//   0       u8     type
//   1       i16    X
//   3       i16    Y
//   5       i16    Width
//   7       i16    Height
//   9       u8     Flags
//   10      u8     TabOrder
//   11      u8     background colour
//   12      u8     1: refuses the focus
//   13      u16    Action (start of its WHEN list)
//   15      u8     1: slot 2 answers 0 (keeps the capture), 2: answers -10
//   16      u16    PopupMenu
//   18             (length)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "interface/controls/container.h"
#include "interface/events/events.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"
#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"

namespace scrtest {

using Bytes = std::vector<std::uint8_t>;

inline void Put8(Bytes* b, int v) {
    b->push_back(static_cast<std::uint8_t>(v));
}
inline void Put16(Bytes* b, int v) {
    b->push_back(static_cast<std::uint8_t>(v));
    b->push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes* b, std::uint32_t v) {
    Put16(b, static_cast<int>(v & 0xFFFF));
    Put16(b, static_cast<int>(v >> 16));
}

struct Override {
    int kind = 0;
    int offset = 0;
    std::uint32_t reference = 0;
};

inline void PutOverrides(Bytes* b, const std::vector<Override>& list) {
    Put8(b, static_cast<int>(list.size()));
    for (const Override& o : list) {
        Put8(b, o.kind);
        Put8(b, o.offset);
        Put32(b, o.reference);
    }
}

// ---- The box kind ----

inline constexpr int kBoxType = 8;
inline constexpr int kBoxBytes = 18;

struct Box {
    int type = kBoxType;
    int x = 0, y = 0, width = 10, height = 10;
    int flags = 0;
    int tab = 0;
    int colour = 12;
    int refuse = 0;
    int action = 0;
    int press = 0;
    int popup = 0;
};

inline Bytes BoxRecord(const Box& box) {
    Bytes b;
    Put8(&b, box.type);
    Put16(&b, box.x);
    Put16(&b, box.y);
    Put16(&b, box.width);
    Put16(&b, box.height);
    Put8(&b, box.flags);
    Put8(&b, box.tab);
    Put8(&b, box.colour);
    Put8(&b, box.refuse);
    Put16(&b, box.action);
    Put8(&b, box.press);
    Put16(&b, box.popup);
    return b;
}

// A record of a type without a constructor: skipped by its u16 at 16 + 18.
inline Bytes SkippedRecord(int type, int extra) {
    Bytes b(18 + static_cast<std::size_t>(extra), 0);
    b[0] = static_cast<std::uint8_t>(type);
    b[16] = static_cast<std::uint8_t>(extra);
    return b;
}

struct BoxControl : Control {
    int refuse = 0;
    int press = 0;
    Bytes caption;  // [mnemonic position][characters]
};

// What the boxes were asked, in order: "<slot> <Id>".
inline std::vector<std::string>& BoxLog() {
    static std::vector<std::string> log;
    return log;
}

inline int BoxNote(Control* o, int slot) {
    BoxLog().push_back(std::to_string(slot) + " " + std::to_string(o->Id));
    return 0;
}

inline int BoxPaint(Control* o) {
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
    if (o->FocusState == kCtlFocused) {
        CnvSetPen(1);
        CnvMoveTo(o->Left, o->Top);
        CnvLineTo(o->Right, o->Top);
        CnvLineTo(o->Right, o->Bottom);
        CnvLineTo(o->Left, o->Bottom);
        CnvLineTo(o->Left, o->Top);
    }
    return 0;
}

inline int BoxFocusQuery(Control* o) {
    BoxNote(o, kJmpFocusQuery);
    return static_cast<BoxControl*>(o)->refuse ? -1 : 0;
}

inline int BoxLeftDown(Control* o) {
    BoxNote(o, kJmpLeftDown);
    const int press = static_cast<BoxControl*>(o)->press;
    if (press == 1) return 0;
    if (press == 2) return kCtlReleaseAndStop;
    return o->Action > 0 ? o->Action : 1;
}

template <int kSlot>
int BoxLogged(Control* o) {
    return BoxNote(o, kSlot);
}

// Slot 16: logs the key code and the Space state; Tab (9) moves the focus
// forward, 'P' back.
inline int BoxKey(Control* o) {
    BoxLog().push_back("16 " + std::to_string(o->Id) + " key " + std::to_string(WndKeyEvent.code) +
                       " space " + std::to_string(WndKeyState.space));
    if (WndKeyEvent.code == 9) ScrFocusNext(ScreenTable().current);
    if (WndKeyEvent.code == 'P') ScrFocusPrev(ScreenTable().current);
    return o->Action;
}

inline int BoxShortcut(Control* o) {
    BoxNote(o, kJmpShortcut);
    if (CtlMatchShortcut(static_cast<BoxControl*>(o)->caption) != 2) return 0;
    return o->Action > 0 ? o->Action : 1;
}

inline const JmpTable& BoxTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = [](Control* o) { return BoxNote(o, kJmpEnter) - 1; };
        t[kJmpCapturedMove] = [](Control* o) {
            BoxNote(o, kJmpCapturedMove);
            return 1;
        };
        t[kJmpLeftDown] = BoxLeftDown;
        t[kJmpLeftUpCap] = [](Control* o) {
            BoxNote(o, kJmpLeftUpCap);
            return o->Action > 0 ? o->Action : 1;
        };
        t[kJmpLeftDownCap] = [](Control* o) {
            BoxNote(o, kJmpLeftDownCap);
            return static_cast<BoxControl*>(o)->press == 1 ? 0 : o->Action;
        };
        t[kJmpRightDown] = BoxLogged<kJmpRightDown>;
        t[kJmpRightUpCap] = BoxLogged<kJmpRightUpCap>;
        t[kJmpFocusQuery] = BoxFocusQuery;
        t[kJmpKey] = BoxKey;
        t[kJmpShortcut] = BoxShortcut;
        t[kJmpPaint] = BoxPaint;
        t[kJmpFocusGained] = BoxLogged<kJmpFocusGained>;
        t[kJmpFocusLost] = BoxLogged<kJmpFocusLost>;
        t[kJmpDestroy] = BoxLogged<kJmpDestroy>;
        t[kJmpUserMessage] = [](Control* o) {
            BoxLog().push_back("26 " + std::to_string(o->Id) + " command " +
                               std::to_string(o->Command));
            return 0;
        };
        return t;
    }();
    return table;
}

inline int BoxCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    if (r.size() < kBoxBytes) return 0;
    BoxControl* o = CtlNew<BoxControl>();
    if (o == nullptr) return 0;
    CtlInit(o, parent != nullptr ? parent->Level : 0);
    o->ControlJump = &BoxTable();
    o->Type = r[0];
    o->X = le::GetS16(&r[1]);
    o->Y = le::GetS16(&r[3]);
    o->Width = le::GetS16(&r[5]);
    o->Height = le::GetS16(&r[7]);
    o->Flags = r[9];
    o->TabOrder = r[10];
    o->Colours[0] = r[11];
    o->refuse = r[12];
    o->Action = le::Get16(&r[13]);
    o->press = r[15];
    o->PopupMenu = le::Get16(&r[16]);
    CtlAttach(o, parent);
    return kBoxBytes;
}

// A message receiver (type 15): a box whose u16 at 16 is the message
// number it takes; it answers its Action, or -1 without one.
inline int ReceiverTakes(Control* o) {
    if (WndLastMessage[0] != static_cast<std::uint32_t>(o->ValueA)) return -1;
    BoxLog().push_back("24 " + std::to_string(o->Id) + " " + std::to_string(WndLastMessage[0]) +
                       " " + std::to_string(WndLastMessage[1]) + " " +
                       std::to_string(WndLastMessage[2]));
    return o->Action > 0 ? o->Action : -1;
}

inline const JmpTable& ReceiverTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpAppMessage] = ReceiverTakes;
        return t;
    }();
    return table;
}

inline int ReceiverCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    const int n = BoxCreate(r, parent);
    if (n <= 0) return n;
    Control* o = parent->LastChild;
    o->ControlJump = &ReceiverTable();
    o->ValueA = o->PopupMenu;
    o->PopupMenu = 0;
    return n;
}

inline void RemoveTestKinds() {
    for (int type = 1; type < kCtlTypeCount; ++type)
        CtlRegisterType(type, nullptr);
    CtlRegisterContainer(nullptr);
}

inline void InstallTestKinds() {
    CtlRegisterType(kBoxType, BoxCreate);
    CtlRegisterType(kCtlTypeReceiver, ReceiverCreate);
    CtlRegisterContainer(CtlContainerBuild);
}

// ---- Screen descriptions ----

struct Header {
    int x = 0, y = 0, width = 120, height = 80;
    int kind = 0;
    int modal = 0;
    int border = 0;
    int background = 0;
    int caption = 0;  // text cell
    int action = 0;
    std::vector<Override> overrides = {};
    int menu_bar = 0;  // pulldown-menu handles
    int popup = 0;
};

struct Object {
    int name = 0;
    Bytes record = {};
    std::vector<Override> overrides = {};
};

inline Bytes ObjectList(const std::vector<Object>& objects) {
    Bytes b;
    Put8(&b, static_cast<int>(objects.size()));
    for (const Object& o : objects) {
        Put16(&b, o.name);
        PutOverrides(&b, o.overrides);
        b.insert(b.end(), o.record.begin(), o.record.end());
    }
    return b;
}

inline Bytes Description(const Header& h, const std::vector<Object>& objects) {
    Bytes b;
    PutOverrides(&b, h.overrides);
    Bytes head(kDescHeaderBytes, 0);
    head[0] = 255;
    le::Put16(&head[kDescX], static_cast<std::uint16_t>(h.x));
    le::Put16(&head[kDescY], static_cast<std::uint16_t>(h.y));
    le::Put16(&head[kDescWidth], static_cast<std::uint16_t>(h.width));
    le::Put16(&head[kDescHeight], static_cast<std::uint16_t>(h.height));
    head[kDescBackground] = static_cast<std::uint8_t>(h.background);
    head[kDescBorder] = static_cast<std::uint8_t>(h.border);
    le::Put16(&head[kDescCaption], static_cast<std::uint16_t>(h.caption));
    head[kDescModal] = static_cast<std::uint8_t>(h.modal);
    head[kDescKind] = static_cast<std::uint8_t>(h.kind);
    le::Put16(&head[kDescAction], static_cast<std::uint16_t>(h.action));
    le::Put16(&head[kDescMenuBar], static_cast<std::uint16_t>(h.menu_bar));
    le::Put16(&head[kDescPopup], static_cast<std::uint16_t>(h.popup));
    b.insert(b.end(), head.begin(), head.end());
    const Bytes list = ObjectList(objects);
    b.insert(b.end(), list.begin(), list.end());
    return b;
}

// ---- A definition segment at level 0 ----

// A runtime of its own, current while the segment lives, whose level-0
// tables hold a screens list with the given descriptions, a text table and
// an action string.
class Segment {
  public:
    Segment() : rt_(1 << 20) {
        previous_ = RtSetCurrent(&rt_);
        tables_.rt = &rt_;
    }
    ~Segment() {
        SegRegister(0, nullptr);
        RtSetCurrent(previous_);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    // Adds a screen; its handle (as SegFindName gives it) comes from Build.
    void AddScreen(const std::string& name, const Bytes& description) {
        AddEntry(kSelScreens, name, description);
    }
    // Adds an entry of another name list (pulldown menus, bitmaps); the
    // handle of the n-th entry of a list comes from Build (Handle).
    void AddEntry(int selector, const std::string& name, const Bytes& object) {
        entries_.push_back({selector, name, object});
    }
    // A text cell with `text`; its index.
    int AddText(const std::string& text) {
        if (cells_.empty()) cells_.assign(2, 0);
        const int index = static_cast<int>(cells_.size());
        const std::size_t words = text.size() / 4 + 1;
        Bytes bytes(words * 4, 0);
        bytes[0] = static_cast<std::uint8_t>(text.size());
        std::memcpy(bytes.data() + 1, text.data(), text.size());
        for (std::size_t w = 0; w < words; ++w)
            cells_.push_back(static_cast<std::int32_t>(le::Get32(&bytes[w * 4])));
        return index;
    }
    // Appends a WHEN list (its bytes, 0 end included); its start.
    int AddActions(const Bytes& list) {
        if (actions_.empty()) actions_.assign(2, 0);
        const int start = static_cast<int>(actions_.size());
        actions_.insert(actions_.end(), list.begin(), list.end());
        return start;
    }

    // Lays the directory out in the arena and registers it at level 0.
    void Build() {
        Bytes dir(kDirectoryHeadBytes, 0);
        le::Put16(&dir[0], kDirectoryHeadBytes);
        std::vector<std::size_t> field_at(entries_.size());
        std::vector<std::uint32_t> list_at(entries_.size());
        for (int selector : {kSelScreens, kSelMenus, kSelBitmaps, kSelPreferences}) {
            std::vector<std::size_t> in_list;
            for (std::size_t i = 0; i < entries_.size(); ++i)
                if (entries_[i].selector == selector) in_list.push_back(i);
            if (in_list.empty() && selector != kSelScreens) continue;
            const std::uint32_t list = static_cast<std::uint32_t>(dir.size());
            le::Put32(&dir[static_cast<std::size_t>(selector)], list);
            Put8(&dir, static_cast<int>(in_list.size()));
            for (std::size_t i : in_list) {
                const std::string& name = entries_[i].name;
                Put8(&dir, static_cast<int>(1 + name.size() + 1 + 5));
                dir.insert(dir.end(), name.begin(), name.end());
                Put8(&dir, 0);
                field_at[i] = dir.size();
                list_at[i] = list;
                Put16(&dir, 0);
                Put8(&dir, 0);
                Put16(&dir, 0);
            }
        }
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::size_t slot = dir.size();
            le::Put16(&dir[field_at[i]], static_cast<std::uint16_t>(slot));
            Put32(&dir, 0);
            le::Put32(&dir[slot], static_cast<std::uint32_t>(dir.size()));
            dir.insert(dir.end(), entries_[i].object.begin(), entries_[i].object.end());
        }
        for (std::size_t i = 0; i < entries_.size(); ++i)
            entries_[i].handle = static_cast<std::uint32_t>(field_at[i] - list_at[i]);
        tables_.directory = Place(dir);
        tables_.directory_capacity = tables_.directory_used =
            static_cast<std::uint32_t>(dir.size());
        if (cells_.empty()) cells_.assign(2, 0);
        cells_[0] = static_cast<std::int32_t>(cells_.size());
        Bytes cell_bytes(cells_.size() * 4);
        for (std::size_t i = 0; i < cells_.size(); ++i)
            le::Put32(&cell_bytes[i * 4], static_cast<std::uint32_t>(cells_[i]));
        tables_.cells = Place(cell_bytes);
        tables_.cell_count = tables_.cells_used = static_cast<std::uint32_t>(cells_.size());
        if (actions_.empty()) actions_.assign(2, 0);
        tables_.action = Place(actions_);
        tables_.action_capacity = tables_.action_used = static_cast<std::uint32_t>(actions_.size());
        SegRegister(0, &tables_);
    }
    // The handle of the i-th screen added.
    std::uint32_t Screen(std::size_t i) const { return Handle(kSelScreens, i); }
    // The handle of the i-th entry added to a list.
    std::uint32_t Handle(int selector, std::size_t i) const {
        std::size_t n = 0;
        for (const Entry& e : entries_)
            if (e.selector == selector && n++ == i) return e.handle;
        ADD_FAILURE() << "no entry " << i << " in list " << selector;
        return 0;
    }
    Runtime& rt() { return rt_; }

  private:
    std::uint32_t Place(const Bytes& bytes) {
        const std::uint32_t at = rt_.arena.Allocate(static_cast<std::uint32_t>(bytes.size()) + 4);
        EXPECT_NE(at, 0u);
        std::memcpy(rt_.arena.At(at, static_cast<std::uint32_t>(bytes.size())), bytes.data(),
                    bytes.size());
        return at;
    }

    Runtime rt_;
    Runtime* previous_ = nullptr;
    SegTables tables_;
    struct Entry {
        int selector = 0;
        std::string name;
        Bytes object;
        std::uint32_t handle = 0;
    };
    std::vector<Entry> entries_;
    std::vector<std::int32_t> cells_;
    Bytes actions_;
};

}  // namespace scrtest

/*
 * Decodes numbered commands from language code and carries them out on screens, controls, panes,
 * the main window and object stores. EngCmd reads each operation's operands in stack order, checks
 * them, and only then acts, handing back the stack position after what it read. Controls are
 * reached by text: a screen or group name is matched as a prefix, then the remainder is looked up
 * in that window's screen. Object stores are reached by handles from one table, made at first use,
 * which owns them until they are closed singly or all together by EngCmdCloseStores.
 */
#include "interface/engines/eng_cmd.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "host/base/byte_order.h"
#include "interface/controls/folders.h"
#include "interface/images/bin_store.h"
#include "interface/panes/pane_manager.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_table.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/session/session.h"

namespace {

constexpr std::uint32_t kCmdLastOperation = 27;
constexpr int kCmdPictureStop = 4, kCmdPictureStart = 3;
constexpr int kCmdCursorWait = 2, kCmdCursorArrow = 1;
constexpr std::size_t kCmdTitleMin = 3;
constexpr int kCmdListingWidth = 132;
constexpr std::size_t kCmdLongestStatement = 255;
constexpr int kCmdMessageRoom = 256;

// The object stores language code holds; closed at the end of the program
// (their words 1 and 2 written) if not before.
struct CmdStoreHandles : RuntimeHandles<BinStorePtr> {
    CmdStoreHandles() : RuntimeHandles(host::HandleKind::kRuntimeBinStore) {}
};
// Held through a pointer so that EngCmdCloseStores can destroy the whole table before the program
// ends.
std::unique_ptr<CmdStoreHandles>& CmdStoreTable() {
    static std::unique_ptr<CmdStoreHandles> table;
    return table;
}
CmdStoreHandles& CmdStores() {
    std::unique_ptr<CmdStoreHandles>& table = CmdStoreTable();
    // Also makes a fresh table after EngCmdCloseStores has dropped the old one.
    if (!table) table = std::make_unique<CmdStoreHandles>();
    return *table;
}

// A new handle for a store just made or opened; 0 for none.
std::int32_t CmdKeepStore(BinStore* store) {
    // Ownership passes to the table with the new handle; a null store takes up no handle.
    if (store == nullptr) return 0;
    return static_cast<std::int32_t>(CmdStores().Add(BinStorePtr(store)));
}

// The pointer is only lent: the table still owns the store, so callers must not close it or keep
// it past the handle's release.
BinStore* CmdStoreOf(std::int32_t handle) {
    BinStorePtr* p = CmdStores().Use(static_cast<std::uint32_t>(handle));
    return p != nullptr ? p->get() : nullptr;
}

std::int32_t CmdCloseStore(std::int32_t handle) {
    std::optional<BinStorePtr> store = CmdStores().Release(static_cast<std::uint32_t>(handle));
    // The handle is taken out of the table first, then the raw pointer out of its owner, so that
    // BinStoreClose is the only one left to close it and its result can be returned.
    return store ? BinStoreClose(store->release()) : -1;
}

std::int32_t CmdFindInStore(std::int32_t handle, const char* name, std::int32_t size_at) {
    BinStore* store = CmdStoreOf(handle);
    std::uint32_t size = 0;
    const std::int64_t start = store != nullptr ? BinStoreFind(store, name, &size) : -1;
    if (start < 0) return -1;
    eng::Put(size_at, static_cast<std::int32_t>(size));
    return static_cast<std::int32_t>(start);
}

// The name of the screens-table entry a handle names; empty when none.
std::string_view CmdScreenName(std::uint32_t handle) {
    // The handle is a segment number times kSegHandleSpan plus an offset into that segment's
    // screens list.
    const SegBytes list = SegNameList(static_cast<int>(handle / kSegHandleSpan), kSelScreens);
    const std::size_t wanted = handle % kSegHandleSpan;
    if (list.empty()) return {};
    std::size_t count = list[0], at = 1;
    // A first byte of 0 means that the count is the 16-bit word after it, and entries then start
    // at 3 instead of 1.
    if (count == 0) {
        if (list.size() < 3) return {};
        count = le::Get16(&list[1]);
        at = 3;
    }
    for (std::size_t i = 0; i < count && at < list.size(); ++i) {
        const std::size_t length = list[at];
        // An entry's length counts its own length byte, so 2 is the least that holds a NUL. A
        // length of 0 would wrap length - 1 and never advance the loop.
        if (length < 2 || at + length > list.size()) return {};
        const auto* name = reinterpret_cast<const char*>(list.data() + at + 1);
        const auto* nul = static_cast<const char*>(std::memchr(name, 0, length - 1));
        if (nul == nullptr) return {};
        // The handle's offset points just past the name's NUL. An entry at 1 with length 10 and
        // the name MAIN has its letters at 2 to 5 and the NUL at 6, so offset 7 names it, and the
        // next entry starts at 11.
        if (static_cast<std::size_t>(nul + 1 - reinterpret_cast<const char*>(list.data())) ==
            wanted)
            return {name, static_cast<std::size_t>(nul - name)};
        at += length;
    }
    return {};
}

// An object's name: a screen's or group's is its screens-table entry's (its
// Id is the entry's handle), a control's the text cell of its Id; Id 0 has
// none.
std::string_view CmdNameOf(const Control* o) {
    if (o->Id <= 0) return {};
    if (o->Type == kCtlTypeContainer) return CmdScreenName(static_cast<std::uint32_t>(o->Id));
    // A text cell number has 16 bits; without this test the cast below would turn a larger Id into
    // some other cell's number.
    if (o->Id > 0xFFFF) return {};
    const SegBytes cell = GUIitext(o->Level, static_cast<std::uint16_t>(o->Id));
    if (cell.empty()) return {};
    // The first byte is the text's length, cut to what the cell holds: a length of 9 in a 5-byte
    // cell gives 4 characters. The view points into the cell and does not own the text.
    const std::size_t n = std::min<std::size_t>(cell[0], cell.size() - 1);
    return {reinterpret_cast<const char*>(cell.data() + 1), n};
}

// Folds only A to Z, whatever the locale; other characters must match exactly.
char CmdFold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool CmdSameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (CmdFold(a[i]) != CmdFold(b[i])) return false;
    return true;
}

// The object or, depth first, a group inside it whose whole name begins
// `name`.
Control* CmdFindNamedObject(Control* o, std::string_view name, std::size_t* matched) {
    // The first match wins, not the longest, and an object is tried before the groups inside it.
    // What follows the matched part is not examined here; *matched tells the caller where it
    // begins.
    const std::string_view own = CmdNameOf(o);
    if (!own.empty() && own.size() <= name.size() &&
        CmdSameNoCase(own, name.substr(0, own.size()))) {
        *matched = own.size();
        return o;
    }
    // Descends through containers only, so a group below any other kind of control is not reached.
    for (Control* c = o->Child; c != nullptr; c = c->Next)
        if (c->Type == kCtlTypeContainer)
            if (Control* found = CmdFindNamedObject(c, name, matched)) return found;
    return nullptr;
}

// The first object of the screen in the object's window whose name is
// exactly `name`.
Control* CmdFindChild(const Control* object, std::string_view name) {
    // Searches the whole screen of the window, even when the name's first part matched a group:
    // that group only selects the window.
    Control* root = ScrRoot(object->Window);
    for (Control* o = CtlNextInTree(nullptr, root); o != nullptr; o = CtlNextInTree(o, root))
        if (CmdSameNoCase(CmdNameOf(o), name)) return o;
    return nullptr;
}

std::string_view CmdText(const StringOperand& s) {
    // A null text becomes an empty view, which matches no name.
    return {s.text != nullptr ? s.text : "", s.text != nullptr ? s.length : 0};
}

Control* CmdControlNamed(const StringOperand& s) {
    return CmdFindControl(CmdText(s));
}

Control* CmdScreenNamed(const StringOperand& s) {
    // The matched length is dropped, so text after the screen's name is accepted and ignored.
    std::size_t matched = 0;
    return CmdFindScreenObject(CmdText(s), &matched);
}

void CmdRepaint(Control* o) {
    CtlBeginDraw(o);
    CtlPaint(o);
    CtlEndDraw();
}

void CmdTitle(const StringOperand& s) {
    if (s.length >= kCmdTitleMin) CnvSetTitle(0, s.text);
}

void CmdSetChoiceGroup(std::int32_t value, std::int32_t group) {
    for (int slot = 0; slot < kScreenSlots; ++slot) {
        Control* root = ScrRoot(slot);
        for (Control* o = CtlNextInTree(nullptr, root); o != nullptr; o = CtlNextInTree(o, root)) {
            if (o->Type != kCtlTypeChoiceButton || o->BoundVar != static_cast<std::uint32_t>(group))
                continue;
            // Decided before ValueB changes, because the old selection is needed. With buttons
            // whose ValueA is 1, 2 and 3, going from 1 to 3 repaints the first and the third; the
            // second is updated without a repaint.
            const bool repaint = o->ValueB == o->ValueA || o->ValueA == value;
            o->ValueB = value;
            if (repaint) CmdRepaint(o);
        }
    }
}

// The pane operations on a control that has a pane: 7 the store (slot
// 19), 15 a row repainted (when shown), 21 a tree's list method 62, 22 a
// reload, 23 a list command; 15, 22 and 23 inside a draw bracket.
void CmdPane(std::uint32_t operation, Control* o, std::int32_t value) {
    const int pane = o->PaneSlot;
    switch (operation) {
        case 7:
            PaneCallSlot19(pane);
            return;
        case 21:
            PaneCallListSlot62(pane);
            return;
        case 15:
            // Leaves before the bracket is opened, so each CtlBeginDraw below still meets its
            // CtlEndDraw.
            if (!CtlShown(o)) return;
            break;
        default:
            break;
    }
    CtlBeginDraw(o);
    if (operation == 15)
        PanePaintRow(pane, value);
    else if (operation == 22)
        PaneReload(pane);
    else
        PaneListCommand(pane, value);
    CtlEndDraw();
}

std::int32_t CmdEvaluate(std::int32_t word, const StringOperand& s) {
    // The length limit must come before the copy is built, since the cast to one byte would cut a
    // longer length.
    if (word == 0 || s.text == nullptr || s.length > kCmdLongestStatement) return -1;
    Rt().out.page_width = kCmdListingWidth;
    // A length byte, then the text: a 3-character statement makes a 4-byte copy. A copy also gives
    // the session a buffer that it may write to.
    std::string copy(1, static_cast<char>(s.length));
    copy.append(s.text, s.length);
    char message[kCmdMessageRoom] = {};
    SessEvaluate(-1, copy.data(), static_cast<int>(copy.size()), message, sizeof message);
    // The buffer starts zeroed, so an evaluation that writes nothing into it counts as success.
    return message[0] == '\0' ? 0 : -1;
}

}  // namespace

Control* CmdFindScreenObject(std::string_view name, std::size_t* matched) {
    // Window slots are tried in ascending order, so the lowest slot wins when two screens match.
    // Slots without a screen are skipped.
    for (int slot = 0; slot < kScreenSlots; ++slot)
        if (tScreen* root = ScrRoot(slot))
            if (Control* found = CmdFindNamedObject(root, name, matched)) return found;
    return nullptr;
}

Control* CmdFindControl(std::string_view name) {
    std::size_t matched = 0;
    const Control* screen = CmdFindScreenObject(name, &matched);
    // The screen's name, one separator, at least one character.
    if (screen == nullptr || matched + 1 >= name.size()) return nullptr;
    return CmdFindChild(screen, name.substr(matched + 1));
}

std::uint32_t EngCmd(std::uint32_t operation, std::uint32_t sp) {
    // Returns the stack position unchanged, as no operand has been read yet.
    if (operation > kCmdLastOperation) return sp;
    OperandReader r(sp);
    // Sized for operation 11, which reads five words, the longest run of them here.
    std::int32_t a[5] = {};
    StringOperand s;
    switch (operation) {
        case 0:
        case 1:
            if (r.String(&s))
                if (Control* o = CmdControlNamed(s); o != nullptr && o->Type == 1) {
                    // Set before the slot is called: the handler is passed only the control and
                    // has to find the command in it.
                    o->Command = operation == 0 ? kCmdPictureStop : kCmdPictureStart;
                    CtlCallSlot(o, kJmpUserMessage);
                }
            break;
        case 2:
            r.Word(&a[0]);
            r.Word(&a[1]);
            // The result address is checked before the store is closed, so a bad one leaves the
            // store open and its handle usable.
            if (r.ok() && eng::ResultAddress(a[1])) eng::Put(a[1], CmdCloseStore(a[0]));
            break;
        case 4:
        case 14:
            r.String(&s);
            r.Word(&a[0]);
            // Checked before anything is made or opened; otherwise a store could be left in the
            // table with its handle never delivered.
            if (r.ok() && eng::ResultAddress(a[0]))
                eng::Put(a[0], CmdKeepStore(operation == 4 ? BinStoreCreate(s.text)
                                                           : BinStoreOpen(s.text)));
            break;
        case 3:
            // Takes down the whole window slot, even when the name matched a group inside the
            // screen.
            if (r.String(&s))
                if (Control* o = CmdScreenNamed(s)) ScrDestroy(o->Window);
            break;
        case 5:
            r.Word(&a[0]);
            if (r.String(&s))
                if (Control* o = CmdControlNamed(s); o != nullptr && o->Enabled != a[0]) {
                    o->Enabled = a[0];
                    CmdRepaint(o);
                }
            break;
        case 6:
            r.Word(&a[0]);
            if (r.String(&s))
                if (Control* o = CmdScreenNamed(s)) CtlSetState(o, 2, a[0]);
            break;
        case 7:
        case 21:
        case 22:
            if (r.String(&s))
                if (Control* o = CmdControlNamed(s); o != nullptr && o->PaneSlot != -1)
                    CmdPane(operation, o, 0);
            break;
        case 8:
            r.Word(&a[0]);
            if (r.String(&s) && eng::ResultAddress(a[0])) {
                Control* o = CmdScreenNamed(s);
                eng::Put(a[0], o != nullptr ? o->Window : -1);
            }
            break;
        case 9:
            r.Word(&a[0]);
            r.String(&s);
            r.Word(&a[1]);
            r.Word(&a[2]);
            // Both addresses are checked first, as the search writes the size through one and its
            // result goes through the other.
            if (r.ok() && eng::ResultAddress(a[0]) && eng::ResultAddress(a[2]))
                eng::Put(a[2], CmdFindInStore(a[1], s.text, a[0]));
            break;
        case 10:
            if (r.String(&s))
                if (Control* o = CmdControlNamed(s); o != nullptr && CtlShown(o)) CmdRepaint(o);
            break;
        case 11:
            // Read only to move the position past the five words; the values are not used.
            eng::Pushed(r, a, 5);
            break;
        case 12:
            r.Word(&a[0]);
            if (r.String(&s))
                if (Control* o = CmdScreenNamed(s)) {
                    // Kept in the object as well as set at once; a value other than 2 becomes the
                    // arrow.
                    o->CursorKind = a[0] == kCmdCursorWait ? kCmdCursorWait : kCmdCursorArrow;
                    CnvSetCursor(o->CursorKind);
                }
            break;
        case 13:
        case 17:
            if (r.String(&s)) {
                // A title too short to be set does not stop the window from being minimised or
                // shown.
                CmdTitle(s);
                if (operation == 13)
                    CnvMinimize(0);
                else
                    CnvShowMainWindow();
            }
            break;
        case 15:
        case 23:
            r.Word(&a[0]);
            if (r.String(&s))
                if (Control* o = CmdControlNamed(s); o != nullptr && o->PaneSlot != -1)
                    CmdPane(operation, o, a[0]);
            break;
        case 16:
            if (r.String(&s))
                if (Control* o = CmdScreenNamed(s); o != nullptr && CtlShown(o)) {
                    CtlBeginDraw(o);
                    CtlPaintTree(o);
                    CtlEndDraw();
                }
            break;
        case 18:
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok()) CmdSetChoiceGroup(a[0], a[1]);
            break;
        case 19:
            r.Word(&a[0]);
            // The control's own callback takes precedence; the default serves controls that have
            // none.
            if (r.String(&s))
                if (Control* o = CmdControlNamed(s))
                    (o->OnSetVisible != nullptr ? o->OnSetVisible : CtlSetVisibleDefault)(o, a[0]);
            break;
        case 20:
            r.String(&s);
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && eng::ResultAddress(a[1])) {
                // A handle without a store still gets an answer, -1, through the result address.
                BinStore* store = CmdStoreOf(a[0]);
                eng::Put(a[1], store != nullptr ? BinStoreImport(store, s.text) : -1);
            }
            break;
        case 24:
            r.Word(&a[0]);
            // The type test must come before the cast, since only a folders control has the fields
            // CtlFoldersSelect expects.
            if (r.String(&s))
                if (Control* o = CmdControlNamed(s); o != nullptr && o->Type == kCtlTypeFolders)
                    CtlFoldersSelect(static_cast<FoldersControl*>(o), a[0]);
            break;
        case 25:
            CnvMaximize(0);
            break;
        case 26:
            r.String(&s);
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && eng::ResultAddress(a[1])) eng::Put(a[1], CmdEvaluate(a[0], s));
            break;
        case 27:
            if (r.String(&s))
                if (Control* o = CmdControlNamed(s)) CtlSetFocus(o);
            break;
        default:
            break;
    }
    // The position after the operands read, whether or not the command found anything to act on,
    // so a name without a match does not unbalance the caller's stack.
    return r.position();
}

void EngCmdCloseStores() {
    // Destroying the table destroys the owners in it; calling this with no table does nothing.
    CmdStoreTable().reset();
}

void InstallEngCmd() {
    InstallEngine(kEngCmd, EngCmd);
}

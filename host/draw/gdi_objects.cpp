/*
 * Keeps drawing objects in one handle table per GdiKind, all behind a single lock, and builds on
 * them the calls that make, look up, describe and delete objects. A creating call wraps a new
 * object in a shared pointer and hands it to AddGdiObject, which files it by its kind and returns
 * the handle. Later calls read the kind from the handle, then resolve it to a shared pointer that
 * keeps the object alive once the lock is released. Stock objects take the same path on first use,
 * marked so that DeleteObject leaves them in place.
 */
#include "host/draw/gdi_objects.h"

#include "host/base/handle_table.h"
#include "host/draw/system_colours.h"
#include "host/kernel/last_error.h"

#include <array>
#include <cassert>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace host {
namespace {

// Relies on the kinds running from 1 without gaps and on kGlobal being the last; a kind added
// after it would get no table.
constexpr int kGdiKinds = static_cast<int>(GdiKind::kGlobal);

// The table kind of each kind of object: GdiKind k is HandleKind kDrawingDc + k - 1.
constexpr HandleKind TableKind(GdiKind kind) {
    return static_cast<HandleKind>(static_cast<int>(HandleKind::kDrawingDc) +
                                   static_cast<int>(kind) - 1);
}
// Ties the two enumerations together: kGlobal is 8, so it must land on kDrawingDc + 7. The order
// of the kinds in between is not checked here.
static_assert(TableKind(GdiKind::kGlobal) == HandleKind::kDrawingGlobal);

using ObjectTable = HandleTable<std::shared_ptr<GdiObject>>;

struct Tables {
    std::mutex lock;  // guards every table
    // Drawing objects of every kind together, at most one table's slots:
    // running out of them is a failure of any drawing call that makes one.
    std::uint32_t live = 0;
    std::array<ObjectTable, kGdiKinds> by_kind = MakeTables(std::make_index_sequence<kGdiKinds>());

    // Each table needs its own kind when it is constructed, so the array is filled by expanding
    // the indexes 0 to 7 into the kinds 1 to 8.
    template <std::size_t... I>
    static std::array<ObjectTable, kGdiKinds> MakeTables(std::index_sequence<I...>) {
        return {ObjectTable(TableKind(static_cast<GdiKind>(I + 1)))...};
    }
    ObjectTable& Of(GdiKind kind) {
        assert(static_cast<int>(kind) >= 1 && static_cast<int>(kind) <= kGdiKinds);
        return by_kind[static_cast<std::size_t>(kind) - 1];
    }
};

// Never destroyed: threads may still draw while the process exits.
Tables& Objects() {
    static auto* tables = new Tables;
    return *tables;
}

// The stock objects, made on first use.
struct Stock {
    // Indexed by the stock constants. Numbers with no object, such as 9 and 15, stay 0.
    HGDIOBJ objects[20] = {};
    HBITMAP default_bitmap = 0;
};

// The mark is set before the object gets a handle, so DeleteObject cannot find it unmarked.
HGDIOBJ AddStock(std::shared_ptr<GdiObject> object) {
    object->stock = true;
    return AddGdiObject(std::move(object));
}

// The zeroed structure leaves lfHeight at 0, the default size, and lfCharSet at ANSI_CHARSET
// unless a case changes it. A face name must fit lfFaceName with its terminator, 32 bytes, because
// strcpy does not check.
LOGFONT StockFont(int id) {
    LOGFONT f{};
    f.lfWeight = FW_NORMAL;
    switch (id) {
        case OEM_FIXED_FONT:
            f.lfCharSet = OEM_CHARSET;
            f.lfPitchAndFamily = FIXED_PITCH;
            std::strcpy(f.lfFaceName, "Terminal");
            break;
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            f.lfPitchAndFamily = FIXED_PITCH;
            std::strcpy(f.lfFaceName, "Courier");
            break;
        case SYSTEM_FONT:
            f.lfWeight = FW_BOLD;
            std::strcpy(f.lfFaceName, "System");
            break;
        default:
            std::strcpy(f.lfFaceName, "MS Sans Serif");
            break;
    }
    return f;
}

Stock& Stocks() {
    // The language runs this initialiser once, and other threads wait for it. It takes the table
    // lock through AddGdiObject, so a thread holding LockGdi must not be the first to come here.
    static Stock* stock = [] {
        auto* s = new Stock;
        const COLORREF greys[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                   RGB(64, 64, 64), RGB(0, 0, 0)};
        // The greys are listed in the order WHITE_BRUSH (0) to BLACK_BRUSH (4), so i is also the
        // stock index.
        for (int i = 0; i < 5; ++i)
            s->objects[i] = AddStock(std::make_shared<BrushObject>(greys[i], false));
        s->objects[NULL_BRUSH] = AddStock(std::make_shared<BrushObject>(0, true));
        s->objects[WHITE_PEN] =
            AddStock(std::make_shared<PenObject>(PS_SOLID, 1, RGB(255, 255, 255)));
        s->objects[BLACK_PEN] = AddStock(std::make_shared<PenObject>(PS_SOLID, 1, RGB(0, 0, 0)));
        s->objects[NULL_PEN] = AddStock(std::make_shared<PenObject>(PS_NULL, 1, 0));
        for (int id : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT,
                       DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
            auto font = std::make_shared<FontObject>(StockFont(id));
            // Set before AddStock gives the font a handle, so it cannot be resolved with the id
            // still -1.
            font->stock_id = id;
            s->objects[id] = AddStock(font);
        }
        // Held apart from the indexed objects, so GetStockObject does not hand it out.
        s->default_bitmap =
            AddStock(std::make_shared<BitmapObject>(std::make_shared<Surface>(1, 1, true)));
        return s;
    }();
    return *stock;
}

}  // namespace

HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object) {
    assert(object != nullptr);
    Tables& t = Objects();
    // Read now because the move into the table empties the pointer.
    const GdiKind kind = object->kind;
    std::lock_guard<std::mutex> lock(t.lock);
    const HGDIOBJ h = t.live < ObjectTable::kMaxSlots ? t.Of(kind).Add(std::move(object)) : 0;
    if (h == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Counted after Add has succeeded, to balance the decrement in RemoveGdiObject.
    ++t.live;
    return h;
}

std::shared_ptr<GdiObject> ResolveGdi(HGDIOBJ handle, GdiKind kind) {
    Tables& t = Objects();
    std::lock_guard<std::mutex> lock(t.lock);
    std::shared_ptr<GdiObject>* o = t.Of(kind).Find(handle);
    if (o == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // ResolveGdiAs casts without a check of its own, so the kind stored in the object must match
    // its table.
    assert((*o)->kind == kind);
    // The shared pointer is copied while the lock is held, so the object outlives a removal by
    // another thread.
    return *o;
}

int GdiKindOf(HGDIOBJ handle) {
    const std::uint32_t table = HandleKindOf(handle);
    const auto first = static_cast<std::uint32_t>(HandleKind::kDrawingDc);
    if (table < first || table >= first + kGdiKinds) return 0;
    // A pen's table is kDrawingDc + 2, which gives 2 + 1 = 3, kPen.
    return static_cast<int>(table - first + 1);
}

bool RemoveGdiObject(HGDIOBJ handle) {
    const int kind = GdiKindOf(handle);
    if (kind == 0) return false;
    // Locals are destroyed in reverse order, so this must stay declared ahead of the guard; an
    // object's destructor then runs with the mutex free.
    std::optional<std::shared_ptr<GdiObject>> dying;  // released after the lock
    Tables& t = Objects();
    std::lock_guard<std::mutex> lock(t.lock);
    dying = t.Of(static_cast<GdiKind>(kind)).Remove(handle);
    if (!dying) return false;
    assert(t.live > 0);
    --t.live;
    return true;
}

// The mutex is not recursive: a caller that holds this lock must let it go before it adds,
// resolves or removes an object.
std::unique_lock<std::mutex> LockGdi() {
    return std::unique_lock<std::mutex>(Objects().lock);
}

bool BrushColour(HBRUSH brush, COLORREF* colour) {
    // Tested before any lookup, since these small values are not handles and would fail to
    // resolve. Brush 16 gives index 15, COLOR_BTNFACE.
    if (brush >= 1 && brush <= static_cast<HBRUSH>(kSystemColourCount)) {
        *colour = GetSysColor(static_cast<int>(brush) - 1);
        return true;
    }
    auto b = ResolveGdiAs<BrushObject>(brush, GdiKind::kBrush);
    // A null brush fails without touching the last error; for a bad handle ResolveGdi has already
    // set it.
    if (!b || b->null) return false;
    *colour = b->colour;
    return true;
}

HBITMAP DefaultBitmap() {
    return Stocks().default_bitmap;
}

}  // namespace host

HPEN CreatePen(int style, int width, COLORREF colour) {
    // Styles outside 0 to 5 are drawn as solid rather than refused. Likewise a width below 1
    // becomes 1, and the mask clears the colour's top byte.
    if (style < PS_SOLID || style > PS_NULL) style = PS_SOLID;
    try {
        return host::AddGdiObject(
            std::make_shared<host::PenObject>(style, width < 1 ? 1 : width, colour & 0xFFFFFF));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    try {
        return host::AddGdiObject(std::make_shared<host::BrushObject>(colour & 0xFFFFFF, false));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

HGDIOBJ GetStockObject(int index) {
    // The range test must come first, as it guards the array access.
    if (index < 0 || index >= 20 || host::Stocks().objects[index] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return host::Stocks().objects[index];
}

BOOL DeleteObject(HGDIOBJ object) {
    const int kind = host::GdiKindOf(object);
    // Leaves bitmaps, pens, brushes, fonts and regions. Global blocks are released by GlobalFree
    // instead.
    if (kind == 0 || kind == static_cast<int>(host::GdiKind::kDc) ||
        kind >= static_cast<int>(host::GdiKind::kMenu)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto o = host::ResolveGdi(object, static_cast<host::GdiKind>(kind));
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    if (o->kind == host::GdiKind::kBitmap) {
        // selected_into is guarded by the table lock. The lock ends with this block because
        // RemoveGdiObject takes the same mutex.
        auto lock = host::LockGdi();
        if (static_cast<host::BitmapObject&>(*o).selected_into != 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // FALSE when another thread has removed the handle since it was resolved above.
    return host::RemoveGdiObject(object) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ object) {
    const int kind = host::GdiKindOf(object);
    if (kind == 0) return 0;
    auto o = host::ResolveGdi(object, static_cast<host::GdiKind>(kind));
    if (!o) return 0;
    switch (o->kind) {
        case host::GdiKind::kDc:
            return OBJ_DC;
        case host::GdiKind::kBitmap:
            return OBJ_BITMAP;
        case host::GdiKind::kPen:
            return OBJ_PEN;
        case host::GdiKind::kBrush:
            return OBJ_BRUSH;
        case host::GdiKind::kFont:
            return OBJ_FONT;
        case host::GdiKind::kRegion:
            return OBJ_REGION;
        // Menus and global blocks have live handles too, but no OBJ_ value here.
        default:
            return 0;
    }
}

int GetObject(HGDIOBJ object, int size, void* out) {
    const int kind = host::GdiKindOf(object);
    if (kind == static_cast<int>(host::GdiKind::kBitmap)) {
        auto b = host::ResolveGdiAs<host::BitmapObject>(object, host::GdiKind::kBitmap);
        if (!b || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
        // Starts zeroed, so bmBits stays null and the caller gets no pointer to the pixels.
        BITMAP bm{};
        std::lock_guard<std::mutex> lock(b->surface->Mutex());
        bm.bmWidth = b->surface->Width();
        bm.bmHeight = b->surface->Height();
        bm.bmPlanes = 1;
        bm.bmBitsPixel = b->surface->Mono() ? 1 : 32;
        // Mask rows are rounded up to whole 16-bit words: a width of 17 gives 32 / 16 * 2 = 4
        // bytes, while 32-bit pixels take 68.
        bm.bmWidthBytes = b->surface->Mono() ? (bm.bmWidth + 15) / 16 * 2 : bm.bmWidth * 4;
        std::memcpy(out, &bm, sizeof bm);
        return sizeof bm;
    }
    if (kind == static_cast<int>(host::GdiKind::kFont)) {
        auto f = host::ResolveGdiAs<host::FontObject>(object, host::GdiKind::kFont);
        if (!f || out == nullptr || size < static_cast<int>(sizeof(LOGFONT))) return 0;
        std::memcpy(out, &f->font, sizeof f->font);
        return sizeof f->font;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
    if (width < 1 || height < 1 || width > 32767 || height > 32767 || planes != 1 ||
        (bits_per_pixel != 1 && bits_per_pixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        const bool mono = bits_per_pixel == 1;
        auto surface = std::make_shared<host::Surface>(width, height, mono);
        // The pixels are written without the surface's mutex, because no other thread can reach it
        // before AddGdiObject.
        if (bits != nullptr) {
            const auto* src = static_cast<const BYTE*>(bits);
            if (mono) {
                const int stride = (width + 15) / 16 * 2;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 with
                        // mask 0x20.
                        const bool on = (src[y * stride + x / 8] & (0x80 >> (x % 8))) != 0;
                        surface->Row(y)[x] = on ? host::kWhitePixel : host::kBlackPixel;
                    }
                }
            } else {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        // The offset is computed in size_t because 32767 x 32767 x 4 does not fit
                        // an int. Rows follow one another without padding.
                        const BYTE* p = src + (static_cast<std::size_t>(y) * width + x) * 4;
                        // The fourth byte is dropped: bytes 11 22 33 44 (hex) are stored as
                        // 0x00332211.
                        surface->Row(y)[x] = static_cast<std::uint32_t>(p[0]) |
                                             (static_cast<std::uint32_t>(p[1]) << 8) |
                                             (static_cast<std::uint32_t>(p[2]) << 16);
                    }
            }
        }
        return host::AddGdiObject(std::make_shared<host::BitmapObject>(std::move(surface)));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

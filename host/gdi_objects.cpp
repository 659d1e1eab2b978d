/*
 * Keeps GDI objects in one process-wide table and gives callers 32-bit handles in place of
 * pointers. A handle packs the object's kind, a generation and a slot number, so a stale or
 * mistyped one is refused at lookup. Creators build an object first and then add it to the table;
 * users resolve the handle to a shared_ptr, which keeps the object alive even if another thread
 * deletes the handle meanwhile. One mutex guards the table, and it is not recursive: code holding
 * it must not call functions that take it again. Stock objects live in the same table, marked so
 * that deletion leaves them alone.
 */
#include "host/gdi_objects.h"

#include "host/last_error.h"
#include "host/slot_table.h"
#include "host/system_metrics.h"

#include <cstring>
#include <new>
#include <vector>

namespace host {
namespace {

constexpr std::uint32_t kSlotBits = 16;
// One less than 2^16, because handles store slot + 1 in 16 bits and keep 0 for no object.
constexpr std::uint32_t kMaxSlots = (1u << kSlotBits) - 1;
constexpr std::uint32_t kGenerationBits = 11;
constexpr std::uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
// Bit 31 stays clear above the four kind bits, and lookups refuse a handle that has it set.
constexpr std::uint32_t kKindShift = kSlotBits + kGenerationBits;  // 27
constexpr std::uint32_t kKindMask = 0xF;

struct Table : SlotTable<GdiObject> {
    std::mutex lock;
};

// Never destroyed: threads may still draw while the process exits.
Table& Objects() {
    static auto* table = new Table;
    return *table;
}

// Call with the table's lock held, and use the slot only while it is held. The generation must
// match, and the kind in the handle must match the object's own, so altered kind bits fail too.
SlotTable<GdiObject>::Slot* FindLocked(HGDIOBJ handle) {
    const std::uint32_t low = handle & ((1u << kSlotBits) - 1);
    if (low == 0 || (handle >> 31) != 0) return nullptr;
    auto* s = Objects().Find(low - 1, (handle >> kSlotBits) & kGenerationMask);
    if (s == nullptr ||
        static_cast<std::uint32_t>(s->object->kind) != ((handle >> kKindShift) & kKindMask)) {
        return nullptr;
    }
    return s;
}

// The stock objects, made on first use.
struct Stock {
    // Indexed by stock id; ids without an object stay 0, which GetStockObject reports as an
    // invalid parameter.
    HGDIOBJ objects[20] = {};
    HBITMAP default_bitmap = 0;
};

// The mark is set before the object has a handle, so no other thread can find it unmarked.
HGDIOBJ AddStock(std::shared_ptr<GdiObject> object) {
    object->stock = true;
    return AddGdiObject(std::move(object));
}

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

// The function-local static makes the set once even when threads race here. The first call adds to
// the table and so takes its lock; do not make it while holding LockGdi.
Stock& Stocks() {
    static Stock* stock = [] {
        auto* s = new Stock;
        const COLORREF greys[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                   RGB(64, 64, 64), RGB(0, 0, 0)};
        // The array order matters: stock ids 0 to 4 run from the white brush to the black one.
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
            font->stock_id = id;
            s->objects[id] = AddStock(font);
        }
        s->default_bitmap =
            AddStock(std::make_shared<BitmapObject>(std::make_shared<Surface>(1, 1, true)));
        return s;
    }();
    return *stock;
}

}  // namespace

HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object) {
    Table& t = Objects();
    // Read before the move below, which leaves `object` empty.
    const auto kind = static_cast<std::uint32_t>(object->kind);
    std::lock_guard<std::mutex> lock(t.lock);
    std::uint32_t slot;
    if (!t.Add(std::move(object), kMaxSlots, &slot)) return 0;
    // Kind 3, generation 5 and slot 0 give 0x18050001. The generation is not masked here, so it
    // must already fit 11 bits or it would spill into the kind.
    return (kind << kKindShift) | (t.slots[slot].generation << kSlotBits) | (slot + 1);
}

// The first check compares the handle with the kind wanted, and FindLocked compares it with the
// object's kind. Both together let callers cast the result to the matching type.
std::shared_ptr<GdiObject> ResolveGdi(HGDIOBJ handle, GdiKind kind) {
    if (((handle >> kKindShift) & kKindMask) != static_cast<std::uint32_t>(kind)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(Objects().lock);
    auto* s = FindLocked(handle);
    if (s == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return s->object;
}

// Reads the bits only, without the table: a deleted object's handle still yields its kind, so
// callers resolve it afterwards.
int GdiKindOf(HGDIOBJ handle) {
    if ((handle >> 31) != 0 || (handle & 0xFFFF) == 0) return 0;
    return static_cast<int>((handle >> kKindShift) & kKindMask);
}

// Looks the whole handle up first, so an old handle returns false instead of freeing the object
// that now uses its slot.
bool RemoveGdiObject(HGDIOBJ handle) {
    std::shared_ptr<GdiObject> dying;  // released after the lock
    Table& t = Objects();
    std::lock_guard<std::mutex> lock(t.lock);
    if (FindLocked(handle) == nullptr) return false;
    dying = t.Free((handle & 0xFFFF) - 1, kGenerationMask);
    return true;
}

// Guards state in the objects too, such as a bitmap's selected_into, as well as the table.
std::unique_lock<std::mutex> LockGdi() {
    return std::unique_lock<std::mutex>(Objects().lock);
}

// Small values stand for system colours plus one: brush 1 is GetSysColor(0). They are not in the
// table. False means nothing to paint with, either a null brush or a bad handle, and `*colour` is
// then untouched.
bool BrushColour(HBRUSH brush, COLORREF* colour) {
    if (brush >= 1 && brush <= static_cast<HBRUSH>(kSystemColourCount)) {
        *colour = GetSysColor(static_cast<int>(brush) - 1);
        return true;
    }
    auto b = ResolveGdiAs<BrushObject>(brush, GdiKind::kBrush);
    if (!b || b->null) return false;
    *colour = b->colour;
    return true;
}

HBITMAP DefaultBitmap() {
    return Stocks().default_bitmap;
}

}  // namespace host

HPEN CreatePen(int style, int width, COLORREF colour) {
    // Unknown styles fall back to a solid pen instead of failing, and widths below 1 become 1.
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
    if (index < 0 || index >= 20 || host::Stocks().objects[index] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return host::Stocks().objects[index];
}

BOOL DeleteObject(HGDIOBJ object) {
    const int kind = host::GdiKindOf(object);
    // Device contexts and every kind numbered from kMenu up are refused here, so a new kind that
    // this call may delete must come before kMenu.
    if (kind == 0 || kind == static_cast<int>(host::GdiKind::kDc) ||
        kind >= static_cast<int>(host::GdiKind::kMenu)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto o = host::ResolveGdi(object, static_cast<host::GdiKind>(kind));
    if (!o) return FALSE;
    // Deleting a stock object reports success but keeps it, since its handle is shared by the
    // whole process.
    if (o->stock) return TRUE;
    if (o->kind == host::GdiKind::kBitmap) {
        // The lock ends with this block because RemoveGdiObject takes the same mutex.
        auto lock = host::LockGdi();
        if (static_cast<host::BitmapObject&>(*o).selected_into != 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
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
        default:
            return 0;
    }
}

// Only bitmaps and fonts are described. A null or short buffer returns 0 with nothing written; a
// larger one is filled only up to the record's size.
int GetObject(HGDIOBJ object, int size, void* out) {
    const int kind = host::GdiKindOf(object);
    if (kind == static_cast<int>(host::GdiKind::kBitmap)) {
        auto b = host::ResolveGdiAs<host::BitmapObject>(object, host::GdiKind::kBitmap);
        if (!b || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP bm{};
        std::lock_guard<std::mutex> lock(b->surface->Mutex());
        bm.bmWidth = b->surface->Width();
        bm.bmHeight = b->surface->Height();
        bm.bmPlanes = 1;
        bm.bmBitsPixel = b->surface->Mono() ? 1 : 32;
        // Mono rows are padded to 16-bit words: a width of 17 takes 4 bytes, against 68 at 32 bits
        // per pixel.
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
        // The surface has no handle yet, so its rows are filled without taking its mutex. `bits`
        // must cover every row, padding included.
        if (bits != nullptr) {
            const auto* src = static_cast<const BYTE*>(bits);
            if (mono) {
                const int stride = (width + 15) / 16 * 2;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // The leftmost pixel is the highest bit: x = 9 tests 0x40 in the row's
                        // second byte.
                        const bool on = (src[y * stride + x / 8] & (0x80 >> (x % 8))) != 0;
                        surface->Row(y)[x] = on ? host::kWhitePixel : host::kBlackPixel;
                    }
                }
            } else {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        // The size_t cast is needed because the largest bitmap spans about 4.29
                        // billion bytes, beyond an int. The fourth byte of each pixel is ignored.
                        const BYTE* p = src + (static_cast<std::size_t>(y) * width + x) * 4;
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

/*
 * Turns the lines of bitmap and picture blocks into image objects of the bitmaps directory, one
 * source line per call. DefBitmap finishes an object on each bitmap line: the file is read,
 * decoded, converted to the stored layout and copied into the segment. DefPicture spreads one
 * object over many lines, so its size, head and half-filled rows wait in Cs().def_objects until
 * END. In both, state 0 of the define block marks the opening line, and Store checks the room
 * before it ends an object.
 */
#include "compiler/defs/def_image.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_segment.h"
#include "foundation/support/bmp_file.h"
#include "foundation/support/file_helpers.h"
#include "host/base/byte_order.h"

// Inside deflines, whose line helpers (def_lines.h) are found before any
// file-local name of another file compiled in the same unity batch.
namespace deflines {
namespace {
namespace defimage {

constexpr std::uint32_t kHeadBytes = 5;
constexpr std::uint32_t kOneBitHeadBytes = 5 + kBmpInfoHeaderBytes + 8;
constexpr std::uint32_t kMaxObjectBytes = 0xFFFF;
constexpr int kImageLineChars = 80;
// A larger file cannot make an object that fits its 16-bit length.
constexpr long kMaxFileBytes = 16L << 20;

DefBlockState& Block() {
    return Cs().define_block;
}
DefObjectState& Obj() {
    return Cs().def_objects;
}

// The file's bytes, or false with error 554 (unreadable) or 555 (too large).
bool ReadFile(const std::string& name, std::vector<std::uint8_t>* bytes) {
    FilePtr f(std::fopen(NativePath(name.c_str()).c_str(), "rb"));
    if (!f) return Fail(kErrDefBitmapOpen);
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return Fail(kErrDefBitmapOpen);
    const long size = std::ftell(f.get());
    if (size < 0) return Fail(kErrDefBitmapOpen);
    if (size > kMaxFileBytes) return Fail(kErrDefNotBitmap);
    std::rewind(f.get());
    bytes->resize(static_cast<std::size_t>(size));
    if (size > 0 && std::fread(bytes->data(), 1, bytes->size(), f.get()) != bytes->size())
        return Fail(kErrDefBitmapOpen);
    return true;
}

// The object of a read BMP file, or false with its error.
bool Convert(const BmpImage& im, std::vector<std::uint8_t>* o) {
    if (im.bits == 1) {
        // The product is taken in 64 bits because a 32-bit one could wrap and slip under the
        // limit: 65536 rows of stride 65536 would come out as 0.
        const std::uint64_t length = std::uint64_t{im.stride} * im.height + kOneBitHeadBytes;
        if (length > kMaxObjectBytes) return Fail(kErrDefSegmentFull);
        o->assign(static_cast<std::size_t>(length), 0);
        le::Put16(o->data(), 2);
        le::Put16(o->data() + 2, static_cast<std::uint16_t>(im.stride));
        std::memcpy(o->data() + 5, im.info.data(), kBmpInfoHeaderBytes);
        // The palette follows the 40 bytes at once, whatever header the file had.
        le::Put32(o->data() + 5, kBmpInfoHeaderBytes);
        // A palette shorter than two entries leaves the rest of its 8 bytes at the zeros of
        // assign. The rows copied next must not exceed stride x height, the space the length
        // allows behind the 53-byte head.
        std::memcpy(o->data() + 5 + kBmpInfoHeaderBytes, im.palette.data(),
                    std::min<std::size_t>(im.palette.size(), 8));
        std::memcpy(o->data() + kOneBitHeadBytes, im.rows.data(), im.rows.size());
        return true;
    }
    // Turns a pixel's palette index into a standard colour index. Indexes at or above
    // palette_count keep 0, so such pixels become black.
    std::uint8_t map[256] = {};
    for (std::uint32_t i = 0; i < im.palette_count; ++i) {
        const int nearest = DefNearestStandardColour(im.colours[i]);
        // With 4 bits the nearest colour has to be the very same one: 0x808081 is at distance 1
        // from colour 1 and fails, while an 8-bit file maps it to 1.
        if (im.bits == 4 && kStandardColours[nearest] != im.colours[i])
            return Fail(kErrDefNotStandardColour);
        map[i] = static_cast<std::uint8_t>(nearest);
    }
    const std::uint32_t stride = DefImageStride(im.width);
    const std::uint64_t length = std::uint64_t{stride} * im.height + kHeadBytes;
    if (length > kMaxObjectBytes) return Fail(kErrDefSegmentFull);
    o->assign(static_cast<std::size_t>(length), 0);
    le::Put16(o->data(), static_cast<std::uint16_t>(im.width));
    le::Put16(o->data() + 2, static_cast<std::uint16_t>(im.height));
    for (std::uint32_t y = 0; y < im.height; ++y) {
        std::uint8_t* row = o->data() + kHeadBytes + std::size_t{y} * stride;
        // Two pixels share byte x / 2: pixel 4 goes to the high half of byte 2, pixel 5 to its low
        // half. The OR relies on the object having been zeroed, and the padding up to the stride
        // stays 0.
        for (std::uint32_t x = 0; x < im.width; ++x)
            row[x / 2] = static_cast<std::uint8_t>(row[x / 2] |
                                                   (map[im.Index(y, x)] << (x % 2 == 0 ? 4 : 0)));
    }
    return true;
}

// Writes a whole object at the used end and ends it.
bool Store(std::uint32_t object, const std::vector<std::uint8_t>& o) {
    const std::span<std::uint8_t> room = DefFreeBytes();
    if (o.size() > kMaxObjectBytes || o.size() > room.size()) return Fail(kErrDefSegmentFull);
    std::memcpy(room.data(), o.data(), o.size());
    return DefEndObject(object, static_cast<std::uint32_t>(o.size()));
}

// ---- Bitmaps ----

void BitmapLine() {
    DefBlockState& b = Block();
    LexNextToken();
    if (b.state == 0) {  // "DEFINE BITMAP": nothing may follow
        if (!AtEnd()) return static_cast<void>(Fail(kErrDefExtraWords));
        b.state = 1;
        return;
    }
    if (AtEnd()) return;
    if (IsWord("end")) {
        if (EndLine()) b.state = 0;
        return;
    }
    if (Cs().token_kind != kTokName) return static_cast<void>(Fail(kErrDefNameExpected));
    const std::uint32_t object = DefNewObject(kSelBitmaps, 0);
    if (object == 0) return;
    std::uint8_t quoted[258];
    const int n = DefReadQuotedText(0, quoted);
    if (n < 0 || !LineUsed()) return;
    std::vector<std::uint8_t> file;
    if (!ReadFile(
            std::string(reinterpret_cast<const char*>(quoted + 1), static_cast<std::size_t>(n)),
            &file))
        return;
    BmpImage im;
    if (BmpRead(file, &im) != BmpError::kNone) return static_cast<void>(Fail(kErrDefNotBitmap));
    std::vector<std::uint8_t> o;
    if (Convert(im, &o)) Store(object, o);
}

// ---- Pictures ----

// "[" width height "]" (or parentheses), commas between allowed.
bool PictureSize() {
    DefObjectState& s = Obj();
    if (s.imaged) return Fail(kErrDefBadTarget);
    LexNextToken();
    const bool bracket = IsSpecial(kCharCodeBracketOpen);
    if (!bracket && !IsSpecial(kCharCodeOpen)) return Fail(kErrDefBadBracket);
    std::int32_t size[2];
    for (std::int32_t& v : size) {
        LexNextToken();
        if (IsSpecial(kCharCodeComma)) LexNextToken();
        if (Cs().token_kind != kTokInteger || TokenInteger() < 0 || TokenInteger() > 0xFFFF)
            return Fail(kErrDefNumberMissing);
        v = TokenInteger();
    }
    LexNextToken();
    if (!IsSpecial(bracket ? kCharCodeBracketClose : kCharCodeClose))
        return Fail(kErrDefBracketClose);
    if (!LineUsed()) return false;
    s.width = static_cast<std::uint32_t>(size[0]);
    s.height = static_cast<std::uint32_t>(size[1]);
    return true;
}

bool BackgroundColour() {
    LexNextToken();
    if (!IsSpecial(kCharCodeEquals)) return Fail(kErrDefCharMissing);
    const int colour = SegFindNameKind("color");
    if (Rt().error != 0 || !LineUsed()) return false;
    DefObjectState& s = Obj();
    // Byte 4 of the head is the background in both the five-byte start and the full image, so this
    // line may come before or after PictureImage.
    if (s.data.size() > 4) s.data[4] = static_cast<std::uint8_t>(colour);
    return true;
}

// The zeroed image and its head; rows follow on the next lines.
bool PictureImage() {
    DefObjectState& s = Obj();
    if (s.imaged) return Fail(kErrDefBadTarget);
    LexNextToken();
    if (IsSpecial(kCharCodeEquals)) LexNextToken();
    if (!AtEnd()) return Fail(kErrDefExtraWords);
    if (s.width == 0 || s.height == 0) return Fail(kErrDefNoPictureSize);
    const std::uint64_t length = std::uint64_t{DefImageStride(s.width)} * s.height + kHeadBytes;
    // For width 3 and height 2 the stride is 4 and the length 2 x 4 + 5 = 13. Testing the free
    // space here stops a picture that is too large before its rows arrive.
    if (length > kMaxObjectBytes || length > DefFreeBytes().size()) return Fail(kErrDefSegmentFull);
    // assign below zeroes the head too, so the colour is saved and put back.
    const std::uint8_t background = s.data[4];
    s.data.assign(static_cast<std::size_t>(length), 0);
    le::Put16(s.data.data(), static_cast<std::uint16_t>(s.width));
    le::Put16(s.data.data() + 2, static_cast<std::uint16_t>(s.height));
    s.data[4] = background;
    // From now on PictureLine hands the lines to ImageLine without the lexer, until the last row
    // is full.
    s.image = true;
    s.row = 0;
    s.column = 0;
    return true;
}

// One line of image rows: up to 80 pixels of the current row.
bool ImageLine() {
    const Runtime& rt = Rt();
    DefObjectState& s = Obj();
    const std::uint32_t stride = DefImageStride(s.width);
    // Rows are typed top first but stored bottom first: with height 2 the first typed row, s.row
    // 0, goes to stored row 1.
    std::uint8_t* row = s.data.data() + kHeadBytes + std::size_t{s.height - 1 - s.row} * stride;
    const int length = rt.line_length < 0 ? 0 : std::min(rt.line_length, kLineBytes);
    // A line shorter than 80 characters counts as padded with blanks, which are colour 8. A row
    // 100 wide takes 80 pixels from one line and 20 from the next, since s.column lives on between
    // calls; text behind the row's last pixel is ignored.
    for (int i = 0; i < kImageLineChars && s.column < s.width; ++i, ++s.column) {
        const char c = i < length ? rt.line[i] : ' ';
        int v = -1;
        if (c == ' ')
            v = 8;
        else if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0) {
            Rt().token_start = i;
            return Fail(kErrDefPictureChar);
        }
        row[s.column / 2] =
            static_cast<std::uint8_t>(row[s.column / 2] | (v << (s.column % 2 == 0 ? 4 : 0)));
    }
    if (s.column == s.width) {
        s.column = 0;
        if (++s.row == s.height) {
            s.image = false;
            s.imaged = true;
        }
    }
    return true;
}

void PictureLine() {
    DefBlockState& b = Block();
    DefObjectState& s = Obj();
    if (b.state == 0) {  // "DEFINE PICTURE name"
        if (NewObjectLine(kSelBitmaps)) s.data.assign(kHeadBytes, 0);
        return;
    }
    // Tested before the lexer runs: within the image a blank line is a line of colour 8 pixels and
    // not an empty one to skip.
    if (s.image) return static_cast<void>(ImageLine());
    LexNextToken();
    if (AtEnd()) return;
    if (IsWord("picturesize")) return static_cast<void>(PictureSize());
    if (IsWord("backgroundcolor")) return static_cast<void>(BackgroundColour());
    if (IsWord("pictureimage")) return static_cast<void>(PictureImage());
    if (IsWord("end")) {
        if (!EndLine()) return;
        // The head keeps its background byte while the rows are added as zeros. With no
        // PictureSize the stride and height are 0 and the object is the head alone, 5 bytes.
        if (!s.imaged) {  // no image: its rows are the background's zeros
            s.data.resize(kHeadBytes, 0);
            const std::uint64_t length =
                std::uint64_t{DefImageStride(s.width)} * s.height + kHeadBytes;
            if (length > kMaxObjectBytes) return static_cast<void>(Fail(kErrDefSegmentFull));
            s.data.resize(static_cast<std::size_t>(length), 0);
            le::Put16(s.data.data(), static_cast<std::uint16_t>(s.width));
            le::Put16(s.data.data() + 2, static_cast<std::uint16_t>(s.height));
        }
        if (Store(b.object, s.data)) b.state = 0;
        s = DefObjectState();
        return;
    }
    Fail(kErrDefBadTarget);
}

}  // namespace defimage
}  // namespace
}  // namespace deflines

std::uint32_t DefColourDistance(std::uint32_t a, std::uint32_t b) {
    std::uint32_t sum = 0;
    for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((a >> shift) & 255u) - static_cast<int>((b >> shift) & 255u);
        sum += static_cast<std::uint32_t>(d * d);
    }
    return sum;
}

int DefNearestStandardColour(std::uint32_t colour) {
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (DefColourDistance(colour, kStandardColours[i]) <
            DefColourDistance(colour, kStandardColours[best]))
            best = i;
    return best;
}

std::uint32_t DefImageStride(std::uint32_t width) {
    // Half a byte a pixel, rounded up to a byte and then to 4: width 9 takes 5 bytes and gets a
    // stride of 8; width 0 gives 0.
    return ((width + 1) / 2 + 3) & ~3u;
}

void DefBitmap() {
    deflines::defimage::BitmapLine();
}
void DefPicture() {
    deflines::defimage::PictureLine();
}

/*
 * Parses the text form of a two-level name table and writes it as bytes into an image.
 * PakQualifiedSection opens a part with its widths and PakQualifiedLine adds an entry to the part
 * opened last, so a section must succeed before any line; PakPutQualified then turns the finished
 * table into keyword lists. Values are checked against their widths while the text is read, which
 * lets the writer cut them to bytes without looking again. Failures go through Fail, which fills
 * the message and returns false.
 */
#include "runtime/startup/pak_qualified.h"

#include <sstream>

#include "host/base/byte_order.h"

namespace {

namespace pakqualified {

bool Fail(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

bool IsLowerName(const std::string& s) {
    if (s.empty() || s.size() > 250 || s[0] < 'a' || s[0] > 'z') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The sign carries signedness and the magnitude the byte count, so "i16" gives -2; 0 marks an
// unknown word.
int Width(const std::string& w) {
    if (w == "i8") return -1;
    if (w == "u8") return 1;
    if (w == "i16") return -2;
    if (w == "u16") return 2;
    if (w == "i32") return -4;
    return 0;
}

// Takes a non-zero width from Width. For -1 the span is 256 and the range -128 to 127; for 2 the
// span is 65536 and the range 0 to 65535.
bool Fits(std::int64_t v, int width) {
    const int bytes = width < 0 ? -width : width;
    const std::int64_t span = std::int64_t{1} << (8 * bytes);
    return width < 0 ? v >= -span / 2 && v < span / 2 : v >= 0 && v < span;
}

// A keyword list of `names`, each with its value bytes.
bool PutList(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries,
             std::vector<std::uint8_t>* img, std::string* why) {
    if (entries.empty() || entries.size() > 255) return Fail(why, "a list holds 1 to 255 names");
    img->push_back(static_cast<std::uint8_t>(entries.size()));
    for (const auto& [name, value] : entries) {
        // The length counts itself and the NUL, hence the 2: name "a" with three value bytes gives
        // 6. A 250-letter name, the longest IsLowerName takes, leaves room for 3 value bytes.
        const std::size_t length = 2 + name.size() + value.size();
        if (length > 255) return Fail(why, "the entry of " + name + " passes 255 bytes");
        img->push_back(static_cast<std::uint8_t>(length));
        img->insert(img->end(), name.begin(), name.end());
        img->push_back(0);
        img->insert(img->end(), value.begin(), value.end());
    }
    return true;
}

}  // namespace pakqualified

}  // namespace

bool PakQualifiedSection(const std::string& header, PakQualified* table, std::string* why) {
    using namespace pakqualified;
    std::istringstream h(header);
    std::string kind, width;
    PakQualifiedPart part;
    if (!(h >> kind >> part.name >> part.aux) || kind != "qualified" || !IsLowerName(part.name) ||
        part.aux < 0 || part.aux > 0xFFFF)
        return Fail(why,
                    "a qualified-name section is [qualified FIRST AUX WIDTH ...]: FIRST a "
                    "lower-case name, AUX 0-65535");
    while (h >> width) {
        if (Width(width) == 0) return Fail(why, "a width is i8, u8, i16, u16 or i32: " + width);
        part.widths.push_back(Width(width));
    }
    for (const PakQualifiedPart& other : *table)
        if (other.name == part.name) return Fail(why, part.name + " is given twice");
    // Reached only after the checks above, so a refused header leaves the table as it was.
    table->push_back(std::move(part));
    return true;
}

bool PakQualifiedLine(const std::string& line, PakQualified* table, std::string* why) {
    using namespace pakqualified;
    // Needs a non-empty table, since back() of an empty vector is undefined.
    PakQualifiedPart& part = table->back();
    std::istringstream in(line);
    PakQualifiedEntry e;
    if (!(in >> e.name) || !IsLowerName(e.name))
        return Fail(why, "a qualified name's line begins with a lower-case name");
    for (int width : part.widths) {
        std::int64_t v = 0;
        if (!(in >> v) || !Fits(v, width))
            return Fail(why, e.name + ": a value is missing or does not fit its width");
        e.values.push_back(v);
    }
    std::string extra;
    if (in >> extra) return Fail(why, e.name + ": more values than widths");
    for (const PakQualifiedEntry& other : part.entries)
        if (other.name == e.name) return Fail(why, e.name + " is given twice");
    part.entries.push_back(std::move(e));
    return true;
}

bool PakPutQualified(const PakQualified& table, std::vector<std::uint8_t>* img, std::size_t* at,
                     std::string* why) {
    using namespace pakqualified;
    *at = 0;
    if (table.empty()) return true;
    const std::size_t start = img->size();
    // Four zero bytes head the table; the second pair is filled in at the end, once the first-part
    // list has its place.
    img->resize(start + 4, 0);
    // The second-part lists first, so that the first-part list knows them.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> firsts;
    for (const PakQualifiedPart& part : table) {
        const std::size_t list = img->size() - start;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seconds;
        for (const PakQualifiedEntry& e : part.entries) {
            std::vector<std::uint8_t> value;
            for (std::size_t i = 0; i < e.values.size(); ++i) {
                const int bytes = part.widths[i] < 0 ? -part.widths[i] : part.widths[i];
                // Low byte first; the cast to unsigned keeps negative values in two's complement,
                // so -2 as i16 gives FE FF.
                for (int b = 0; b < bytes; ++b)
                    value.push_back(static_cast<std::uint8_t>(
                        static_cast<std::uint64_t>(e.values[i]) >> (8 * b)));
            }
            seconds.emplace_back(e.name, std::move(value));
        }
        // A part without entries fails here, because a list needs at least one name.
        if (!PutList(seconds, img, why)) return Fail(why, part.name + ": " + *why);
        if (list > 0xFFFF) return Fail(why, "the qualified-name table passes 64 KiB");
        std::vector<std::uint8_t> value(4);
        le::Put16(value.data(), static_cast<std::uint16_t>(list));
        le::Put16(value.data() + 2, static_cast<std::uint16_t>(part.aux));
        firsts.emplace_back(part.name, std::move(value));
    }
    const std::size_t first = img->size() - start;
    if (first > 0xFFFF || !PutList(firsts, img, why))
        return Fail(why, "the qualified-name table's first parts do not fit");
    // With one part whose list takes 7 bytes, that list sits at 4 and the first-part list at 11,
    // the number stored here.
    le::Put16(img->data() + start + 2, static_cast<std::uint16_t>(first));
    *at = start;
    return true;
}

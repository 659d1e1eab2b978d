/*
 * Reads and writes the text values kept in the value areas of the specification's key sets.
 * SpecAddKey adds keys, the setters change only keys already there through StoreText, and the
 * getters read the area back as text or as a number. Both writing paths ask SpecKeyFits first,
 * which measures the line a save would write, so a text that could not be written is refused on
 * entry.
 */
#include "search/spec/spec_sets.h"

#include <cstring>
#include <string>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/support/number_text.h"
#include "search/spec/spc_lines.h"

namespace search {

namespace {

// The key bytes as the sets keep them (no NUL); false for an empty key.
bool KeyArgs(const char* key, int* len) {
    if (!key || !*key) return false;
    *len = static_cast<int>(std::strlen(key));
    return true;
}

// Copies the NUL-terminated text of a value area (never past the area).
std::string AreaText(const std::uint8_t* area, int size) {
    const char* p = reinterpret_cast<const char*>(area);
    return std::string(p, strnlen(p, static_cast<std::size_t>(size)));
}

// The value text as a value area of area bytes keeps it.
std::string AreaValue(int area, const char* value) {
    // A null value counts as empty. In an 8-byte area "12345678" is cut to "1234567", which leaves
    // one byte for the NUL; without a value area nothing is cut.
    std::string text = value ? value : "";
    if (area > 0 && static_cast<int>(text.size()) > area - 1)
        text.resize(static_cast<std::size_t>(area - 1));
    return text;
}

// Stores text (already checked to fit) into the key's value area.
int StoreText(SpecValueSet* set, const char* key, const std::string& text) {
    int len = 0;
    if (!set || !KeyArgs(key, &len)) return -1;
    const int area = SpecValueArea(set);
    // Stricter than SpecAddKey by one character: in an 8-byte area 999999 is stored, while
    // 1000000, with 7 digits, gives -1.
    if (area < 2 || static_cast<int>(text.size()) >= area - 1) return -1;
    // An absent key gives -1 before the text is judged, so kSpecTextUnwritable tells the caller
    // that the key does exist.
    if (!KeySetFind(set, key, len, 0, nullptr)) return -1;
    if (!SpecKeyFits(set, key, text.c_str())) return kSpecTextUnwritable;
    std::uint8_t* rec = KeySetFind(set, key, len, 1, nullptr);
    if (!rec) return -1;
    // Clearing the whole area first removes the tail of a longer old value and leaves a NUL after
    // the new one.
    std::memset(rec, 0, static_cast<std::size_t>(area));
    std::memcpy(rec, text.data(), text.size());
    return 0;
}

}  // namespace

int SpecValueArea(const SpecValueSet* set) {
    return set && set->list ? set->list->prefix : 0;
}

std::string SpecWrittenValue(int area, const std::string& value) {
    return value.empty() && area <= kSpecValueSize ? "0" : value;
}

bool SpecKeyFits(const SpecValueSet* set, const std::string& key, const char* value) {
    if (!set || key.empty() || !SpecTextFits(key)) return false;
    const int area = SpecValueArea(set);
    if (area == 0) return true;
    // An empty value in an integer section is measured as "0", so the longest key there is 1021
    // characters: 1021 + 1 + 1 = 1023.
    return SpecTextFits(key + "|" + SpecWrittenValue(area, AreaValue(area, value)));
}

std::uint32_t SpecAddKey(SpecValueSet* set, const char* key, const char* value) {
    int len = 0;
    if (!set || !KeyArgs(key, &len)) return 0;
    if (!SpecKeyFits(set, key, value)) return 0;
    const int area = SpecValueArea(set);
    const std::string text = AreaValue(area, value);
    std::uint32_t number = 0;
    if (KeySetFind(set, key, len, 0, &number) == nullptr) {
        std::string prefix(static_cast<std::size_t>(area), '\0');
        if (area > 0) std::memcpy(prefix.data(), text.data(), text.size());
        return KeySetAdd(set, key, len, area > 0 ? prefix.data() : nullptr);
    }
    // The key is present, and the lookup above has set number. A null value skips the write, while
    // "" clears the stored value.
    if (area > 0 && value) {
        std::uint8_t* rec = KeySetFind(set, key, len, 1, nullptr);
        if (!rec) return 0;
        std::memset(rec, 0, static_cast<std::size_t>(area));
        std::memcpy(rec, text.data(), text.size());
    }
    return number;
}

int GetSpecValue(SpecValueSet* set, const char* key) {
    if (!set || !key) return -1;
    int len = 0;
    if (!KeyArgs(key, &len)) return 0;
    const int area = SpecValueArea(set);
    const std::uint8_t* rec = KeySetFind(set, key, len, 0, nullptr);
    if (!rec || area <= 0) return 0;
    const std::string text = AreaText(rec, area);
    const char* p = text.c_str();
    return TextToInt(&p, 0);
}

int GetSpecString(SpecValueSet* set, const char* key, char* buffer, int size) {
    if (!set || !key || !buffer || size < 1) return -1;
    int len = 0;
    if (!KeyArgs(key, &len)) return -1;
    const std::uint8_t* rec = KeySetFind(set, key, len, 0, nullptr);
    if (!rec) return -1;
    const int area = SpecValueArea(set);
    const std::string text = area > 0 ? AreaText(rec, area) : std::string();
    // A text of exactly size characters is cut too, since the NUL needs a byte: "1234" with size 4
    // gives "123" and returns 4.
    if (static_cast<int>(text.size()) >= size) {
        std::memcpy(buffer, text.data(), static_cast<std::size_t>(size - 1));
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int SetSpecValue(SpecValueSet* set, const char* key, int value) {
    if (!set || !key) return -1;
    return StoreText(set, key, IntToText(value));
}

int SetSpecString(SpecValueSet* set, const char* key, const char* text) {
    if (!set || !key || !text) return -1;
    return StoreText(set, key, text);
}

}  // namespace search

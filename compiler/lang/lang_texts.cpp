/*
 * Turns the loaded language description into the forms the compiler works with: counted texts,
 * counted words, keyword spans and resolved file names. Messages and keyword lists come straight
 * from the description in memory, while numbered records are read from its file and then packed by
 * LangPackText. File names are built in strings and end in one session buffer, so a result has to
 * be used or copied before the next name is resolved.
 */
#include "compiler/lang/lang_texts.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "compiler/core/compile_state.h"
#include "foundation/support/char_tables.h"
#include "host/files/environment.h"
#include "runtime/core/packed_name.h"
#include "runtime/startup/lang_description.h"

namespace {

constexpr unsigned char kEmptyText[1] = {0};

// Record n of a group through the description's reader, cut to one read.
int ReadRecord(std::int32_t* destination, int capacity, int n, int group, bool extended) {
    const LangDescription* d = LangLoaded();
    std::FILE* file = LangLoadedFile();
    std::string text;
    if (d == nullptr || file == nullptr || destination == nullptr || capacity < 2 ||
        !d->Record(file, extended, group, n, &text))
        return 0;
    // The leading bytes count against the 200-byte block, so a plain record keeps at most 199
    // bytes of text and an extended one 198.
    const std::size_t head = extended ? 2 : 1;  // [flag] and length bytes
    text.resize(std::min(text.size(), kLangRecordRead - head));
    return LangPackText(destination, capacity, text.data(), static_cast<int>(text.size()));
}

// Message n's text, or `fallback` without a loaded description.
std::string PrefixText(int n, const char* fallback) {
    // The fallback stands in for a missing description only; a loaded one without message n gives
    // an empty prefix.
    if (LangLoaded() == nullptr) return fallback;
    const unsigned char* t = LangText(n);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// `text` into the session's buffer: the buffer, or "" when it does not fit.
const char* Keep(const std::string& text) {
    char* buffer = Cs().resolved_name;
    if (text.size() >= sizeof Cs().resolved_name) {
        buffer[0] = '\0';
    } else {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    return buffer;
}

void ConvertCase(std::string* text, bool upper) {
    NameCaseConvert(text->data(), static_cast<int>(text->size()), upper);
}

}  // namespace

const unsigned char* LangText(int n) {
    const LangDescription* d = LangLoaded();
    const std::uint8_t* t = d == nullptr ? nullptr : d->MessageText(n, Cs().language);
    return t == nullptr ? kEmptyText : t;
}

int LangReadRecord(std::int32_t* destination, int capacity, int n, int group) {
    return ReadRecord(destination, capacity, n, group, false);
}

int LangReadExtRecord(std::int32_t* destination, int capacity, int n, int group) {
    return ReadRecord(destination, capacity, n, group, true);
}

int LangPackText(std::int32_t* buffer, int capacity, const char* text, int length) {
    if (buffer == nullptr || capacity < 2) return 0;
    const int bytes = std::clamp(length, 0, (capacity - 1) * 4);
    // A text of 0 to 4 bytes takes 2 words, one of 5 bytes takes 3. Even an empty text has its
    // zero-filled word, which is why a capacity below 2 is refused.
    const int words = (bytes - 1) / 4 + 2;
    std::fill(buffer, buffer + words, 0);
    buffer[0] = bytes;
    for (int i = 0; i < bytes; ++i) {
        // Going through unsigned char keeps a byte above 127 from sign-extending over the other
        // bytes of its word.
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
        buffer[1 + i / 4] = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(buffer[1 + i / 4]) | byte << (8 * (i % 4)));
    }
    return words;
}

const char* LangResolveFileName(const char* name) {
    if (name == nullptr) return Keep("");
    const bool special = (name[0] == '$' || name[0] == '_') && name[1] == '.';
    if (!special) return Keep(name);
    const std::string rest = name + 2;
    std::string variable = PrefixText(kMsgEnvPrefix, kDefaultEnvPrefix) + rest;
    // Without a description "$.Lib" asks for VORNATE6_LIB, then falls back to vornate6.lib. A
    // value that is set but too long for the buffer gives "" and not the file name.
    ConvertCase(&variable, !variable.empty() && (CharClass(variable[0]) & kCharUpper) != 0);
    if (const std::optional<std::string> value = host::EnvironmentValue(variable.c_str()))
        return Keep(*value);
    std::string file = PrefixText(kMsgFilePrefix, kDefaultFilePrefix) + rest;
    ConvertCase(&file, false);
    return Keep(file);
}

std::span<const std::uint8_t> LangKeywordList(int n) {
    const LangDescription* d = LangLoaded();
    return d == nullptr ? std::span<const std::uint8_t>() : d->KeywordList(n);
}

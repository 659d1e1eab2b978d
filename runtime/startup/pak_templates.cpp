/*
 * Reads opcode template rows line by line into a table, then appends that table to an image as
 * bytes. PakTemplateLine needs an opcode's row before its column lines, because a column line is
 * refused until the row has set `given`. PakPutTemplates then lays out the column offsets, the
 * columns and last the texts, writing each text's offset back into entries already in place. All
 * offsets inside the table count from its own start.
 */
#include "runtime/startup/pak_templates.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "host/base/byte_order.h"
#include "runtime/vm/opcodes.h"

namespace {

namespace paktemplates {

constexpr int kNameBytes = 8;
constexpr std::size_t kMaxTemplate = 255;
constexpr int kMaxOperands = 9;

bool Fail(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

// The whole word must be a number within low to high; `v` keeps its old value otherwise. The limit
// of six characters keeps strtol far from overflow.
bool Number(const std::string& s, int low, int high, int* v) {
    if (s.empty() || s.size() > 6) return false;
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || n < low || n > high) return false;
    *v = static_cast<int>(n);
    return true;
}

// The rest of `line` after `fields` blank-separated fields and one blank.
std::string After(const std::string& line, int fields) {
    // Each single blank ends a field, so further blanks belong to the result: "5 ADD 4 2  x" after
    // 4 fields gives " x". With too few blanks the result is empty, which means no template.
    std::size_t at = 0;
    for (int i = 0; i < fields; ++i) {
        at = line.find(' ', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    return line.substr(at);
}

}  // namespace paktemplates

}  // namespace

bool PakTemplateLine(const std::string& line, int number, PakTemplates* table, std::string* why) {
    using namespace paktemplates;
    std::istringstream in(line);
    std::string key;
    in >> key;
    // Without a colon `colon` is npos and the substr below takes the whole key, so both line forms
    // share one opcode check.
    const std::size_t colon = key.find(':');
    int op = -1;
    if (!Number(key.substr(0, colon), 0, kOpcodeCount - 1, &op))
        return Fail(why, "a template row begins with its opcode, 0-226");
    PakTemplateRow& row = table->rows[static_cast<std::size_t>(op)];
    if (colon != std::string::npos) {
        const std::string col = key.substr(colon + 1);
        // Column 1, the source, has no letter because the opcode's row itself fills it.
        const int c = col == "a" ? 0 : col == "o" ? 2 : col == "c" ? 3 : -1;
        if (c < 0) return Fail(why, "a column is a (actions), o (object) or c (C)");
        if (!row.given) return Fail(why, "a column line comes after its opcode's row");
        if (row.has[c])
            return Fail(why, "opcode " + std::to_string(op) + "'s column is given twice");
        // Set even when the text is empty: such a column writes nothing instead of falling back to
        // the source's template.
        row.has[c] = true;
        row.text[c] = After(line, 1);
        if (row.text[c].size() > kMaxTemplate) return Fail(why, "a template passes 255 bytes");
        return true;
    }
    if (row.given)
        return Fail(why, "opcode " + std::to_string(op) + " is given twice (line " +
                             std::to_string(row.line) + ")");
    std::string name, precedence, count;
    if (!(in >> name >> precedence >> count) || name.size() >= kNameBytes ||
        !Number(precedence, 0, kTemplatePrecedenceKeeps, &row.precedence) ||
        !Number(count, 0, kMaxOperands, &row.count))
        return Fail(why,
                    "a template row is: opcode name (up to 7 characters) precedence (0-7) "
                    "operands (0-9) [template]");
    // Set after the fields have passed, so column lines are not accepted on the strength of a
    // refused row.
    row.given = true;
    table->given = true;
    row.name = name;
    row.line = number;
    row.has[1] = true;
    row.text[1] = After(line, 4);
    if (row.text[1].size() > kMaxTemplate) return Fail(why, "a template passes 255 bytes");
    return true;
}

bool PakPutTemplates(const PakTemplates& table, std::vector<std::uint8_t>* img, std::size_t* at,
                     std::string* why) {
    using namespace paktemplates;
    *at = 0;
    if (!table.given) return true;
    const std::size_t start = img->size();
    if (start > 32767)
        return Fail(why, "the opcode templates lie beyond the reach of the image's offsets");
    // The template text of each column (a column without its own takes the
    // source's).
    auto text = [&](const PakTemplateRow& row, int c) {
        return row.has[c] ? row.text[c] : row.text[1];
    };
    auto same = [&](int a, int b) {
        // Opcodes without a row have empty texts in every column and so compare equal here.
        for (const PakTemplateRow& row : table.rows)
            if (text(row, a) != text(row, b)) return false;
        return true;
    };
    img->resize(start + 2 * kTemplateColumns, 0);
    // Columns first, their template offsets filled in as the texts follow.
    std::size_t column_at[kTemplateColumns] = {};
    // With opcodes 0-226 this is 1 + 227 x 14 = 3179 bytes.
    const std::size_t column_bytes =
        1 + static_cast<std::size_t>(kOpcodeCount) * kTemplateEntryBytes;
    for (int c = 0; c < kTemplateColumns; ++c) {
        int shared = -1;
        // The search finds the earliest equal column, whose offset is already known. With four
        // equal columns all four offsets are 8, just behind the offsets themselves.
        for (int e = 0; e < c && shared < 0; ++e)
            if (same(c, e)) shared = e;
        if (shared >= 0) {
            column_at[c] = column_at[shared];
        } else {
            column_at[c] = img->size() - start;
            img->resize(img->size() + column_bytes, 0);
        }
        le::Put16(&(*img)[start + 2 * static_cast<std::size_t>(c)],
                  static_cast<std::uint16_t>(column_at[c]));
    }
    std::map<std::string, std::size_t> placed;  // template text -> its offset
    // A shared column is filled again with the same bytes, its texts being found in `placed`.
    for (int c = 0; c < kTemplateColumns; ++c) {
        for (int op = 0; op < kOpcodeCount; ++op) {
            const PakTemplateRow& row = table.rows[static_cast<std::size_t>(op)];
            if (!row.given) continue;
            std::uint8_t* e = &(*img)[start + column_at[c] + 1 +
                                      static_cast<std::size_t>(op) * kTemplateEntryBytes];
            // The name is at most 7 bytes and the column was zeroed, so a NUL follows it.
            for (std::size_t i = 0; i < row.name.size(); ++i)
                e[i] = static_cast<std::uint8_t>(row.name[i]);
            e[8] = PakTemplateSizeByte(op);
            e[9] = static_cast<std::uint8_t>(row.precedence);
            e[10] = static_cast<std::uint8_t>(row.count);
            const std::string t = text(row, c);
            // Offset 0 can stand for no template because the column offsets lie there.
            if (t.empty()) continue;
            auto found = placed.find(t);
            if (found == placed.end()) {
                const std::size_t offset = img->size() - start;
                if (offset > 0xFFFF)
                    return Fail(why, "opcode " + std::to_string(op) +
                                         "'s template lies beyond its entry's 16-bit offset");
                // The length fits its one byte because PakTemplateLine refuses texts over 255.
                img->push_back(static_cast<std::uint8_t>(t.size()));
                img->insert(img->end(), t.begin(), t.end());
                found = placed.emplace(t, offset).first;
                // The image may have moved.
                e = &(*img)[start + column_at[c] + 1 +
                            static_cast<std::size_t>(op) * kTemplateEntryBytes];
            }
            le::Put16(e + 11, static_cast<std::uint16_t>(found->second));
        }
    }
    *at = start;
    return true;
}

std::uint8_t PakTemplateSizeByte(int op) {
    if (op < 0 || op >= kOpcodeCount) return 1;
    // Operands whose length depends on the code bytes get a form number in place of a length.
    switch (kVmOpcodeTable[op].operand) {
        case kTextOperand:
            return kTemplateSizeText;
        case kFrameOperand:
            return kTemplateSizeFrame;
        case kMembershipOperand:
            return kTemplateSizeMembership;
        default:
            return VmOperandLength(kVmOpcodeTable[op].operand);
    }
}

// The record tables of the control types: every field lies inside its
// record, behind the type byte, and no two fields share a byte; the reads
// and writes of each width are little-endian and signed where asked.
#include "interface/controls/control_records.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

// Checks the record tables of the control types and the functions that read and write their
// fields. The first test walks each table and marks every byte with the field that owns it, so a
// clash can name both fields. The second puts one value of each width into a cleared record and
// compares all its bytes, then reads it back unsigned and signed.
struct Table {
    const char* name;
    std::span<const RecField> fields;
    int length;
};

TEST(ControlRecordsTest, EveryFieldLiesInsideItsRecordAndNoneOverlap) {
    // The folders record goes on with a tab block of varying size, so its length here is the fixed
    // part and one byte more.
    const Table tables[] = {
        {"picture", picture_record::kFields, picture_record::kLength},
        {"check box", check_box_record::kFields, check_box_record::kLength},
        {"session area", session_area_record::kFields, session_area_record::kLength},
        {"frame", frame_record::kFields, frame_record::kLength},
        {"static", static_record::kFields, static_record::kLength},
        {"receiver", receiver_record::kFields, receiver_record::kLength},
        {"push button", push_button_record::kFields, push_button_record::kLength},
        {"choice button", choice_button_record::kFields, choice_button_record::kLength},
        {"track bar", track_bar_record::kFields, track_bar_record::kLength},
        {"mouse area", mouse_area_record::kFields, mouse_area_record::kLength},
        {"slider", slider_record::kFields, slider_record::kLength},
        {"folders", folders_record::kFields, folders_record::kFixedLength + 1},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        std::vector<std::string> owner(static_cast<std::size_t>(t.length));
        for (const RecField& f : t.fields) {
            EXPECT_TRUE(f.width == 1 || f.width == 2 || f.width == 4) << f.name;
            EXPECT_GE(f.offset, 1) << f.name << " covers the type byte";
            // This has to stop the test, because the loop below would otherwise index past the end
            // of owner.
            ASSERT_LE(f.offset + f.width, t.length) << f.name << " runs past the record";
            // A field at offset 4 with width 2 claims bytes 4 and 5; a later field at 5 then finds
            // that entry taken.
            for (int b = f.offset; b < f.offset + f.width; ++b) {
                std::string& o = owner[static_cast<std::size_t>(b)];
                EXPECT_TRUE(o.empty()) << f.name << " shares byte " << b << " with " << o;
                o = f.name;
            }
        }
    }
}

TEST(ControlRecordsTest, FieldsReadAndWriteLittleEndianBySize) {
    std::vector<std::uint8_t> r(8, 0);
    // 0x1FE is cut to its low byte 0xFE, which reads as 254 or, signed, as 254 - 256 = -2. The
    // four-byte field starts at the odd offset 3, so no alignment is needed.
    const struct {
        RecField field;
        std::uint32_t put;
        std::uint32_t get;
        std::int32_t get_signed;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {{1, 1, "u8"}, 0x1FE, 0xFE, -2, {0, 0xFE, 0, 0, 0, 0, 0, 0}},
        {{2, 2, "u16"}, 0xFFF6, 0xFFF6, -10, {0, 0, 0xF6, 0xFF, 0, 0, 0, 0}},
        {{3, 4, "u32"}, 0x12345678, 0x12345678, 0x12345678, {0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.name);
        // Bytes left from the case before would spoil the comparison of the whole record.
        std::fill(r.begin(), r.end(), 0);
        RecPut(r, c.field, c.put);
        EXPECT_EQ(r, c.bytes);
        EXPECT_EQ(RecGet(r, c.field), c.get);
        EXPECT_EQ(RecGetSigned(r, c.field), c.get_signed);
    }
}

}  // namespace

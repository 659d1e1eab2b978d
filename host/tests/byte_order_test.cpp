/*
 * Checks little-endian reads and writes at even and odd offsets, including a negative value.
 */
#include "host/base/byte_order.h"

#include <gtest/gtest.h>

TEST(ByteOrder, LittleEndianRoundTrip) {
    unsigned char buf[6] = {};
    le::Put32(buf + 1, 0x11223344u);
    le::Put16(buf + 4, 0xA1B2);  // overlaps the top byte on purpose
    EXPECT_EQ(buf[1], 0x44);
    EXPECT_EQ(buf[2], 0x33);
    EXPECT_EQ(buf[3], 0x22);
    EXPECT_EQ(buf[4], 0xB2);
    EXPECT_EQ(buf[5], 0xA1);
    EXPECT_EQ(le::Get16(buf + 4), 0xA1B2);
    // Bytes 44 33 22 B2, lowest first, read as 0xB2223344.
    EXPECT_EQ(le::Get32(buf + 1), 0xB2223344u);
    le::Put32(buf, 0xFFFFFFFEu);
    EXPECT_EQ(le::GetS32(buf), -2);
}

// Statement layouts: the words of each statement counted from its own
// words, and the link words of blocks.
#include "runtime/vm/job_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/assembler.h"

namespace {

// Statements are appended to one code buffer and never removed, so within a test each lies at a
// different index. A count that wrongly used absolute positions would show up.
class JobCodes : public ::testing::Test {
  protected:
    // The statement of `words` at the code buffer's top; its index.
    std::uint32_t At(const std::vector<std::int32_t>& words) {
        // Read before the words go in, since each word moves the top on.
        const std::uint32_t at = Rt().code.used;
        for (std::int32_t w : words)
            code.Word(w);
        return at;
    }
    rtasm::TestRuntime rt;
    rtasm::Code code;
};

TEST_F(JobCodes, EveryFixedLayoutStatementHasItsWordCount) {
    struct Row {
        std::int32_t code;
        std::int32_t words;
    };
    // The counts include the code word itself, so a statement without operands has 1.
    const Row rows[] = {
        {kJobBreak, 1},       {kJobReturn, 1},      {kJobReadSegment, 4},
        {kJobDoIf, 3},        {kJobDoUntil, 4},     {kJobDoWhile, 4},
        {kJobAskContinue, 1}, {kJobDoDecision, 1},  {kJobSelectIndirect, 3},
        {kJobSort, 4},        {kJobStop, 1},        {kJobDoSet, 7},
        {kJobWriteValue, 3},  {kJobReadValue, 3},   {kJobLoopStep, 1},
        {kJobWriteMenu, 3},   {kJobTally, 1},       {kJobLoad, 2},
        {kJobStopVornate, 1}, {kJobEnd, 1},         {kJobSelectIf, 7},
        {kJobInputDisk, 5},   {kJobDoConfigure, 1}, {kJob57, 1},
        {kJob58, 1},          {kJob59, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // The layout kind is checked as well, because a statement counted from its operands could
        // reach the same number by chance.
        EXPECT_EQ(JobLayoutOf(r.code).how, JobWords::kFixed);
        // The operands are all zero: a fixed layout must not look at them.
        std::vector<std::int32_t> words(static_cast<std::size_t>(r.words), 0);
        words[0] = r.code;
        const std::uint32_t at = At(words);
        EXPECT_EQ(StatementWords(at), r.words);
    }
}

TEST_F(JobCodes, StatementsCountTheirWordsFromTheirOwnWords) {
    struct Row {
        const char* what;
        std::vector<std::int32_t> words;
        std::int32_t expected;
    };
    // A word holds four bytes of text, so "abcd" takes one word and "abcde" two.
    const std::int32_t abcd = rtasm::TextWords("abcd")[0];
    const std::int32_t abcde[] = {rtasm::TextWords("abcde")[0], rtasm::TextWords("abcde")[1]};
    // Lists end with a 0 word that is counted too: SELECT with two options is the code, two pairs
    // and the 0, so 6. READ DISK has a count instead: code, count and three operands make 5.
    // DEFINE repeats length, text and closing word until a length of 0: 1 + 3 + 4 + 1 = 9.
    const Row rows[] = {
        {"SELECT with no options", {kJobSelect, 0}, 2},
        {"SELECT with two options", {kJobSelect, 2, 1, 22, 1, 0}, 6},
        {"SELECT with a text option", {kJobSelect, 61, 4, abcd, 0, 0}, 6},
        {"SELECT with an event option", {kJobSelect, 54, 1, -12, 13, 0}, 6},
        {"READ DISK of three", {kJobReadDisk, 3, 11, 0, 12}, 5},
        {"RATE of one pair", {kJobRate, 11, 12, 0}, 4},
        {"LEVEL of two pairs", {kJobLevel, 11, 12, 13, 14, 0}, 6},
        {"WRITE DISK of none", {kJobWriteDisk, 0}, 2},
        {"CLEAR of two", {kJobClear, 2, 11, -12}, 4},
        {"CLEAR of all", {kJobClear, -1}, 2},
        {"OPEN SEGMENT, a 4-byte name", {kJobOpenSegment, 0, 4, abcd, 0}, 5},
        {"OPEN SEGMENT, a 5-byte name", {kJobOpenSegment, 1, 5, abcde[0], abcde[1], 0}, 6},
        {"DEFINE decision, two texts",
         {kJobDefineDecision, 4, abcd, 0, 5, abcde[0], abcde[1], 0, 0},
         9},
        {"RUN with one text", {kJobRun, 4, 4, abcd, 0, 0}, 6},
        {"RUN with none", {kJobRun, 0, 0}, 3},
        {"COPY to its word 7", {kJobCopy, 1, 11, 12, 0, 0, 0, 0, 0}, 9},
        {"CLEAR of a set", {kJobSetOperation, 11, 6}, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::int32_t> words = r.words;
        // Word 7 of COPY holds the index in the code buffer of the statement's last word, which is
        // known only now. With the statement at index u it is u + 8, and the count is 8 + 1 = 9.
        if (r.words[0] == kJobCopy) words[7] = static_cast<std::int32_t>(Rt().code.used) + 8;
        const std::uint32_t at = At(words);
        EXPECT_EQ(StatementWords(at), r.expected);
    }
}

TEST_F(JobCodes, AByteCodeStatementEndsWithTheWordOfItsEndByte) {
    struct Row {
        rtasm::ByteCode bytes;
        std::int32_t words;
    };
    // One word for the statement's code, then the bytes with their end byte, rounded up to whole
    // words: 6 + 1 bytes take two words and give 3, while 8 + 1 take three and give 4.
    const Row rows[] = {
        {rtasm::ByteCode(), 2},                                             // the end byte alone
        {rtasm::ByteCode().Byte(26).Word(7).Byte(121), 3},                  // 6 bytes + end
        {rtasm::ByteCode().Byte(26).Word(7).Byte(121).Byte(0).Byte(0), 4},  // 8 + end
        {rtasm::ByteCode().Byte(28).Text("hello").Byte(121), 4},            // a text operand
    };
    for (const Row& r : rows) {
        const std::uint32_t at = code.Statement(r.bytes);
        EXPECT_EQ(StatementWords(at), r.words) << r.bytes.bytes().size();
    }
}

// A countable statement has at least one word, so 0 is free to mean that the count failed. A
// caller that steps by the result must test for it, or it stays on the same statement.
TEST_F(JobCodes, StatementsThatCannotBeCountedGiveZero) {
    struct Row {
        const char* what;
        std::vector<std::int32_t> words;
    };
    const Row rows[] = {
        {"an illegal code", {kJobIllegal}},
        {"a code above 59", {60}},
        {"a code of 0", {0}},
        {"an executor's statement", {kJobWrite, 0}},
        {"a set operation with an operand list", {kJobSetOperation, 11, 4, 0}},
        {"a negative count", {kJobReadDisk, -2}},
        {"a negative text length", {kJobOpenSegment, 0, -4, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(StatementWords(At(r.words)), 0);
    }
    // Words that run past the code buffer.
    const std::uint32_t last = Rt().code.capacity - 2;
    AreaPut(Rt().code, last, kJobReadDisk);
    AreaPut(Rt().code, last + 1, 5);
    EXPECT_EQ(StatementWords(last), 0);
    AreaPut(Rt().code, last + 1, kJobDoWhile);
    EXPECT_EQ(StatementWords(last + 1), 0);
    EXPECT_EQ(Rt().error, 0) << "counting sets no error";
}

TEST_F(JobCodes, LinkWordsPackAndReadBothFields) {
    struct Row {
        std::int32_t distance;
        std::uint32_t end;
    };
    // The distance is signed with 13 bits, -4096 to 4095, and the end has 19 bits, 0 to 524287;
    // together they fill the 32-bit word. The rows take both fields to their limits.
    const Row rows[] = {
        {0, 0}, {0, 524287}, {8, 137}, {4095, 524287}, {-1, 100}, {-4096, 0}, {-5, 524287},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.distance) + " " + std::to_string(r.end));
        std::int32_t link = 0;
        // Stops the test on a refusal, since the link would then not hold the fields to compare.
        ASSERT_TRUE(LinkPack(r.distance, r.end, &link));
        EXPECT_EQ(LinkDistance(link), r.distance);
        EXPECT_EQ(LinkEnd(link), static_cast<std::int32_t>(r.end));
        if (r.distance == 0) {
            EXPECT_EQ(link, static_cast<std::int32_t>(r.end)) << "the index alone";
        }
    }
    // Each row is just past a limit, except the last, whose end would turn negative as a signed
    // word.
    const Row refused[] = {{0, 524288}, {4096, 0}, {-4097, 0}, {1, 1u << 31}};
    for (const Row& r : refused) {
        // A value that no refused call should touch, so that a partial write is seen.
        std::int32_t link = 77;
        EXPECT_FALSE(LinkPack(r.distance, r.end, &link)) << r.distance << " " << r.end;
        EXPECT_EQ(link, 77) << "nothing written";
    }
}

// One word for the length, one for each four bytes begun, and one to close: 5 bytes take 1 + 2 + 1
// = 4. An empty text still has one text word, so lengths 0 and 4 both give 3.
TEST_F(JobCodes, TextOperandsTakeTheirLengthTextAndAClosingWord) {
    const std::pair<std::int32_t, std::int32_t> rows[] = {{0, 3}, {1, 3}, {4, 3},
                                                          {5, 4}, {8, 4}, {9, 5}};
    for (const auto& [n, words] : rows)
        EXPECT_EQ(TextOperandWords(n), words) << n;
}

}  // namespace

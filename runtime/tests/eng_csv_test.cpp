// EngCsv from operand blocks: the bytes every code consumes, a conversation
// with a real web server on 127.0.0.1 (configure, begin, send, receive,
// end), the scrambler, the URL form encoding in language buffers, and
// dial-up against a scripted provider, with an asynchronous dial's states
// arriving on the main window's queue from the provider's thread. Also run
// under ThreadSanitizer.
//
// Operand blocks are written in reading order, as eng_csv.h lists them.
#include "runtime/engines/eng_csv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/conversation.h"
#include "foundation/net/dial_up.h"
#include "foundation/net/loopback_web.h"
#include "host/kernel/message_queue.h"
#include "host/tests/scripted_dial_up.h"
#include "host/tests/temp_dir.h"
#include "platform/tests/canvas_windows.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"

namespace {

using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

// Binds the shared engine fixture to EngCsv. Tests lay operands out as a block with Operands, run
// a code on it through Op or ErrorOf, and read answers back from arena cells and buffers. W turns
// an arena address into the signed word an operand holds.
class EngCsvTest : public ::testing::Test, public rtasm::EngineFixture {
  protected:
    EngCsvTest() : EngineFixture(EngCsv) {}
    // Fills a cell before a code runs. Several codes treat a cell as both input and output, such
    // as the size that goes in as a limit and comes back as a count, so it has to be set again
    // before each call.
    void Set(std::uint32_t at, std::int32_t value) {
        rt_->arena.Put32(at, static_cast<std::uint32_t>(value));
    }
};

TEST_F(EngCsvTest, EveryCodeConsumesItsOperands) {
    const std::int32_t c = W(Cell(0));
    const std::int32_t c2 = W(Cell(1));
    const std::int32_t buf = W(Buffer(256));
    rt_->arena.At(static_cast<std::uint32_t>(buf), 1)[0] = 0;  // an empty text
    Set(static_cast<std::uint32_t>(c2), 0);                    // a size of 0
    struct Case {
        int code;
        std::uint32_t sp;
        std::uint32_t bytes;
    };
    // Each block is made just before its case runs: they share one stack.
    const auto cases = std::vector<std::function<Case()>>{
        [&] {
            return Case{0, Operands({Word(c), Word(-1), Word(c2)}), 12};
        },
        [&] {
            return Case{
                1, Operands({Word(c), Word(80), Text{"127.0.0.1"}, Text{"S"}, Text{""}, Word(c2)}),
                8 + 14 + 6 + 5 + 4};
        },
        [&] {
            return Case{2, Operands({Word(buf), Text{"abc"}}), 4 + 8};
        },
        [&] {
            return Case{3, Operands({Word(c2), Word(buf), Word(-1), Word(c)}), 16};
        },
        [&] {
            return Case{4, Operands({Word(buf), Text{""}}), 4 + 5};
        },
        [&] {
            return Case{5, Operands({Word(c), Text{"localhost"}, Word(buf)}), 4 + 14 + 4};
        },
        [&] {
            return Case{6, Operands({Word(10), Word(buf), Word(c)}), 12};
        },
        [&] {
            return Case{7, Operands({Word(c), Text{"1.2.3.4"}, Word(buf)}), 4 + 12 + 4};
        },
        [&] {
            return Case{8, Operands({Word(1), Text{"ab"}, Word(c)}), 4 + 7 + 4};
        },
        [&] {
            return Case{9, Operands({Word(1), Text{"pw"}, Text{"user"}, Text{"entry"}, Word(c)}),
                        4 + 7 + 9 + 10 + 4};
        },
        [&] {
            return Case{10, Operands({Word(5), Word(c)}), 8};
        },
        [&] {
            return Case{11, Operands({Word(buf), Word(c)}), 8};
        },
        [&] {
            return Case{12, Operands({Word(5), Word(c)}), 8};
        },
        [&] {
            return Case{13, Operands({Word(40), Word(buf), Word(8192)}), 12};
        },
        [&] {
            return Case{14, Operands({Word(c)}), 4};
        },
        [&] {
            // One word lies on the stack but none may be taken: the expected count of 0 shows that
            // the code leaves operands that are not its own. Codes 19, 26 and 255 are checked the
            // same way.
            return Case{15, Operands({Word(c)}), 0};
        },
        [&] {
            return Case{16, Operands({Word(1), Word(c2), Word(buf), Word(-1), Word(c)}), 20};
        },
        [&] {
            return Case{17, Operands({Word(c), Text{"no such"}, Word(c2)}), 4 + 12 + 4};
        },
        [&] {
            return Case{18, Operands({Word(c)}), 4};
        },
        [&] {
            return Case{19, Operands({Word(c), Text{"x"}}), 0};
        },
        [&] {
            return Case{20, Operands({Word(1), Word(2), Word(3), Word(4), Word(-1)}), 20};
        },
        [&] {
            return Case{21, Operands({Word(c2), Word(buf), Word(-1), Word(c)}), 16};
        },
        [&] {
            return Case{22, Operands({Text{"no such"}, Word(c)}), 12 + 4};
        },
        [&] {
            return Case{23, Operands({Word(buf)}), 4};
        },
        [&] {
            return Case{24, Operands({Word(buf), Word(0), Word(10)}), 12};
        },
        [&] {
            return Case{25, Operands({Word(c), Text{"f"}, Word(1), Text{""}}), 4 + 6 + 4 + 5};
        },
        [&] {
            return Case{26, Operands({Word(c)}), 0};
        },
        [&] {
            return Case{255, Operands({Word(c)}), 0};
        },
    };
    for (const auto& make : cases) {
        // Cleared for each case, so that an error is charged to the code that raised it and not to
        // those after it.
        rt_->error = 0;
        const Case k = make();
        EXPECT_EQ(EngCsv(static_cast<std::uint32_t>(k.code), k.sp) - k.sp, k.bytes)
            << "code " << k.code;
        EXPECT_EQ(rt_->error, 0) << "code " << k.code;
    }
    UnloadRasApi();

    // A block that ends early: error 530, never a read past the stack.
    const std::uint32_t sp = Operands({Word(1), Word(c)});
    // Moves the end of the stack to just behind the first word. Code 1 then finds one operand
    // whole and has to stop at the second, although its bytes are still there in memory.
    rt_->stack_end = sp + 4;
    EXPECT_EQ(ErrorOf(1, sp), kErrStackOverrun);
}

// Follows one configuration through its life: configure, set the timeouts, begin, send, receive
// and end, then the refusals. The slot from code 1 feeds codes 20 and 0, and the handle from code
// 0 feeds codes 21, 16 and 3, so the steps cannot change places.
TEST_F(EngCsvTest, AConversationWithAWebServerThroughOperandBlocks) {
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    web.AddHtml(web.Origin() + "/page", "<p>hello</p>");
    ConManInit();

    const std::uint32_t slot = Cell(0), result = Cell(1), conv = Cell(2), size = Cell(3);
    // The blanks around the address are deliberate: the conversation begun below connects only if
    // they are ignored.
    Op(1, Operands({Word(W(slot)), Word(web.port()), Text{" 127.0.0.1 "}, Text{"speaker"},
                    Text{"EngCsvWeb"}, Word(W(result))}));
    ASSERT_EQ(Value(result), 0);
    ASSERT_GE(Value(slot), 0);
    // The words are retries, send, receive and listen timeout, then the slot. The test of stored
    // configurations gives each a different value, which pins this order down.
    Op(20, Operands({Word(0), Word(5), Word(5), Word(0), Word(Value(slot))}));
    ConvConfig config;
    ASSERT_EQ(ConManFindConfig("EngCsvWeb", &config), Value(slot));
    EXPECT_EQ(config.recv_timeout, 5);
    EXPECT_EQ(config.send_timeout, 5);

    // A begin that succeeds must replace this -1 with a positive handle; one that is refused must
    // leave it alone, as the bad slot near the end shows.
    Set(conv, -1);
    Op(0, Operands({Word(W(conv)), Word(Value(slot)), Word(W(result))}));
    ASSERT_EQ(Value(result), 0);
    ASSERT_GT(Value(conv), 0);
    const std::int32_t handle = Value(conv);

    // An HTTP/1.0 request without keep-alive lets the server close the connection after its
    // answer, and that close is what ends the receive loop below.
    const std::string request =
        "GET /page HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(web.port()) + "\r\n\r\n";
    const std::uint32_t out = Buffer(static_cast<std::uint32_t>(request.size()));
    std::memcpy(rt_->arena.At(out, static_cast<std::uint32_t>(request.size())), request.data(),
                request.size());
    Set(size, 10000);  // more than the buffer holds: cut to its room
    Op(21, Operands({Word(W(size)), Word(W(out)), Word(handle), Word(W(result))}));
    EXPECT_EQ(Value(result), 0);
    // The size cell now holds the number of bytes sent. It went in as 10000 and comes back as the
    // size of the buffer's block.
    EXPECT_EQ(Value(size), static_cast<std::int32_t>(rt_->arena.BlockSize(out)));

    // Line by line until the peer closes (17).
    const std::uint32_t line = Buffer(104);
    std::string response;
    // The bound keeps the test from looping for ever if the close is never reported.
    for (int i = 0; i < 50; ++i) {
        Set(size, 104);
        // A first operand of 2 asks for one line per call; the later receives pass 1 and take
        // bytes without regard to lines.
        Op(16, Operands({Word(2), Word(W(size)), Word(W(line)), Word(handle), Word(W(result))}));
        if (Value(result) != 0) break;
        // The count leaves out the NUL that ends the text.
        EXPECT_EQ(Value(size), static_cast<std::int32_t>(TextAt(line).size()));
        response += TextAt(line);
    }
    EXPECT_EQ(Value(result), 17);
    // The call that reports the close can also deliver text. The page has no line end after it, so
    // its last piece is picked up here, after the loop has been left.
    response += TextAt(line);
    EXPECT_EQ(response.rfind("HTTP/1.0 200", 0), 0u) << response;
    ASSERT_GT(response.size(), 12u);
    // The page is exactly 12 characters long, so the comparison covers the whole body and nothing
    // of the headers.
    EXPECT_EQ(response.substr(response.size() - 12), "<p>hello</p>");
    // One logged request also shows that the oversized send put no second request on the wire.
    ASSERT_EQ(web.Log().size(), 1u);
    EXPECT_EQ(web.Log()[0].url, web.Origin() + "/page");

    Set(size, 0);
    // With a size of 0 nothing is to be drained, so the buffer operand may be 0.
    Op(3, Operands({Word(W(size)), Word(0), Word(handle), Word(W(result))}));
    EXPECT_EQ(Value(result), 0);
    // The ended conversation's handle is refused.
    Set(size, 10);
    Op(16, Operands({Word(1), Word(W(size)), Word(W(line)), Word(handle), Word(W(result))}));
    EXPECT_EQ(Value(result), CONMAN_BAD_CONV);
    Set(size, 1);
    Op(21, Operands({Word(W(size)), Word(W(out)), Word(handle), Word(W(result))}));
    EXPECT_EQ(Value(result), CONMAN_BAD_CONV);

    // A second conversation whose receive is cut to a small buffer's room.
    Set(conv, -1);
    Op(0, Operands({Word(W(conv)), Word(Value(slot)), Word(W(result))}));
    ASSERT_EQ(Value(result), 0);
    Set(size, static_cast<std::int32_t>(request.size()));
    Op(21, Operands({Word(W(size)), Word(W(out)), Word(Value(conv)), Word(W(result))}));
    const std::uint32_t small = Buffer(8);
    Set(size, 1000);
    Op(16, Operands({Word(1), Word(W(size)), Word(W(small)), Word(Value(conv)), Word(W(result))}));
    EXPECT_EQ(Value(result), 29) << "exactly the 8 bytes the buffer holds";
    EXPECT_EQ(Value(size), 8);
    // The eight characters fill the buffer and leave no room for a NUL, so they are compared as
    // bytes and not as a text.
    EXPECT_EQ(BytesAt(small, 8), "HTTP/1.0");
    // The end drains what is left into the buffer, cut to its room.
    Set(size, 1000);
    Op(3, Operands({Word(W(size)), Word(W(small)), Word(Value(conv)), Word(W(result))}));
    EXPECT_EQ(Value(result), 0);

    // Bad operands: a result address that names nothing, a buffer that is
    // none, a configuration slot that is none.
    EXPECT_EQ(ErrorOf(0, Operands({Word(W(conv)), Word(Value(slot)), Word(7)})), kErrBadAddress);
    Set(size, 10);
    EXPECT_EQ(ErrorOf(21, Operands({Word(W(size)), Word(3), Word(Value(conv)), Word(W(result))})),
              kErrBadAddress);
    Set(conv, -1);
    // An unknown slot is answered through the result cell, unlike the bad addresses above, which
    // raise a runtime error.
    Op(0, Operands({Word(W(conv)), Word(1023), Word(W(result))}));
    EXPECT_EQ(Value(result), CONMAN_BAD_CONFIG);
    EXPECT_EQ(Value(conv), -1);
    // The slot is given back before the shutdown, once the conversations that used it have ended.
    ConManFreeConfig(Value(slot));
    ConManShutdown();
}

TEST_F(EngCsvTest, StoredConfigurationsLookupsCgiInputAndFetchToFile) {
    testfs::TempDir dir;
    // Set before ConManInit, so that stored configurations go to the temporary directory. The
    // environment belongs to the whole process, so the variable is removed again at the end.
    setenv("PELINAR_REGISTRY_DIR", dir.path().c_str(), 1);
    ConManInit();
    const std::uint32_t slot = Cell(0), result = Cell(1);

    // 1, 20, 22: configured, timed and stored; 17 reads it back.
    Op(1, Operands({Word(W(slot)), Word(4242), Text{"10.0.0.9"}, Text{" l "}, Text{"Stored"},
                    Word(W(result))}));
    ASSERT_EQ(Value(result), 0);
    const std::int32_t first = Value(slot);
    // Four different values, so that two timeouts exchanged on the way in, in the store or on the
    // way out would show in the checks below.
    Op(20, Operands({Word(3), Word(12), Word(11), Word(10), Word(first)}));
    // The name matches in spite of its blanks and its small first letter.
    Op(22, Operands({Text{" stored "}, Word(W(result))}));
    EXPECT_EQ(Value(result), 0);
    Op(22, Operands({Text{"absent"}, Word(W(result))}));
    EXPECT_EQ(Value(result), CONMAN_NO_SUCH_CONFIG);
    // Frees the configuration in memory. Without this, code 17 could find it there, and the test
    // would not prove that it was read back from the store.
    ASSERT_EQ(ConManFreeConfig(first), 1);
    Op(17, Operands({Word(W(slot)), Text{"Stored"}, Word(W(result))}));
    EXPECT_EQ(Value(result), 0);
    ConvConfig config;
    ASSERT_EQ(ConManFindConfig("stored", &config), Value(slot));
    EXPECT_EQ(config.party, 'L');
    EXPECT_EQ(config.address, "10.0.0.9");
    EXPECT_EQ(config.port, 4242);
    EXPECT_EQ(config.listen_timeout, 10);
    EXPECT_EQ(config.recv_timeout, 11);
    EXPECT_EQ(config.send_timeout, 12);
    EXPECT_EQ(config.retries, 3);
    Op(17, Operands({Word(W(slot)), Text{"absent"}, Word(W(result))}));
    // Code 22 looks among the configurations in memory and code 17 in the store, so the same
    // absent name gives two different codes. Code 17 also sets the slot to -1, so an older slot
    // number cannot be taken for the answer.
    EXPECT_EQ(Value(result), CONMAN_VALUE_MISSING);
    EXPECT_EQ(Value(slot), -1);

    // 5 and 7: lookups into a buffer, cut to its room.
    const std::uint32_t name = Buffer(64);
    Op(5, Operands({Word(W(result)), Text{"127.0.0.1"}, Word(W(name))}));
    EXPECT_EQ(Value(result), 0);
    EXPECT_EQ(TextAt(name), "127.0.0.1");
    const std::uint32_t tiny = Buffer(8);
    Op(5, Operands({Word(W(result)), Text{"127.0.0.1"}, Word(W(tiny))}));
    EXPECT_EQ(TextAt(tiny), "127.0.0");
    Op(7, Operands({Word(W(result)), Text{"not an address"}, Word(W(name))}));
    EXPECT_EQ(Value(result), SOCK_NOT_AN_ADDRESS);
    // The buffer still held the earlier lookup's address; a failed lookup has to empty it.
    EXPECT_EQ(TextAt(name), "");

    // 6: a GET request's query, decoded, cut to the size.
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "q=a+b%21&n=1", 1);
    const std::uint32_t cgi = Buffer(64);
    Op(6, Operands({Word(64), Word(W(cgi)), Word(W(result))}));
    EXPECT_EQ(Value(result), 0);
    // The plus becomes a blank and %21 becomes '!', while the '&' and '=' stay for the program to
    // split on.
    EXPECT_EQ(TextAt(cgi), "q=a b!&n=1");
    // The buffer's room wins over the size of 1000. The query is cut to "q=a+b%2" first; its
    // escape is now incomplete, so decoding leaves "%2" as it stands.
    Op(6, Operands({Word(1000), Word(W(tiny)), Word(W(result))}));
    EXPECT_EQ(TextAt(tiny), "q=a b%2") << "seven bytes read, then decoded";
    unsetenv("REQUEST_METHOD");
    unsetenv("QUERY_STRING");
    Op(6, Operands({Word(64), Word(W(cgi)), Word(W(result))}));
    EXPECT_EQ(Value(result), 1) << "no method";

    // 25: a page fetched into a file.
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    web.AddHtml(web.Origin() + "/doc", "<p>fetched</p>");
    const std::string file = dir / "page.html";
    Op(25, Operands({Word(W(result)), Text{file}, Word(1), Text{web.Origin() + "/doc"}}));
    EXPECT_EQ(Value(result), 0);
    // Read in binary, so that the comparison sees the very bytes written.
    std::ifstream in(file, std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    EXPECT_EQ(body.str(), "<p>fetched</p>");
    Op(25, Operands({Word(W(result)), Text{file}, Word(1), Text{"no url"}}));
    EXPECT_EQ(Value(result), 1);

    ConManShutdown();
    unsetenv("PELINAR_REGISTRY_DIR");
}

// Tries the scrambler directly at its limits. A scrambled text keeps the length at index 63, which
// leaves 127 places for characters; those the text does not use are filler. Lengths 63 and 64 lie
// on either side of the length byte, 127 fills every place and 128 is one too many.
TEST_F(EngCsvTest, ScramblerTable) {
    struct Case {
        std::string text;
        int result;
    } cases[] = {
        {"", kScrambleHoldsNul},
        {"a", kScrambleOk},
        {std::string(63, 'x'), kScrambleOk},
        {std::string(64, 'y'), kScrambleOk},
        {std::string(126, 'z'), kScrambleOk},
        {std::string(127, '~'), kScrambleOk},
        {"p\xe9ss w\xf6rd", kScrambleOk},  // high-bit bytes that do not meet the key
        {"\xb7", kScrambleHoldsNul},       // the key's first byte: it would scramble to NUL
        {std::string(128, 'q'), kScrambleTooLong},
        {std::string(300, 'q'), kScrambleTooLong},
    };
    for (const Case& c : cases) {
        char out[kScrambledBytes + 1];
        // Leaves no stray NUL in the array, so the ends found below are those ScrambleString
        // wrote.
        std::memset(out, '#', sizeof out);
        ASSERT_EQ(ScrambleString(c.text.data(), c.text.size(), out), c.result) << c.text.size();
        if (c.result == kScrambleTooLong) {
            // A text that is too long yields one blank and a result that would hold a NUL yields
            // an empty text. Code 4 has no result operand, so its caller can tell the two apart
            // only by these.
            EXPECT_STREQ(out, " ");
            continue;
        }
        if (c.result == kScrambleHoldsNul) {
            EXPECT_STREQ(out, "");
            continue;
        }
        EXPECT_EQ(std::strlen(out), kScrambledBytes) << "no NUL inside";
        // Read as unsigned, since a plain char may be signed.
        EXPECT_EQ(static_cast<unsigned char>(out[63]), c.text.size());
        // Scrambling sets the high bit of an ASCII character, which keeps it from becoming NUL. A
        // character that already has the bit gives no such guarantee, so the text with \xe9 and
        // \xf6 is left out.
        const bool ascii = c.text.find_first_of("\xe9\xf6") == std::string::npos;
        for (std::size_t i = 0; i < kScrambledBytes && ascii; ++i) {
            if (i != 63) {
                EXPECT_NE(out[i] & 0x80, 0) << "byte " << i;
            }
        }
        char back[kScrambledBytes];
        EXPECT_EQ(UnscrambleString(out, kScrambledBytes, back), kScrambleOk);
        EXPECT_EQ(std::string(back), c.text);

        // Two immediate scramblings differ where there is filler enough that
        // a repeat is not by chance (one byte of filler repeats one time in 79).
        char again[kScrambledBytes + 1];
        ASSERT_EQ(ScrambleString(c.text.data(), c.text.size(), again), kScrambleOk);
        // Up to 119 characters leave at least eight bytes of filler. The text of 126 has a single
        // one and meets neither branch, because its result may or may not repeat.
        if (c.text.size() <= 127 - 8) {
            EXPECT_NE(std::string(out), std::string(again)) << c.text.size();
        } else if (c.text.size() == 127) {
            EXPECT_EQ(std::string(out), std::string(again)) << "no filler";
        }
    }

    // The stored length is clamped; a text of another length is no scrambled text.
    char out[kScrambledBytes + 1];
    ASSERT_EQ(ScrambleString("abc", 3, out), kScrambleOk);
    // Damages the length byte. Only 127 characters can follow from it, so 200 has to be cut to
    // that; otherwise the copy would run past the end of back.
    out[63] = static_cast<char>(200);
    char back[kScrambledBytes];
    EXPECT_EQ(UnscrambleString(out, kScrambledBytes, back), kScrambleOk);
    // The three real characters are followed by 124 unscrambled filler bytes, which shows that the
    // length byte alone decides where the text ends.
    EXPECT_EQ(std::strlen(back), 127u);
    EXPECT_EQ(std::string(back, 3), "abc");
    EXPECT_EQ(UnscrambleString(out, 100, back), kScrambleNotScrambled);
    EXPECT_STREQ(back, "");
}

TEST_F(EngCsvTest, ScramblingThroughOperandBlocks) {
    const std::uint32_t scrambled = Buffer(kScrambledBytes + 1);
    Op(4, Operands({Word(W(scrambled)), Text{"s3cret pass"}}));
    const std::string form = TextAt(scrambled);
    ASSERT_EQ(form.size(), kScrambledBytes);
    // Needs one byte less than the scrambled form's buffer: the longest text has 127 characters,
    // and its NUL takes the remaining place.
    const std::uint32_t plain = Buffer(kScrambledBytes);
    Op(2, Operands({Word(W(plain)), Text{form}}));
    EXPECT_EQ(TextAt(plain), "s3cret pass");

    // A small target gets the text cut to its room; one that cannot hold a
    // scrambled text is refused.
    const std::uint32_t eight = Buffer(8);
    Op(2, Operands({Word(W(eight)), Text{form}}));
    EXPECT_EQ(TextAt(eight), "s3cret ");
    EXPECT_EQ(ErrorOf(4, Operands({Word(W(eight)), Text{"x"}})), kErrBadAddress);
    EXPECT_EQ(BytesAt(eight, 8), std::string("s3cret \0", 8)) << "nothing written";
    // Refusals: too long, empty.
    Op(4, Operands({Word(W(scrambled)), Text{std::string(128, 'a')}}));
    EXPECT_EQ(TextAt(scrambled), " ");
    Op(4, Operands({Word(W(scrambled)), Text{""}}));
    EXPECT_EQ(TextAt(scrambled), "");
    Op(2, Operands({Word(W(plain)), Text{""}}));
    EXPECT_EQ(TextAt(plain), "");
}

TEST_F(EngCsvTest, UrlFormEncodingInLanguageBuffers) {
    // Copies the NUL as well, and asks the arena for the length plus one so that the whole copy
    // lies in the range requested.
    const auto put = [&](std::uint32_t at, const std::string& text) {
        std::memcpy(rt_->arena.At(at, static_cast<std::uint32_t>(text.size()) + 1), text.c_str(),
                    text.size() + 1);
    };
    const std::uint32_t text = Buffer(64);
    // Covers a plus, a whole escape and one cut short at the end of the text: %41 becomes 'A',
    // while "%2" is kept unchanged.
    put(text, "a+b%41%2");
    Op(23, Operands({Word(W(text))}));
    EXPECT_EQ(TextAt(text), "a bA%2");

    put(text, "a b&c");
    const std::uint32_t target = Buffer(64);
    Op(24, Operands({Word(W(text)), Word(W(target)), Word(100)}));
    EXPECT_EQ(TextAt(target), "a+b%26c");
    // After "a+b" a limit of 4 has no room for the three characters of %26, so the result ends
    // before the escape.
    Op(24, Operands({Word(W(text)), Word(W(target)), Word(4)}));
    EXPECT_EQ(TextAt(target), "a+b") << "an escape is not split";
    // A target of 0 means the source itself. The text grows from five characters to seven, so
    // encoding must not overwrite characters it has yet to read.
    Op(24, Operands({Word(W(text)), Word(0), Word(100)}));
    EXPECT_EQ(TextAt(text), "a+b%26c") << "in place";
    const std::uint32_t small = Buffer(8);
    put(text, "&&&&");
    // Eight bytes hold seven characters and the NUL. Two escapes take six and a third would need
    // nine, so the result stops after the second.
    Op(24, Operands({Word(W(text)), Word(W(small)), Word(100)}));
    EXPECT_EQ(TextAt(small), "%26%26") << "cut to the target's room";

    // A buffer without an end is not a text.
    std::memset(rt_->arena.At(small, 8), 'x', 8);
    EXPECT_EQ(ErrorOf(23, Operands({Word(W(small))})), kErrNotText);
    EXPECT_EQ(ErrorOf(24, Operands({Word(W(small)), Word(W(target)), Word(10)})), kErrNotText);
    // Code 23 has no target operand, so 0 has no special meaning here and is simply a bad address.
    EXPECT_EQ(ErrorOf(23, Operands({Word(0)})), kErrBadAddress);
}

// Code 9 answers 0 for a failed dial because connection numbers are positive. Codes 8, 10, 11 and
// 12 answer -1, since 0 is a regular answer for some of them.
TEST_F(EngCsvTest, DialUpWithoutAProviderAnswersNoDialUp) {
    const std::uint32_t r = Cell(0);
    Op(14, Operands({Word(W(r))}));
    EXPECT_EQ(Value(r), 0);
    Op(9, Operands({Word(2), Text{"pw"}, Text{"ann"}, Text{"Office"}, Word(W(r))}));
    EXPECT_EQ(Value(r), 0);
    Op(8, Operands({Word(2), Text{"Office"}, Word(W(r))}));
    EXPECT_EQ(Value(r), -1);
    const std::uint32_t list = Buffer(16);
    Op(11, Operands({Word(W(list)), Word(W(r))}));
    EXPECT_EQ(Value(r), -1);
    Op(10, Operands({Word(1), Word(W(r))}));
    EXPECT_EQ(Value(r), -1);
    Op(12, Operands({Word(1), Word(W(r))}));
    EXPECT_EQ(Value(r), -1);
}

TEST_F(EngCsvTest, DialUpThroughOperandBlocks) {
    dialtest::ProviderScope provider;
    provider->SetEntries({"A", "Office"});
    // A short pause between the scripted states, so that an asynchronous dial is still under way
    // while the test polls the queue.
    provider->SetStepDelayMs(1);
    // Supplies the main window that receives the states, so it has to exist before the first dial.
    cnvtest::CanvasWindows windows;
    const std::uint32_t r = Cell(0);
    Op(14, Operands({Word(W(r))}));
    EXPECT_NE(Value(r), 0);

    // "A|Office" needs eight characters and a NUL, so nine bytes are just enough. With eight, the
    // second name is dropped together with its separator and the count falls to 1.
    const std::uint32_t list = Buffer(9);
    Op(11, Operands({Word(W(list)), Word(W(r))}));
    EXPECT_EQ(Value(r), 2);
    EXPECT_EQ(TextAt(list), "A|Office");
    const std::uint32_t short_list = Buffer(8);
    Op(11, Operands({Word(W(short_list)), Word(W(r))}));
    EXPECT_EQ(Value(r), 1) << "whole names only";
    EXPECT_EQ(TextAt(short_list), "A");

    // Mode 1: the states come to the main window's queue from another thread.
    Op(9, Operands({Word(1), Text{"pw"}, Text{"ann"}, Text{"Office"}, Word(W(r))}));
    const std::int32_t conn = Value(r);
    ASSERT_GT(conn, 0);
    std::vector<LPARAM> states;
    // A deadline, so that a state that never arrives fails the comparison below and does not hang
    // the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end &&
           (states.empty() || states.back() != ras::RASCS_Connected)) {
        MSG msg{};
        // Takes the messages straight off the queue, filtered to the state message, so no window
        // procedure has to run. wParam carries the connection number and lParam the state.
        if (PeekMessage(&msg, windows.main(), kRasStateMessage, kRasStateMessage, PM_REMOVE)) {
            EXPECT_EQ(msg.wParam, static_cast<WPARAM>(conn));
            states.push_back(msg.lParam);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<LPARAM> expected;
    for (const auto& step : dialtest::ScriptedDialUp::Connects())
        expected.push_back(step.state);
    // The whole sequence is compared, so a state that is lost, repeated or out of order fails the
    // test.
    EXPECT_EQ(states, expected);
    EXPECT_NE(provider->progress_threads().at(0), std::this_thread::get_id());
    ASSERT_EQ(provider->dialled().size(), 1u);
    EXPECT_EQ(provider->dialled()[0].entry, "Office");
    EXPECT_EQ(provider->dialled()[0].user, "ann");
    EXPECT_EQ(provider->dialled()[0].password, "pw");

    Op(12, Operands({Word(conn), Word(W(r))}));
    EXPECT_EQ(Value(r), ras::RASCS_Connected);
    const std::uint32_t text = Buffer(64);
    // The state that code 12 has just put in the cell is the operand here, so no other code may
    // write to that cell in between.
    Op(13, Operands({Word(100), Word(W(text)), Word(Value(r))}));
    EXPECT_EQ(TextAt(text), "Successful connection.") << "the size is cut to the buffer's room";
    // A number with no message gives one blank, not an empty text.
    Op(13, Operands({Word(5), Word(W(text)), Word(5000)}));
    EXPECT_EQ(TextAt(text), " ");
    // Only the first operand differs between these two calls: with 1 the fragment "ffi" does not
    // match "Office", with 2 it does.
    Op(8, Operands({Word(1), Text{"ffi"}, Word(W(r))}));
    EXPECT_EQ(Value(r), 0);
    Op(8, Operands({Word(2), Text{"ffi"}, Word(W(r))}));
    EXPECT_EQ(Value(r), 1);

    // Mode 2 returns when connected; an empty password dials nothing.
    Op(9, Operands({Word(2), Text{"pw2"}, Text{"bob"}, Text{"A"}, Word(W(r))}));
    const std::int32_t second = Value(r);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, conn);
    Op(9, Operands({Word(1), Text{""}, Text{"bob"}, Text{"A"}, Word(W(r))}));
    EXPECT_EQ(Value(r), 0);
    // Still two, so the empty password was turned away before the provider was asked.
    EXPECT_EQ(provider->dialled().size(), 2u);

    Op(10, Operands({Word(conn), Word(W(r))}));
    EXPECT_EQ(Value(r), 0);
    Op(10, Operands({Word(second), Word(W(r))}));
    EXPECT_EQ(Value(r), 0);
    Op(12, Operands({Word(conn), Word(W(r))}));
    EXPECT_EQ(Value(r), -1);
    Op(15, Operands({}));
    Op(12, Operands({Word(conn), Word(W(r))}));
    EXPECT_EQ(Value(r), -1);
    MSG msg{};
    // The loop above took the first dial's messages off the queue, up to the connected state, so
    // any state found here would come from a later step.
    EXPECT_FALSE(PeekMessage(&msg, windows.main(), kRasStateMessage, kRasStateMessage, PM_REMOVE))
        << "mode 2 posts nothing";
}

}  // namespace

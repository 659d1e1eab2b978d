/*
 * Serves the program's network, dial-up, CGI, URL and text-scrambling operations. EngCsv sorts
 * them by number: the conversation and lookup group goes to ConvLibraryCall, which makes its own
 * reader from the same stack pointer, and the rest go to helpers sharing one reader. A helper
 * reads its operands first, then tests result addresses and buffer room, and only then calls the
 * network or text function, so a refused operand has no outside effect. Words and strings are read
 * from the top of the stack down, and both entry points return the position reached.
 */
#include "runtime/engines/eng_csv.h"

#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "foundation/net/cgi_input.h"
#include "foundation/net/conversation.h"
#include "foundation/net/dial_up.h"
#include "foundation/net/http_client.h"
#include "foundation/net/sockets.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/eng_ipc.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_table.h"

namespace {

using eng::BufferRoom;
using eng::Put;
using eng::ResultAddress;

// The highest operation number. Number 19 lies below it but has no operation, so EngCsv turns it
// away separately.
constexpr std::uint32_t kLastCsvOperation = 25;
// The most any one buffer operation moves.
constexpr std::uint32_t kMaxBuffer = 1u << 24;
// Room for a host name or dotted address written by a lookup.
constexpr std::size_t kHostNameBytes = 1025;

// The scrambler's key: its characters are used with the top bit set.
constexpr char kKey[] =
    "7A85627947AAB3cc16b1e9bf43938FE6968CEe74D3bF83FB8Fd25fdBf06E00eB"
    "bAF2CfC8dfE0dCbdc78aDfFcFadE7762A8643b6f3BC1E5a8D0b71b62DcDec4A";
// A scrambled text is 128 bytes: 127 mixed characters and one length byte. The key covers the
// mixed characters only, and the assertion below stops the build if the literal and this length
// drift apart.
constexpr std::size_t kKeyLength = kScrambledBytes - 1;
static_assert(sizeof kKey == kKeyLength + 1);
// Index of the length byte within the scrambled form: 63 mixed characters come before it and 64
// after it.
constexpr std::size_t kLengthByte = 63;

// With the top bit set, a key byte XORed with any character below 128 gives 128 or more. A zero
// can therefore arise only from a plain character that has its own top bit set.
unsigned char KeyByte(std::size_t i) {
    return static_cast<unsigned char>(kKey[i]) | 0x80u;
}

// A filler character, 48-126, from a generator seeded once.
char Filler() {
    // The language makes the first-time seeding thread-safe, but not the draws that follow. The
    // mutex guards those, since each draw changes the generator's state.
    static std::mutex mutex;
    static std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<char>('0' + std::uniform_int_distribution<int>(0, 78)(generator));
}

// Copies the terminating NUL as well and checks no room; the target must hold the text plus one
// byte.
void PutCsvText(char* target, const char* text) {
    std::memcpy(target, text, std::strlen(text) + 1);
}

// Reads n words in reading order.
bool Words(OperandReader& r, std::int32_t* out, int n) {
    // out[0] gets the word on top of the stack, so arrays filled here run opposite to push order.
    // A failed read doesn't stop the loop; the one r.ok() at the end reports it.
    for (int i = 0; i < n; ++i)
        r.Word(&out[i]);
    return r.ok();
}

// Gives no sign of its own when the read fails. Its callers have put the address through
// ResultAddress beforehand.
std::int32_t GetWord(std::int32_t address) {
    std::uint32_t v = 0;
    Rt().arena.Get32(static_cast<std::uint32_t>(address), &v);
    return static_cast<std::int32_t>(v);
}

// The room of a language buffer, at most `cap` bytes; 0 (error 529) when
// the address names no memory.
std::uint32_t RoomAt(std::int32_t address, std::uint32_t cap) {
    const std::uint32_t room = BufferRoom(static_cast<std::uint32_t>(address), cap);
    if (room == 0) RtSetError(kErrBadAddress);
    return room;
}

// n should be a room already measured by RoomAt or BufferRoom for the same address, as it is at
// each call here.
char* BytesAt(std::int32_t address, std::uint32_t n) {
    return reinterpret_cast<char*>(Rt().arena.At(static_cast<std::uint32_t>(address), n));
}

// The text held in a language buffer, which must end within it; a text
// variable's may fill it.
bool BufferText(std::int32_t address, std::string* text) {
    const std::uint32_t room = RoomAt(address, kMaxBuffer);
    if (room == 0) return false;
    const char* p = BytesAt(address, room);
    const void* nul = std::memchr(p, '\0', room);
    // Text without a NUL is accepted only if the room is exactly that of a text variable. A
    // 10-byte variable holding 10 characters yields all 10, while plain memory with no NUL in
    // reach is an error.
    if (nul == nullptr && room != eng::VariableRoom(static_cast<std::uint32_t>(address))) {
        RtSetError(kErrNotText);
        return false;
    }
    text->assign(p, nul != nullptr ? static_cast<const char*>(nul) : p + room);
    return true;
}

// A size variable's value cut to the room of its buffer (0 when it names
// none), and the buffer's bytes.
struct SizedBuffer {
    // The two fields are set together: a null bytes goes with a size of 0 and means there is no
    // usable buffer.
    int size = 0;
    char* bytes = nullptr;
};
// Sets no error itself, because a missing buffer is allowed for some operations; ConvData decides.
// A size variable of 500 with a buffer that has 200 bytes left gives size 200.
SizedBuffer Sized(std::int32_t size_address, std::int32_t buffer) {
    SizedBuffer b;
    const std::int32_t asked = GetWord(size_address);
    if (asked <= 0) return b;
    const std::uint32_t room =
        BufferRoom(static_cast<std::uint32_t>(buffer), static_cast<std::uint32_t>(asked));
    if (room == 0) return b;
    b.size = static_cast<int>(room);
    b.bytes = BytesAt(buffer, room);
    return b;
}

// Op 0: ->conversation (in/out), configuration, ->p.
void BeginConv(OperandReader& r) {
    std::int32_t a[3] = {};
    if (!Words(r, a, 3) || !ResultAddress(a[0]) || !ResultAddress(a[2])) return;
    // The program's conversation number goes in as the starting value and is written back whatever
    // code the call returns.
    int conv = GetWord(a[0]);
    const int code = CsvBeginConv(a[1], &conv);
    Put(a[0], conv);
    Put(a[2], code);
}

// Op 1: ->configuration, port, address, party, name, ->p.
void ConfSocket(OperandReader& r) {
    std::int32_t a[2] = {};
    StringOperand address, party, name;
    std::int32_t result = 0;
    Words(r, a, 2);
    r.String(&address);
    r.String(&party);
    r.String(&name);
    r.Word(&result);
    if (!r.ok() || !ResultAddress(a[0]) || !ResultAddress(result)) return;
    // -1 is what the program finds as its configuration if the call sets no slot. The texts were
    // read as address, party, name and are passed on in the opposite order.
    int slot = -1;
    const int code = CsvConfSocket(name.text, party.text, address.text, a[1], &slot);
    Put(a[0], slot);
    Put(result, code);
}

// Ops 3, 16 and 21: a size (in/out) and a buffer on a conversation.
void ConvData(OperandReader& r, std::uint32_t code) {
    std::int32_t mode = 0;
    // Op 16 has one more word than the others, lying on top of the stack, so it must be taken
    // before the four shared ones.
    if (code == 16) r.Word(&mode);
    std::int32_t a[4] = {};  // ->size, ->buf, conversation, ->p
    if (!Words(r, a, 4) || !ResultAddress(a[0]) || !ResultAddress(a[3])) return;
    SizedBuffer b = Sized(a[0], a[1]);
    // Asking for bytes while naming no buffer is an error when receiving or sending. Op 3 may end
    // a conversation without data, and a size of 0 or less goes through as a null buffer of size
    // 0.
    if (b.bytes == nullptr && code != 3 && GetWord(a[0]) > 0) {
        RtSetError(kErrBadAddress);
        return;
    }
    int result = 0;
    if (code == 3) {
        result = CsvEndConv(a[2], b.bytes, &b.size);
    } else if (code == 16) {
        result = CsvRecvConvData(a[2], b.bytes, &b.size, mode);
    } else {
        result = CsvSendConvData(a[2], b.bytes, &b.size);
    }
    // The size variable gets the size as the call left it, which is 0 or the cut size if the call
    // didn't change it.
    Put(a[0], b.size);
    Put(a[3], result);
}

// Ops 5 and 7: ->p, text, ->buf.
void CsvLookup(OperandReader& r, std::uint32_t code) {
    std::int32_t result = 0, target = 0;
    StringOperand text;
    r.Word(&result);
    r.String(&text);
    r.Word(&target);
    if (!r.ok() || !ResultAddress(result)) return;
    // The target is checked before the lookup starts. The lookup itself writes to a local array of
    // full size, and only the copy to the program is cut to the target's room.
    const std::uint32_t room = RoomAt(target, kHostNameBytes);
    if (room == 0) return;
    char found[kHostNameBytes] = "";
    const int got = code == 5 ? SockHostToDotted(text.text, found, sizeof found)
                              : SockDottedToHost(text.text, found, sizeof found);
    eng::PutBoundedText(static_cast<std::uint32_t>(target), found, room);
    Put(result, got);
}

// Op 6: size, ->buf, ->p.
void CgiInput(OperandReader& r) {
    std::int32_t a[3] = {};
    if (!Words(r, a, 3) || !ResultAddress(a[2])) return;
    // A size of 0 or less still makes the call, with no buffer, and the buffer address is not
    // looked at.
    if (a[0] <= 0) {
        Put(a[2], ReadCgiInput(nullptr, 0));
        return;
    }
    const std::uint32_t room = RoomAt(a[1], static_cast<std::uint32_t>(a[0]));
    if (room == 0) return;
    // The reader is told the room found, not the size asked for, so it can't be led past the end
    // of the buffer.
    Put(a[2], ReadCgiInput(BytesAt(a[1], room), room));
}

// Ops 2 and 4: ->buf, text.
void Scrambler(OperandReader& r, std::uint32_t code) {
    std::int32_t target = 0;
    StringOperand text;
    r.Word(&target);
    r.String(&text);
    if (!r.ok()) return;
    // One byte more than the 128 of the scrambled form, for the NUL that ScrambleString puts after
    // it.
    char out[kScrambledBytes + 1];
    if (code == 4) {
        if (ScrambleString(text.text, text.length, out) == kScrambleOk) {
            // A cut scrambled form is none: a target without room for the
            // whole (a text variable: without its NUL) is refused.
            const auto at = static_cast<std::uint32_t>(target);
            // Asks for 129 bytes, the form and its NUL. A room of 129 passes, 128 passes only when
            // it is the whole of a text variable, and 127 or less is refused.
            const std::uint32_t room = BufferRoom(at, kScrambledBytes + 1);
            if (room <= kScrambledBytes &&
                !(room == kScrambledBytes && eng::VariableRoom(at) == room)) {
                RtSetError(kErrBadAddress);
                return;
            }
            eng::PutBoundedText(at, out, kScrambledBytes + 1);
            return;
        }
    } else {
        UnscrambleString(text.text, text.length, out);
    }
    // Reached by op 2, and by op 4 when scrambling failed. What is stored then is the short text
    // the function left in out: a space when the input was too long, otherwise an empty text. An
    // unscrambled text has at most 127 characters, so 128 bytes hold it with its NUL.
    eng::PutBoundedText(static_cast<std::uint32_t>(target), out, kScrambledBytes);
}

// Ops 8-15.
void DialUp(OperandReader& r, std::uint32_t code) {
    std::int32_t a[3] = {};
    StringOperand s[3];
    std::int32_t result = 0;
    switch (code) {
        case 8:  // mode, name, ->p
            r.Word(&a[0]);
            r.String(&s[0]);
            r.Word(&result);
            if (r.ok() && ResultAddress(result)) Put(result, RasNameCheck(s[0].text, a[0]));
            break;
        case 9:  // mode, password, user, entry, ->p
            r.Word(&a[0]);
            // Fills s[0] with the password, s[1] with the user and s[2] with the entry; the call
            // below takes them in reverse.
            for (StringOperand& t : s)
                r.String(&t);
            r.Word(&result);
            if (r.ok() && ResultAddress(result))
                Put(result, static_cast<std::int32_t>(RasDialEntry(s[2].text, s[1].text, s[0].text,
                                                                   a[0], IpcMainWindow())));
            break;
        case 10:  // connection, ->p
            if (Words(r, a, 2) && ResultAddress(a[1]))
                Put(a[1], RasHangUpWait(static_cast<ras::HRASCONN>(a[0])));
            break;
        case 11:  // ->buf, ->p
            if (Words(r, a, 2) && ResultAddress(a[1])) {
                // When the buffer has no room RoomAt has set the error, and the result word keeps
                // its old value.
                const std::uint32_t room = RoomAt(a[0], kMaxBuffer);
                if (room != 0) Put(a[1], RasEntryList(BytesAt(a[0], room), room));
            }
            break;
        case 12:  // connection, ->p
            if (Words(r, a, 2) && ResultAddress(a[1]))
                Put(a[1], RasConnState(static_cast<ras::HRASCONN>(a[0])));
            break;
        case 13:  // size, ->buf, state
            // This operation has no result address. A size of 0 or less does nothing and sets no
            // error.
            if (Words(r, a, 3) && a[0] > 0) {
                const std::uint32_t room = RoomAt(a[1], static_cast<std::uint32_t>(a[0]));
                if (room != 0) RasStateText(a[2], BytesAt(a[1], room), room);
            }
            break;
        case 14:  // ->p
            if (Words(r, a, 1) && ResultAddress(a[0]))
                Put(a[0], static_cast<std::int32_t>(LoadRasApi()));
            break;
        case 15:
            UnloadRasApi();
            break;
        default:
            break;
    }
}

// Ops 23 and 24.
void UrlForm(OperandReader& r, std::uint32_t code) {
    std::int32_t a[3] = {};  // ->buf, ->target, limit
    std::string text;
    if (!Words(r, a, code == 23 ? 1 : 3) || !BufferText(a[0], &text)) return;
    if (code == 23) {
        // Decodes within the local copy. The string's own size still counts the encoded characters
        // afterwards, so the result is taken through c_str(), up to its NUL.
        UrlDecode(text.data());
        eng::PutBoundedText(static_cast<std::uint32_t>(a[0]), text.c_str(), kMaxBuffer);
        return;
    }
    // A target of 0 writes the result over the source buffer. That works because BufferText has
    // already copied the source out.
    const std::int32_t target = a[1] != 0 ? a[1] : a[0];
    const std::uint32_t room = RoomAt(target, kMaxBuffer);
    if (room == 0) return;
    // The limit counts characters without the NUL, so it is held to room - 1. With a room of 100
    // and a limit of 500 it becomes 99 and out gets 100 bytes. A limit of 0 or less means 0
    // characters, not an unlimited text.
    std::size_t limit = a[2] > 0 ? static_cast<std::size_t>(a[2]) : 0;
    if (limit > room - 1) limit = room - 1;
    std::vector<char> out(limit + 1);
    const int n = UrlEncode(text.data(), out.data(), limit);
    // A count of 0 or below is stored as an empty text.
    EngPutText(static_cast<std::uint32_t>(target), out.data(),
               static_cast<std::uint32_t>(n > 0 ? n : 0));
}

// Op 25: ->p, file name, method, URL.
void FetchToFile(OperandReader& r) {
    std::int32_t result = 0, method = 0;
    StringOperand file, url;
    r.Word(&result);
    r.String(&file);
    r.Word(&method);
    r.String(&url);
    // The result address is tested first, so nothing is fetched when the outcome couldn't be
    // reported.
    if (r.ok() && ResultAddress(result)) Put(result, FetchUrlToFile(url.text, method, file.text));
}

}  // namespace

// Pads the text with filler to 127 characters, XORs each with its key byte, and sets the true
// length in the middle. The target must have room for 129 bytes. For "abc" n is 3: 124 filler
// characters follow it, and target[63] holds 3. The filler is random, so the same text gives
// different results from call to call.
int ScrambleString(const char* text, std::size_t length, char* target) {
    const std::size_t n = text != nullptr ? strnlen(text, length) : 0;
    // The text ends at its first NUL or at length, whichever comes first. 127 characters still
    // fit; 128 are too many.
    if (n >= kScrambledBytes) {
        PutCsvText(target, " ");
        return kScrambleTooLong;
    }
    unsigned char plain[kKeyLength];
    // memcpy must not be given a null pointer even for 0 bytes, hence the empty literal.
    std::memcpy(plain, text != nullptr ? text : "", n);
    for (std::size_t i = n; i < kKeyLength; ++i)
        plain[i] = static_cast<unsigned char>(Filler());
    unsigned char mixed[kKeyLength];
    for (std::size_t i = 0; i < kKeyLength; ++i) {
        mixed[i] = plain[i] ^ KeyByte(i);
    }
    // The result has to be a NUL-terminated text, so no byte inside it may be 0. An empty input
    // would make the length byte 0, and a character equal to its key byte mixes to 0. Filler lies
    // below 128 and can't cause this.
    if (n == 0 || std::memchr(mixed, 0, kKeyLength) != nullptr) {
        PutCsvText(target, "");
        return kScrambleHoldsNul;
    }
    // Bytes 0 to 62 are mixed characters, 63 is the length, 64 to 127 are the rest, and the NUL
    // lands at 128.
    std::memcpy(target, mixed, kLengthByte);
    target[kLengthByte] = static_cast<char>(n);
    std::memcpy(target + kLengthByte + 1, mixed + kLengthByte, kKeyLength - kLengthByte);
    target[kScrambledBytes] = '\0';
    return kScrambleOk;
}

// Undoes ScrambleString by XORing with the same key, for which the input must be exactly 128 bytes
// long. All 127 characters are written before the text is cut, so the target needs 128 bytes even
// for a short result.
int UnscrambleString(const char* scrambled, std::size_t length, char* target) {
    if (scrambled == nullptr || length != kScrambledBytes) {
        PutCsvText(target, "");
        return kScrambleNotScrambled;
    }
    // The length byte comes from the input and can be as high as 255. Held to 127, it keeps the
    // closing NUL inside the target.
    std::size_t n = static_cast<unsigned char>(scrambled[kLengthByte]);
    if (n > kKeyLength) n = kKeyLength;
    for (std::size_t i = 0; i < kKeyLength; ++i) {
        // Steps over the length byte: i = 62 reads byte 62, i = 63 reads byte 64, and i = 126
        // reads byte 127.
        const std::size_t at = i < kLengthByte ? i : i + 1;
        target[i] = static_cast<char>(static_cast<unsigned char>(scrambled[at]) ^ KeyByte(i));
    }
    // Cuts off the filler that followed the original text.
    target[n] = '\0';
    return kScrambleOk;
}

// Runs one operation of the conversation group under the same numbers EngCsv uses. A code outside
// the group returns sp unchanged, so nothing is consumed; otherwise the position after the
// operands comes back, whether or not the call was made.
std::uint32_t ConvLibraryCall(std::uint32_t code, std::uint32_t sp) {
    OperandReader r(sp);
    std::int32_t a[5] = {};
    StringOperand name;
    switch (code) {
        case 0:
            BeginConv(r);
            break;
        case 1:
            ConfSocket(r);
            break;
        case 3:
        case 16:
        case 21:
            ConvData(r, code);
            break;
        case 5:
        case 7:
            CsvLookup(r, code);
            break;
        case 17:  // ->configuration, name, ->p
            r.Word(&a[0]);
            r.String(&name);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[0]) && ResultAddress(a[1])) {
                int slot = -1;
                const int result = ConManReadConfig(name.text, &slot);
                Put(a[0], slot);
                Put(a[1], result);
            }
            break;
        case 18:
            if (Words(r, a, 1) && ResultAddress(a[0])) {
                // This call gives the program 0 whatever the clean-up did.
                (void)SockCleanup();
                Put(a[0], 0);
            }
            break;
        case 20:  // retries, send, receive, listen, configuration
            // The words come off the stack in the opposite order to the parameters, so they are
            // passed from a[4] down to a[0].
            if (Words(r, a, 5)) ConManSetTimeOuts(a[4], a[3], a[2], a[1], a[0]);
            break;
        case 22:  // name, ->p
            r.String(&name);
            r.Word(&a[0]);
            if (r.ok() && ResultAddress(a[0])) Put(a[0], ConManWriteConfig(name.text));
            break;
        default:
            return sp;
    }
    return r.position();
}

// The first switch passes the conversation group on before a reader is made here, so its operands
// are read once only. Numbers that name no operation return sp as it was.
std::uint32_t EngCsv(std::uint32_t operation, std::uint32_t sp) {
    switch (operation) {
        case 0:
        case 1:
        case 3:
        case 5:
        case 7:
        case 16:
        case 17:
        case 18:
        case 20:
        case 21:
        case 22:
            return ConvLibraryCall(operation, sp);
        default:
            break;
    }
    if (operation > kLastCsvOperation || operation == 19) return sp;
    OperandReader r(sp);
    switch (operation) {
        case 2:
        case 4:
            Scrambler(r, operation);
            break;
        case 6:
            CgiInput(r);
            break;
        case 23:
        case 24:
            UrlForm(r, operation);
            break;
        case 25:
            FetchToFile(r);
            break;
        // Only 8 to 15 get this far, the others having been handled or returned above. A new
        // operation number needs its own case, or it would end up in DialUp.
        default:
            DialUp(r, operation);
            break;
    }
    return r.position();
}

void InstallEngCsv() {
    InstallEngine(kEngCsv, EngCsv);
}

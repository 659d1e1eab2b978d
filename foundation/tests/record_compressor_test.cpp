#include "foundation/storage/record_compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out(in.size() * 2 + 16);
    int n = -1;
    EXPECT_EQ(IfsPack(1, in.data(), static_cast<int>(in.size()), out.data(),
                      static_cast<int>(out.size()), &n),
              kPackOk);
    out.resize(n);
    return out;
}

std::vector<std::uint8_t> Unpack(const std::vector<std::uint8_t>& in, int capacity, int* rc) {
    std::vector<std::uint8_t> out(capacity);
    int n = -1;
    *rc = IfsPack(2, in.data(), static_cast<int>(in.size()), out.data(), capacity, &n);
    out.resize(*rc == kPackOk ? n : 0);
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::string Hex(const std::vector<std::uint8_t>& v) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto b : v) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// The same generator as the reference encoder used to make the expected
// bytes below.
std::vector<std::uint8_t> Lcg(int n, std::uint32_t seed) {
    std::vector<std::uint8_t> r;
    std::uint32_t x = seed;
    for (int i = 0; i < n; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        r.push_back(static_cast<std::uint8_t>((x >> 16) % 40 + 48));
    }
    return r;
}

// Codes packed LSB first with the width rule of the coder, no clear.
std::vector<std::uint8_t> CodeStream(const std::vector<std::uint32_t>& codes) {
    std::vector<std::uint8_t> out;
    std::uint64_t bits = 0;
    int held = 0, width = 9;
    std::int64_t limit = 511, written = 0;
    for (std::uint32_t c : codes) {
        bits |= static_cast<std::uint64_t>(c) << held;
        held += width;
        while (held >= 8) {
            out.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            held -= 8;
        }
        if (++written + 258 > limit) {
            ++width;
            limit = limit * 2 + 1;
        }
    }
    if (held) out.push_back(static_cast<std::uint8_t>(bits));
    return out;
}

enum class Fill { kRandom, kRuns, kText, kSorted };

std::vector<std::uint8_t> Data(Fill fill, int n, std::mt19937& rng) {
    std::vector<std::uint8_t> in(static_cast<std::size_t>(n));
    switch (fill) {
        case Fill::kRandom:  // incompressible
            for (auto& b : in)
                b = static_cast<std::uint8_t>(rng());
            break;
        case Fill::kRuns:
            for (int i = 0; i < n;) {
                int run = 1 + static_cast<int>(rng() % 300);
                auto v = static_cast<std::uint8_t>(rng() % 3);
                for (int j = 0; j < run && i < n; ++j)
                    in[static_cast<std::size_t>(i++)] = v;
            }
            break;
        case Fill::kText:
            for (auto& b : in)
                b = static_cast<std::uint8_t>("etaoin shrdlu"[rng() % 13]);
            break;
        case Fill::kSorted: {  // keys in order, as an index page holds them
            char key[32];
            std::string all;
            for (unsigned k = rng() % 1000; all.size() < static_cast<std::size_t>(n); k += 7) {
                std::snprintf(key, sizeof key, "%08u key%u", k, k * 31);
                all += key;
            }
            std::copy(all.begin(), all.begin() + n, in.begin());
            break;
        }
    }
    return in;
}

// The coder written plainly: whole (string code, byte) pairs as map keys,
// codes written one by one. The real encoder must give these bytes exactly.
// `marks` gets the input offsets where the code width grows or a clear
// comes.
std::vector<std::uint8_t> PlainEncode(const std::vector<std::uint8_t>& in,
                                      std::vector<std::size_t>* marks = nullptr) {
    std::vector<std::uint8_t> out;
    if (in.empty()) return out;
    std::uint64_t bits = 0;
    int held = 0, width = 9;
    std::int64_t limit = 511, written = 0;
    auto put = [&](std::uint32_t code) {
        bits |= static_cast<std::uint64_t>(code) << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8)
            out.push_back(static_cast<std::uint8_t>(bits));
    };
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> strings;
    const std::size_t n = in.size();
    for (std::size_t i = 0;;) {
        std::uint32_t code = in[i];
        std::size_t j = i + 1;
        for (; j < n; ++j) {
            auto it = strings.find({code, in[j]});
            if (it == strings.end()) break;
            code = it->second;
        }
        put(code);
        if (j == n) break;
        if (++written + 258 > limit) {
            ++width;
            limit = limit * 2 + 1;
            if (marks) marks->push_back(j);
        }
        if (strings.size() < static_cast<std::size_t>(kLzwMaxStrings)) {
            const auto next = static_cast<std::uint32_t>(259 + strings.size());
            strings[{code, in[j]}] = next;
        } else {
            put(256);
            if (marks) marks->push_back(j);
            strings.clear();
            width = 9;
            limit = 511;
            written = 0;
        }
        i = j;
    }
    if (held > 0) out.push_back(static_cast<std::uint8_t>(bits));
    return out;
}

// The decoder written plainly: each string kept whole, codes read one by
// one. A clear before any string is defined changes nothing. The real
// decoder must give the same result code, and the same bytes when it
// unpacks.
int PlainDecode(const std::vector<std::uint8_t>& in, int capacity, std::vector<std::uint8_t>* out) {
    out->clear();
    std::vector<std::vector<std::uint8_t>> strings;
    std::vector<std::uint8_t> prev;
    bool have_prev = false;
    int width = 9;
    std::int64_t limit = 511;
    std::size_t bit = 0;
    for (;;) {
        if (bit + static_cast<std::size_t>(width) > in.size() * 8) return kPackOk;
        std::uint32_t code = 0;
        for (int k = 0; k < width; ++k, ++bit)
            code |= static_cast<std::uint32_t>(in[bit / 8] >> (bit % 8) & 1) << k;
        if (code == 257) return kPackOk;
        if (code == 256) {
            if (!strings.empty()) {
                strings.clear();
                width = 9;
                limit = 511;
                have_prev = false;
            }
            continue;
        }
        if (code == 258) return kPackDamaged;
        std::vector<std::uint8_t> s;
        if (!have_prev) {
            if (code > 255) return kPackDamaged;
            s = {static_cast<std::uint8_t>(code)};
        } else {
            if (code > 259 + strings.size()) return kPackDamaged;
            if (strings.size() >= static_cast<std::size_t>(kLzwMaxStrings)) return kPackDamaged;
            if (code < 256) {
                s = {static_cast<std::uint8_t>(code)};
            } else if (code < 259 + strings.size()) {
                s = strings[code - 259];
            } else {
                s = prev;
                s.push_back(prev[0]);
            }
            std::vector<std::uint8_t> defined = prev;
            defined.push_back(s[0]);
            strings.push_back(std::move(defined));
        }
        if (out->size() + s.size() > static_cast<std::size_t>(capacity)) return kPackNoRoom;
        out->insert(out->end(), s.begin(), s.end());
        prev = std::move(s);
        if (have_prev && static_cast<std::int64_t>(strings.size()) + 258 >= limit) {
            ++width;
            limit = limit * 2 + 1;
        }
        have_prev = true;
    }
}

// Records as a key set page holds them: 16-byte keys close in order, each
// with a 100-byte value and a 4-byte number; and a directory of 32-bit page
// numbers that grow by small steps, whose bytes give strings many children.
std::vector<std::uint8_t> PageImage(bool directory, int n, std::mt19937& rng) {
    std::vector<std::uint8_t> page;
    std::uint32_t at = rng() % 100000;
    while (page.size() < static_cast<std::size_t>(n)) {
        at += 1 + rng() % (directory ? 3 : 50);
        std::uint8_t rec[128] = {};
        int len = 0;
        if (directory) {
            for (std::uint32_t v : {at, at + 2, static_cast<std::uint32_t>(8 + rng() % 40)})
                for (int k = 0; k < 4; ++k)
                    rec[len++] = static_cast<std::uint8_t>(v >> (8 * k));
        } else {
            len = std::snprintf(reinterpret_cast<char*>(rec), 17, "key%013u", at);
            std::memset(rec + len, 'a' + at % 26, 100);
            std::memcpy(rec + len, &at, 4);
            len += 100;
        }
        page.insert(page.end(), rec, rec + len);
    }
    page.resize(static_cast<std::size_t>(n));
    for (int i = n * 3 / 4; i < n; ++i)  // the free space of a page
        page[static_cast<std::size_t>(i)] = 0;
    return page;
}

// The encoder's output equals the plain one byte for byte, its answer to a
// buffer one byte short is no room, and the output unpacks to the input:
// every length to past the growth to 11-bit codes, lengths around each width
// change and clear, and page images of each size the store packs.
TEST(RecordCompressor, PacksExactlyAsThePlainCoder) {
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
    const Fill fills[] = {Fill::kRandom, Fill::kRuns, Fill::kText, Fill::kSorted};
    for (int n = 0; n <= 1100; ++n)
        inputs.push_back({"every length", Data(fills[n % 4], n, rng)});
    // Incompressible input reaches every width and clears twice.
    const auto noise = Data(Fill::kRandom, 3 * kLzwMaxStrings, rng);
    std::vector<std::size_t> marks;
    PlainEncode(noise, &marks);
    EXPECT_GE(marks.size(), 12u);
    for (std::size_t mark : marks) {
        for (std::size_t n = mark - 2; n <= mark + 2; ++n)
            inputs.push_back({"around a width change or a clear",
                              std::vector<std::uint8_t>(noise.begin(), noise.begin() + n)});
    }
    for (int size : {1024, 4096, 32767}) {
        inputs.push_back({"records page", PageImage(false, size, rng)});
        inputs.push_back({"directory page", PageImage(true, size, rng)});
        inputs.push_back({"zeros", std::vector<std::uint8_t>(static_cast<std::size_t>(size))});
        inputs.push_back({"sorted keys", Data(Fill::kSorted, size, rng)});
        inputs.push_back({"text", Data(Fill::kText, size, rng)});
        inputs.push_back({"runs", Data(Fill::kRuns, size, rng)});
    }
    inputs.push_back({"long runs", Data(Fill::kRuns, 100000, rng)});
    // A long match is confirmed by comparing the input with an earlier
    // occurrence: repeats that differ in one byte, at every offset, and runs
    // that end at every point of the input's end.
    {
        const auto block = Data(Fill::kSorted, 48, rng);
        std::vector<std::uint8_t> in;
        for (int copy = 0; copy < 200; ++copy) {
            in.insert(in.end(), block.begin(), block.end());
            in[in.size() - 48 + static_cast<std::size_t>(copy % 48)] ^= 1;
        }
        inputs.push_back({"repeats with one byte changed", in});
    }
    for (int n = 1; n <= 700; ++n)
        inputs.push_back({"one run", std::vector<std::uint8_t>(static_cast<std::size_t>(n), 'r')});
    for (int n = 1; n <= 64; ++n) {
        std::vector<std::uint8_t> in(300, 'r');
        in.insert(in.end(), in.begin(), in.begin() + n);
        in[in.size() - 1] = 's';
        inputs.push_back({"runs that differ in their last byte", in});
    }
    // Long matches before, across and after clears.
    {
        std::vector<std::uint8_t> in(100, 'a');
        const auto noise = Data(Fill::kRandom, 3 * kLzwMaxStrings, rng);
        in.insert(in.end(), noise.begin(), noise.end());
        in.insert(in.end(), 3000, 'b');
        const auto page = PageImage(false, 4096, rng);
        in.insert(in.end(), page.begin(), page.end());
        in.insert(in.end(), noise.begin(), noise.end());
        in.insert(in.end(), page.begin(), page.end());
        inputs.push_back({"runs and pages between noise", in});
    }
    for (const auto& [what, in] : inputs) {
        const int n = static_cast<int>(in.size());
        const auto want = PlainEncode(in);
        const int size = static_cast<int>(want.size());
        std::vector<std::uint8_t> out(want.size() + 16, 0xee);
        int len = -1;
        ASSERT_EQ(LzwEncode(in.data(), n, out.data(), size, &len), kPackOk) << what << " " << n;
        ASSERT_EQ(len, size) << what << " " << n;
        ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << what << " " << n;
        if (size > 0) {
            EXPECT_EQ(LzwEncode(in.data(), n, out.data(), size - 1, &len), kPackNoRoom)
                << what << " " << n;
        }
        int rc;
        ASSERT_EQ(Unpack(want, n, &rc), in) << what << " " << n;
    }
}

// Below the packed length every capacity is refused, from it on every one
// gives the same bytes, and nothing is written past the capacity
// (AddressSanitizer watches a buffer of exactly that size).
TEST(RecordCompressor, PacksIntoEveryCapacityFromItsLengthOn) {
    std::mt19937 rng(5);
    const std::pair<const char*, std::vector<std::uint8_t>> inputs[] = {
        {"records page", PageImage(false, 1024, rng)},
        {"directory page", PageImage(true, 1024, rng)},
        {"zeros", std::vector<std::uint8_t>(4096)},
        {"text", Data(Fill::kText, 1024, rng)},
        {"random", Data(Fill::kRandom, 600, rng)},
        {"one byte", {7}},
    };
    for (const auto& [what, in] : inputs) {
        const auto want = PlainEncode(in);
        for (std::size_t capacity = 0; capacity <= want.size() + 8; ++capacity) {
            std::vector<std::uint8_t> out(capacity);
            int len = -1;
            const int rc = LzwEncode(in.data(), static_cast<int>(in.size()), out.data(),
                                     static_cast<int>(capacity), &len);
            if (capacity < want.size()) {
                ASSERT_EQ(rc, kPackNoRoom) << what << " " << capacity;
            } else {
                ASSERT_EQ(rc, kPackOk) << what << " " << capacity;
                ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + len), want)
                    << what << " " << capacity;
            }
        }
    }
}

// Every input length, and lengths far past the dictionary's limit, packs and
// unpacks to the same bytes whatever the data: the encoder clears its
// dictionary where the decoder's ends. Lengths up to 4096 are all taken;
// above, a ladder to the largest page (PEL_STORE_ROUNDS=N takes every Nth
// length there).
TEST(RecordCompressor, EveryLengthRoundTripsWhateverTheData) {
    std::mt19937 rng(7);
    const char* env = std::getenv("PEL_STORE_ROUNDS");
    const int step = env && std::atoi(env) > 0 ? std::atoi(env) : 0;
    std::vector<int> lengths;
    for (int n = 1; n <= 4096; ++n)
        lengths.push_back(n);
    if (step) {
        for (int n = 4097; n <= 32767; n += step)
            lengths.push_back(n);
    } else {
        for (int n : {8190, 8191, 8192, 8193, 8194, 8195, 12000, 16383, 16384, 16385, 24000, 32760,
                      32761, 32767})
            lengths.push_back(n);
    }
    for (int n : lengths) {
        for (Fill fill : {Fill::kRandom, Fill::kRuns, Fill::kText, Fill::kSorted}) {
            if (n <= 4096 && n % 4 != static_cast<int>(fill)) continue;  // one kind per length
            auto in = Data(fill, n, rng);
            auto packed = Pack(in);
            int rc;
            auto back = Unpack(packed, n, &rc);
            ASSERT_EQ(rc, kPackOk) << n << " bytes, kind " << static_cast<int>(fill);
            ASSERT_EQ(back, in) << n << " bytes, kind " << static_cast<int>(fill);
        }
    }
    // Random bytes past the limit are where the clear is first needed.
    auto noise = Data(Fill::kRandom, 3 * kLzwMaxStrings, rng);
    auto packed = Pack(noise);
    int rc;
    EXPECT_EQ(Unpack(packed, static_cast<int>(noise.size()), &rc), noise);
    EXPECT_EQ(rc, kPackOk);
}

// A caller that keeps only what packs smaller gives its length less one as
// the capacity: incompressible input is refused, not cut.
TEST(RecordCompressor, OutputThatWouldNotFitIsRefused) {
    std::mt19937 rng(9);
    for (int n : {64, 1024, 4096, 32761}) {
        auto noise = Data(Fill::kRandom, n, rng);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
        int len = -1;
        EXPECT_EQ(LzwEncode(noise.data(), n, out.data(), n - 1, &len), kPackNoRoom) << n;
        auto text = Data(Fill::kText, n, rng);
        EXPECT_EQ(LzwEncode(text.data(), n, out.data(), n - 1, &len), kPackOk) << n;
        EXPECT_LT(len, n);
        int rc;
        out.resize(static_cast<std::size_t>(len));
        EXPECT_EQ(Unpack(out, n, &rc), text) << n;
    }
}

// Unpacking into a buffer of exactly the unpacked length works; one byte
// less is no room, and nothing is written past it (AddressSanitizer watches
// both buffers), wherever the last string ends.
TEST(RecordCompressor, UnpacksIntoExactRoomAndRefusesOneByteLess) {
    std::mt19937 rng(11);
    std::vector<int> lengths;
    for (int n = 1; n <= 80; ++n)
        lengths.push_back(n);
    for (int n : {1023, 1024, 4096, 3 * kLzwMaxStrings})
        lengths.push_back(n);
    for (int n : lengths) {
        for (Fill fill : {Fill::kRandom, Fill::kRuns, Fill::kText, Fill::kSorted}) {
            auto in = Data(fill, n, rng);
            auto packed = Pack(in);
            int rc;
            ASSERT_EQ(Unpack(packed, n, &rc), in) << n << " bytes, kind " << static_cast<int>(fill);
            ASSERT_EQ(rc, kPackOk);
            Unpack(packed, n - 1, &rc);
            ASSERT_EQ(rc, kPackNoRoom) << n << " bytes, kind " << static_cast<int>(fill);
        }
    }
}

TEST(RecordCompressor, GoldenVectors) {
    EXPECT_TRUE(Pack({}).empty());
    EXPECT_EQ(Pack(Bytes("a")).size(), 2u);
    EXPECT_EQ(Hex(Pack(Bytes("a"))), "6100");
    EXPECT_EQ(Hex(Pack(Bytes("abc"))), "61c48c01");
    // 600 bytes give more than 254 codes, so the width grows to 10 bits.
    // Expected bytes come from a separate reference encoder that keeps whole
    // strings as dictionary keys.
    const char* expected =
        "4c98541172a34611193a8af01862e5c6141c51781401f224c9132045a8f0a05144ca0c274076489171e488"
        "8d2b50a224311204ca14283d8ad06099e386132b3a9cfca091a347952944704809c284ca10214e9cdcd8a1"
        "a409c72a49ace47802c3ca0f261d9f28f1d18408901c5298c4306203c892213e784891d2a4c9901d4f7ac8"
        "9021048a102b3b68e0f061638691214a60402982640694273a6808114203c6931954ae48210243468f2953"
        "9a002192d1c70d2555a0244912c4c89226539e1e315294c8d9234998d01862244995183aa844a1e2584710"
        "184c8a5c490844ca0db83c7208e1b1a40856283a70102162c4ca9119426654e139c5298f1ba1c30f29a223"
        "f5951e308ee04822e54a68d04492b0c551c3ca901a5078d4a8f163c96c5728b1836752f040450e48d88004"
        "0c44e4f0431236e0e0440e3e0cb604123a74158515481cd10465b41531c4104120f1840f48a086430c48fc"
        "c49c12925921435b5108c184130cf2f0830c2a0de784113af49004103ee010c40d512c41434bcf29e19b12"
        "5addf0c411cd5911980f6a0df1040e575031830d49d4c08311ea59a104124908f1441047ec700311054161"
        "850f3de2b54314a11df1430e4d1871039f414831051238c890837d3201d1840f304c2143104a1c11031336"
        "2c56031031b07745103b54b14310354c81904f41f0c00310b435a1045d324411d41037f8a08314318c56c3"
        "1057f090611330e0b0047c40cc08c4143a443184134f501198134b1c518514155a31450e0ad990a00e5574"
        "0ac411268d66c3104c3c4144103428012814520c41c50d670921051232d49043103efc40c551313844057d"
        "51cce00310da7daa048037a435051057387185573500";
    auto in = Lcg(600, 12345);
    EXPECT_EQ(Hex(Pack(in)), expected);
    int rc;
    EXPECT_EQ(Unpack(Pack(in), 600, &rc), in);
    EXPECT_EQ(rc, kPackOk);
}

TEST(RecordCompressor, RoundTripsManyInputs) {
    std::mt19937 rng(42);
    for (int t = 0; t < 10000; ++t) {
        int n = static_cast<int>(rng() % 4097);
        std::vector<std::uint8_t> in(n);
        switch (t % 5) {
            case 0:
                for (auto& b : in)
                    b = static_cast<std::uint8_t>(rng());
                break;
            case 1:  // runs
                for (int i = 0; i < n;) {
                    int run = 1 + static_cast<int>(rng() % 50);
                    auto v = static_cast<std::uint8_t>(rng() % 4);
                    for (int j = 0; j < run && i < n; ++j)
                        in[i++] = v;
                }
                break;
            case 2:  // text
                for (auto& b : in)
                    b = static_cast<std::uint8_t>("the quick brown fox "[rng() % 20]);
                break;
            case 3:  // aaaa...
                for (auto& b : in)
                    b = 'a';
                break;
            case 4:  // abab...
                for (int i = 0; i < n; ++i)
                    in[i] = (i % 2) ? 'b' : 'a';
                break;
        }
        auto packed = Pack(in);
        int rc;
        ASSERT_EQ(Unpack(packed, n, &rc), in) << "case " << t << " n " << n;
    }
    std::vector<std::uint8_t> zeros(1024, 0);
    auto packed = Pack(zeros);
    EXPECT_LT(packed.size(), 64u);
}

TEST(RecordCompressor, ClearRestartsAtNineBits) {
    struct Code {
        std::uint32_t value;
        int width;
    };
    struct Case {
        const char* what;
        std::vector<Code> codes;
        std::string want;
    };
    std::vector<Case> cases;
    // "ab" then "ab" again as code 259, then clear (256) at 9 bits, then "c"
    // as the first code of a fresh dictionary and "cc" via 259 (KwKwK).
    cases.push_back({"clear at 9 bits",
                     {{'a', 9}, {'b', 9}, {259, 9}, {256, 9}, {'c', 9}, {259, 9}},
                     "ababccc"});
    // 280 single bytes: each code from the second on defines a string, so
    // codes 1..254 are 9 bits wide and the rest 10. Code 520 (which only 10
    // bits can name) and the clear follow at 10 bits; after the clear the
    // codes are 9 bits again: "x", "y", 259 = "xy", and 261 = "xyx", the
    // string that very code defines.
    Case wide{"clear at 10 bits", {}, {}};
    for (int i = 0; i < 280; ++i) {
        const char b = static_cast<char>('a' + i % 26);
        wide.codes.push_back({static_cast<std::uint8_t>(b), i < 254 ? 9 : 10});
        wide.want += b;
    }
    // Code 259 + k is the string defined by the (k + 2)-th code: the byte of
    // code k + 1 followed by the byte of code k + 2.
    wide.codes.push_back({520, 10});
    wide.want += wide.want.substr(520 - 259, 2);
    wide.codes.push_back({256, 10});
    for (std::uint32_t c : {std::uint32_t{'x'}, std::uint32_t{'y'}, 259u, 261u})
        wide.codes.push_back({c, 9});
    wide.want += "xyxyxyx";
    cases.push_back(wide);

    for (const Case& c : cases) {
        std::vector<std::uint8_t> in;
        std::uint64_t bits = 0;
        int held = 0;
        for (const Code& code : c.codes) {
            bits |= static_cast<std::uint64_t>(code.value) << held;
            held += code.width;
            while (held >= 8) {
                in.push_back(static_cast<std::uint8_t>(bits));
                bits >>= 8;
                held -= 8;
            }
        }
        if (held) in.push_back(static_cast<std::uint8_t>(bits));
        int rc;
        auto out = Unpack(in, 1024, &rc);
        ASSERT_EQ(rc, kPackOk) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.want) << c.what;
    }
}

TEST(RecordCompressor, DamagedStreamsAreReportedNotOverrun) {
    int rc;
    // A code above the next free one (first strings: 259 is next, 300 is not).
    std::vector<std::uint8_t> bad = {0x61, 0x58, 0x02, 0x00};  // 97, then 300 in 9 bits
    Unpack(bad, 64, &rc);
    EXPECT_EQ(rc, kPackDamaged);
    // Code 258 is never used.
    Unpack({0x61, 0x04, 0x02}, 64, &rc);  // 97, then 258
    EXPECT_EQ(rc, kPackDamaged);
    // More strings than the shared limit without a clear: every code but the
    // first defines one, so kLzwMaxStrings + 2 single bytes are one too many
    // and the decoder stops instead of growing; one code fewer unpacks.
    {
        std::vector<std::uint32_t> codes;
        for (int i = 0; i < kLzwMaxStrings + 2; ++i)
            codes.push_back(static_cast<std::uint32_t>("xyz"[i % 3]));
        auto over = Unpack(CodeStream(codes), kLzwMaxStrings + 2, &rc);
        EXPECT_EQ(rc, kPackDamaged);
        codes.pop_back();
        auto at = Unpack(CodeStream(codes), kLzwMaxStrings + 1, &rc);
        EXPECT_EQ(rc, kPackOk);
        EXPECT_EQ(at.size(), static_cast<std::size_t>(kLzwMaxStrings + 1));
    }
    // Output beyond the buffer.
    std::vector<std::uint8_t> in(4096, 'x');
    auto packed = Pack(in);
    Unpack(packed, 100, &rc);
    EXPECT_EQ(rc, kPackNoRoom);
    // Random, truncated and bit-flipped inputs never write past the buffer
    // (AddressSanitizer watches the exact-size buffer).
    std::mt19937 rng(3);
    std::vector<std::uint8_t> page(1024);
    for (auto& b : page)
        b = static_cast<std::uint8_t>("abcab"[rng() % 5]);
    auto good = Pack(page);
    for (int t = 0; t < 3000; ++t) {
        std::vector<std::uint8_t> v;
        if (t % 3 == 0) {
            v.resize(rng() % 600);
            for (auto& b : v)
                b = static_cast<std::uint8_t>(rng());
        } else if (t % 3 == 1) {
            v.assign(good.begin(), good.begin() + static_cast<long>(rng() % good.size()));
        } else {
            v = good;
            v[rng() % v.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        std::vector<std::uint8_t> out(1024);
        int n = -1;
        int r = LzwDecode(v.data(), static_cast<int>(v.size()), out.data(), 1024, &n);
        if (r == kPackOk) {
            EXPECT_LE(n, 1024);
        }
    }
}

// Good streams of page images, with clears, and the same streams cut short,
// with bits flipped, with codes spliced in, or unpacked into too little room:
// the decoder answers each as the plain one does.
TEST(RecordCompressor, UnpacksAsThePlainDecoder) {
    std::mt19937 rng(11);
    std::vector<std::vector<std::uint8_t>> streams;
    for (int n : {1, 2, 17, 300, 1024, 4096}) {
        streams.push_back(Pack(PageImage(false, n, rng)));
        streams.push_back(Pack(PageImage(true, n, rng)));
        streams.push_back(Pack(Data(Fill::kRuns, n, rng)));
        streams.push_back(Pack(Data(Fill::kText, n, rng)));
    }
    // Past the dictionary's limit: clears.
    streams.push_back(Pack(Data(Fill::kText, 40000, rng)));
    // Codes chosen near the edges: the next free code, the one it defines,
    // the reserved ones, before and after a clear.
    for (int t = 0; t < 200; ++t) {
        std::vector<std::uint32_t> codes;
        for (int i = 0, defined = 258; i < 300; ++i) {
            const auto r = static_cast<std::uint32_t>(rng());
            const std::uint32_t pick[] = {r % 256u,
                                          static_cast<std::uint32_t>(defined),
                                          static_cast<std::uint32_t>(defined + 1),
                                          256u,
                                          257u,
                                          258u,
                                          259u + r % 64u};
            const std::uint32_t c = pick[rng() % 100 < 90 ? rng() % 2 : rng() % 7];
            codes.push_back(c);
            if (i > 0) ++defined;
        }
        streams.push_back(CodeStream(codes));
    }
    const std::size_t good = streams.size();
    for (std::size_t i = 0; i < good; ++i) {
        const std::vector<std::uint8_t> s = streams[i];
        if (s.empty()) continue;
        std::vector<std::uint8_t> cut(s.begin(), s.begin() + static_cast<long>(rng() % s.size()));
        streams.push_back(cut);
        for (int f = 0; f < 4; ++f) {
            std::vector<std::uint8_t> flipped = s;
            flipped[rng() % flipped.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            streams.push_back(flipped);
        }
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::vector<std::uint8_t>& s = streams[i];
        // The plain decoder stops at the first code past the room, or else
        // as it stops with all the room it wants: one run tells both.
        std::vector<std::uint8_t> want;
        const int full = PlainDecode(s, 1 << 20, &want);
        const int size = static_cast<int>(want.size());
        for (int capacity : {size, size - 1, size + 15, size - 15, 1 << 17}) {
            if (capacity < 0) continue;
            // The exact room, so that AddressSanitizer sees any write past it.
            std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity));
            int n = -1;
            const int rc =
                LzwDecode(s.data(), static_cast<int>(s.size()), out.data(), capacity, &n);
            ASSERT_EQ(rc, capacity < size ? kPackNoRoom : full)
                << "stream " << i << " capacity " << capacity;
            if (rc != kPackOk) continue;
            out.resize(static_cast<std::size_t>(n));
            ASSERT_EQ(out, want) << "stream " << i << " capacity " << capacity;
        }
    }
}

}  // namespace

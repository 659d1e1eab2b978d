// Array data files come from disk: any stream contents must give error codes,
// never a crash, a hang or a write outside the caller's buffer. The input is
// the stream's bytes; every name the tree's leaves hold (and a few fixed
// ones) is opened and read whole, by rows, by planes and by a slice, then
// written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "host/base/byte_order.h"

namespace {

constexpr std::uint32_t kGuard = 0x5A5A5A5A;
constexpr int kMaxNodes = 64;

std::uint32_t Word(IfsStream* st, std::uint32_t pos) {
    std::uint8_t b[4];
    IfsStreamSeek(st, 0, static_cast<std::int64_t>(pos) * 4, 0);
    IfsStreamRead(st, b, 4);
    return le::Get32(b);
}

// The text a packed key stands for (letters and digits up to the first
// padding digit).
std::string Unpack(std::uint32_t key) {
    std::string rev;
    while (key) {
        rev.push_back(static_cast<char>(key % 37));
        key /= 37;
    }
    std::string name;
    for (auto it = rev.rbegin(); it != rev.rend() && *it != 0; ++it)
        name.push_back(*it <= 26 ? static_cast<char>('A' + *it - 1)
                                 : static_cast<char>('0' + *it - 27));
    return name;
}

void CollectNames(IfsStream* st, std::uint32_t pos, int depth, int* budget,
                  std::vector<std::string>& names) {
    if (depth > 8 || --*budget < 0) return;
    std::uint32_t n = Word(st, pos);
    bool leaf = Word(st, pos + 1) != 0;
    for (std::uint32_t k = 0; k < n && k < 20; ++k) {
        if (leaf)
            names.push_back(Unpack(Word(st, pos + 2 + k)));
        else
            CollectNames(st, Word(st, pos + 22 + k), depth + 1, budget, names);
    }
}

void Check(const std::vector<std::uint32_t>& buf, std::size_t used) {
    for (std::size_t i = used; i < buf.size(); ++i)
        if (buf[i] != kGuard) std::abort();
}

void Exercise(IfsArray* a) {
    const std::size_t count = a->Count();
    std::vector<std::uint32_t> buf(count + 8, kGuard);
    if (IfsArrayAll(a, 1, buf.data(), count) == 0) IfsArrayAll(a, 0, buf.data(), count);
    Check(buf, count);
    const int d = a->Dims();
    const std::int64_t last = d > 0 ? a->Size(d - 1) : 1;
    for (std::int64_t i : {std::int64_t{0}, std::int64_t{1}, last, last + 1}) {
        std::fill(buf.begin(), buf.end(), kGuard);
        std::size_t row = count / static_cast<std::size_t>(last);
        IfsArrayRow(a, 1, buf.data(), row, i);
        Check(buf, row);
        std::fill(buf.begin(), buf.end(), kGuard);
        IfsArrayPlane(a, 1, buf.data(), count, i, 1);
        Check(buf, count);
    }
    // A 2 x 3 slice through the first two dimensions.
    std::vector<std::uint32_t> small(6 + 4, kGuard);
    std::vector<std::int64_t> start(static_cast<std::size_t>(d > 0 ? d : 1), 1);
    const std::int64_t extents[] = {2, 3};
    std::vector<int> map(start.size(), 0);
    map[0] = 1;
    if (map.size() > 1) map[1] = 2;
    IfsArraySlice(1, a, small.data(), 6, start.data(), extents, extents, map.data(), 2);
    Check(small, 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    IfsConfig* cfg = IfsConfigNew(8, 1024, 0, FileDriver());
    IfsStore* store = IfsCreate(nullptr, cfg, 0);
    IfsStream* st = store ? IfsStreamCreate(store) : nullptr;
    if (st &&
        (size == 0 || IfsStreamWrite(st, data, static_cast<int>(size)) == static_cast<int>(size))) {
        std::vector<std::string> names = {"a", "URLNAM", "9", "zzzzzz", "3x"};
        int budget = kMaxNodes;
        if (size >= 24) CollectNames(st, Word(st, 5), 0, &budget, names);
        for (const std::string& name : names) {
            int err = 0;
            IfsArray* a = IfsArrayOpen(st, name, &err);
            if ((a == nullptr) != (err != 0)) std::abort();
            if (a) Exercise(a);
            IfsArrayFree(a);
        }
    }
    if (st) IfsStreamClose(st);
    if (store) IfsClose(store, nullptr);
    IfsConfigFree(cfg);
    return 0;
}

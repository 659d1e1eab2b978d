// Set members, table interpolation, random numbers, the clock, bits, record
// counts and file-name extensions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/support/date_text.h"
#include "host/kernel/sync.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

// A state below 2^20 times 1027 stays below 2^31, so Draw's 32-bit product cannot overflow.
constexpr std::uint32_t kRandomModulus = 1u << 20;
constexpr std::uint32_t kRandomMultiplier = 1027;
constexpr double kRandomSeed = 566387.0;
constexpr double kMemberTolerance = 0.000001;
constexpr int kClockPollMs = 100;

// Reinterprets the bits of a raw word as a single real; a cast would convert the integer's value
// instead.
float SingleOf(std::int32_t raw) {
    float v;
    std::memcpy(&v, &raw, sizeof v);
    return v;
}

// The n single reals of a variable's data; false with the error word set
// when they cannot be read.
bool ReadSingles(std::uint32_t variable, int n, std::vector<float>* out) {
    // Each read leaves its raw word in the accumulator, so the accumulator's earlier content is
    // lost. After a failure the vector may hold only the first elements.
    out->clear();
    const std::uint32_t s = VarResolve(variable);
    if (s == 0) return false;
    for (int i = 0; i < n; ++i) {
        if (VarReadElement(s, i, 0) < 0) return false;
        out->push_back(SingleOf(Rt().accum_area[0]));
    }
    return true;
}

void Reseed(double seed) {
    Runtime& rt = Rt();
    // A sum that is not finite falls back to the standard seed. fmod keeps the sign, so a negative
    // remainder is lifted into range: seed -600000 gives -33613, then 1014963.
    double s = std::floor(kRandomSeed + seed);
    if (!std::isfinite(s)) s = kRandomSeed;
    s = std::fmod(s, static_cast<double>(kRandomModulus));
    if (s < 0) s += kRandomModulus;
    rt.random_state = static_cast<std::uint32_t>(s);
    rt.random_seeded = true;
}

double Draw() {
    Runtime& rt = Rt();
    // The first draw seeds itself, unless RtRandom has already done so. From 566387 the state
    // becomes 768345, giving about 0.73275; a result is at least 0 and below 1.
    if (!rt.random_seeded) Reseed(0.0);
    rt.random_state = rt.random_state * kRandomMultiplier % kRandomModulus;
    return static_cast<double>(rt.random_state) / kRandomModulus;
}

int ClockSeconds() {
    char t[8];
    TimeText(t, 8);
    return (t[6] - '0') * 10 + (t[7] - '0');
}

}  // namespace

void SetAddMember(std::uint32_t set, double element) {
    Runtime& rt = Rt();
    const std::int32_t elements = SetElements(set);
    // A capacity of 0 or less leaves the number of elements as the only limit.
    const std::int32_t room = SetCapacity(set) > 0 ? SetCapacity(set) : elements;
    const std::int32_t list = SetMemberList(set);
    if (rt.error != 0) return;
    // Word 0 of the list is the member count; the members follow from word 1.
    const std::int32_t count = list > 0 ? SymWord(static_cast<std::uint32_t>(list), 0) : 0;
    auto fail = [&](int error) {
        RtSetError(error);
        rt.io_status = static_cast<std::int32_t>(set);
    };
    if (list <= 0 || count >= elements || count >= room) return fail(kErrSetFull);
    std::int32_t member = 0;
    if (element >= 1.0 && element <= elements) {
        // A fraction is cut off here: 2.7 appends member 2.
        member = static_cast<std::int32_t>(element);
    } else {
        const std::int32_t values_variable = SymWord(set, symw::kSetValueVariable);
        const std::int32_t values = SymWord(set, symw::kSetValueCount);
        if (element < 1.0 || values_variable <= 0) return fail(kErrNotMember);
        std::vector<float> v;
        const int n = values > 0 ? values : elements;
        if (!ReadSingles(static_cast<std::uint32_t>(values_variable), n, &v)) return;
        // With three elements valued 10, 20 and 30, element 25 gives member 2. The scan runs to
        // the end because the last match wins, and member 1 stands when nothing matches.
        const float limit = static_cast<float>(element - kMemberTolerance);
        member = 1;
        for (int i = 0; i < n; ++i)
            if (v[static_cast<std::size_t>(i)] <= limit) member = i + 1;
    }
    const auto l = static_cast<std::uint32_t>(list);
    // The member goes in before the count, so a failed write leaves the old count and the list
    // still reads as before.
    SetSymWord(l, count + 1, member);
    if (rt.error == 0) SetSymWord(l, 0, count + 1);
}

double TableInterpolate(const float* y, const float* x, double v, int n) {
    if (n <= 0) return 0.0;
    int i = 0;
    while (i < n && x[i] < v)
        ++i;
    if (i == n) return y[n - 1];
    // Index 0 has no left neighbour, so it must return before x[i - 1] is used below. For x 10, 20
    // and y 1, 3, a v of 15 stops at i = 1 and gives 1 + 2 * 5 / 10 = 2.
    if (i == 0 || x[i] == v || x[i] == x[i - 1]) return y[i];
    return y[i - 1] + (static_cast<double>(y[i]) - y[i - 1]) * (v - x[i - 1]) /
                          (static_cast<double>(x[i]) - x[i - 1]);
}

float VarInterpolate(double value, std::uint32_t x_variable, std::uint32_t y_variable) {
    const std::int32_t dim = VarDims(y_variable) > 0 ? VarDimension(y_variable, 0) : 0;
    if (Rt().error != 0) return 0.0f;
    const std::int64_t elements = dim == 0 ? 1 : DimensionElements(dim);
    if (elements <= 0 || elements > INT32_MAX) return 0.0f;
    // The size comes from y alone, so x must supply at least as many elements; a y without
    // dimensions counts as one.
    const auto n = static_cast<int>(elements);
    std::vector<float> x, y;
    if (!ReadSingles(x_variable, n, &x) || !ReadSingles(y_variable, n, &y)) return 0.0f;
    return static_cast<float>(TableInterpolate(y.data(), x.data(), value, n));
}

double VarRecordCount(std::uint32_t cursor) {
    using namespace cursorw;
    const std::int32_t kind = SymWord(cursor, kKind);
    const std::int32_t size = SymWord(cursor, kRecordSize);
    const std::int32_t length = SymWord(cursor, kRecordedLength);
    if (kind != 1 || size <= 0 || length <= 0) return 0.0;
    // The division keeps a partial record: length 250 with size 100 gives 2.5.
    return static_cast<double>(length) / size;
}

void AddDefaultExtension(const char* ext) {
    Runtime& rt = Rt();
    const int n = static_cast<int>(strnlen(rt.line, kLineBytes));
    // The scan stops before index 0, so a name whose only dot comes first still gets the
    // extension.
    for (int i = n - 1; i >= 1; --i)
        if (rt.line[i] == '.') return;
    const int e = static_cast<int>(std::strlen(ext));
    if (n + 1 + e > kLineBytes) return;
    rt.line[n] = '.';
    std::memcpy(rt.line + n + 1, ext, static_cast<std::size_t>(e));
    rt.line[n + 1 + e] = 0;
    // The limit counts the NUL too: "DATA" with "txt" gives 9.
    rt.read_limit = n + 1 + e + 1;
}

double RtRandom(const double* args, int n) {
    // Reseeding precedes the draw, so equal seeds repeat the same result. The upper bound comes
    // before the lower one: bounds 10 and 4 with r = 0.5 give 7.
    if ((n == 1 || n == 3) && args) Reseed(args[0]);
    const double r = Draw();
    if (n == 2 && args) return args[1] + (args[0] - args[1]) * r;
    if (n == 3 && args) return args[2] + (args[1] - args[2]) * r;
    return r;
}

double RtClockValue(int n) {
    // The remainder stays below 60 because the clock shows only seconds within a minute. For n =
    // 125 the wait is 7 and the result 2.
    const int wait = n > 0 ? n % 59 : 0;
    int last = ClockSeconds();
    int passed = 0;
    while (passed < wait) {
        Sleep(kClockPollMs);
        const int now = ClockSeconds();
        if (now != last) {
            // Going from 58 to 3 counts as 5 seconds. Ticks are counted, so the first may arrive
            // less than a second after the call.
            passed += (now - last + 60) % 60;
            last = now;
        }
    }
    return static_cast<double>(n / 59);
}

int BitTest(const std::uint8_t* bytes, int length, int i) {
    // The sign is tested first, since -1 / 8 is 0 and would pass the length test. Bit 10 is bit 2
    // of byte 1.
    if (!bytes || i < 0 || i / 8 >= length) return 0;
    return (bytes[i / 8] >> (i % 8)) & 1;
}

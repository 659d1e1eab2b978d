/*
 * Turns a double into display text as a NumberFormat asks, in fixed or exponent form.
 * FormatNumberWith clamps the settings, gets the decimal digits and exponent, and counts the
 * columns left beside sign, dollar and trailing blank, since the choice of form can depend on
 * them. KeepDigits rounds on the digit characters themselves, and a carry there can move the
 * exponent. The number is laid out in one Text before the sign goes into a second, because
 * rounding to nothing removes the sign. The second text is then padded, starred or copied as it is
 * into the caller's buffer.
 */
#include "runtime/output/number_format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/support/number_text.h"
#include "runtime/core/runtime_state.h"

namespace {

constexpr int kDefaultRoom = 29;
constexpr int kMaxDigits = 30;
// Digits a fixed form can ask for: a value below 1e257 with 30 decimals.
constexpr int kMaxKept = 300;

// A text built from the left, never past its capacity.
class Text {
  public:
    void Add(char c) {
        // One byte is held back, so a text has at most 95 characters and the closing NUL still
        // fits in kNumberTextSize. Characters beyond that are dropped silently.
        if (n_ < kNumberTextSize - 1) s_[n_++] = c;
    }
    void Add(const char* p, int n) {
        n = std::min(n, kNumberTextSize - 1 - n_);
        if (n <= 0) return;
        std::memcpy(s_ + n_, p, static_cast<std::size_t>(n));
        n_ += n;
    }
    void Repeat(char c, int n) {
        for (int i = 0; i < n; ++i)
            Add(c);
    }
    int size() const { return n_; }
    const char* data() const { return s_; }

  private:
    char s_[kNumberTextSize];  // only the first n_ bytes are read
    int n_ = 0;
};

// True when the digits cut at `at` round the kept part up.
bool RoundsUp(const char* digits, int length, int at, bool half_down) {
    if (at < 0 || at >= length) return false;
    const char c = digits[at];
    if (c < '5') return false;
    // With half_down a cut 5 needs a non-zero digit after it: "25" cut at 1 stays 2, while "251"
    // cut at 1 becomes 3.
    if (c > '5' || !half_down) return true;
    for (int i = at + 1; i < length; ++i)
        if (digits[i] != '0') return true;
    return false;
}

// Keeps `keep` digits of digits[0 .. length), rounded; pads with zeros when
// fewer are there. A carry off the front makes "1" and zeros, one digit
// more, and raises *exponent. Gives the number of digits in out.
int KeepDigits(const char* digits, int length, int keep, bool half_down, int* exponent, char* out) {
    keep = std::min(keep, kMaxKept);
    if (keep <= 0) {
        // With nothing kept, the first digit alone decides whether a 1 appears just above the cut:
        // 0.6 without decimals has exponent 0 and becomes "1" with exponent 1. A negative keep
        // puts the cut further left, where the value is under a tenth of a unit and can't round
        // up.
        if (keep == 0 && RoundsUp(digits, length, 0, half_down)) {
            out[0] = '1';
            ++*exponent;
            return 1;
        }
        return 0;
    }
    const int have = std::clamp(length, 0, keep);
    std::memcpy(out, digits, static_cast<std::size_t>(have));
    if (have < keep) std::memset(out + have, '0', static_cast<std::size_t>(keep - have));
    if (keep < length && RoundsUp(digits, length, keep, half_down)) {
        int i = keep - 1;
        // Trailing nines turn to zeros until a digit can take the carry: 1996 kept to three digits
        // goes from "199" to "200".
        while (i >= 0 && out[i] == '9')
            out[i--] = '0';
        if (i >= 0) {
            ++out[i];
        } else {
            out[0] = '1';
            // Every digit was a nine, so 9996 kept to three becomes "1000". This fills keep + 1
            // bytes of out, which the caller's array must have room for.
            std::memset(out + 1, '0', static_cast<std::size_t>(keep));
            ++*exponent;
            return keep + 1;
        }
    }
    return keep;
}

int DecimalDigits(int n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

void AddWithCommas(Text& t, const char* digits, int n, bool commas) {
    for (int i = 0; i < n; ++i) {
        // Counted from the right end: with four digits, three are left at i = 1, which gives
        // "1,234".
        if (commas && i > 0 && (n - i) % 3 == 0) t.Add(',');
        t.Add(digits[i]);
    }
}

// The integer part and the fraction: "0" before a bare fraction unless
// asked not to, a '.' when a fraction follows or is kept.
void AddNumber(Text& t, const char* int_digits, int int_n, const char* frac, int frac_n,
               int flags) {
    // Without integer digits a "0" is still written when there is no fraction either, even under
    // kNoLeadingZero, so the number never comes out blank.
    if (int_n > 0)
        AddWithCommas(t, int_digits, int_n, (flags & fmtf::kCommas) != 0);
    else if (frac_n == 0 || !(flags & fmtf::kNoLeadingZero))
        t.Add('0');
    if (frac_n > 0 || (flags & fmtf::kKeepPoint)) t.Add('.');
    t.Add(frac, frac_n);
}

}  // namespace

int FormatNumberWith(const NumberFormat& f, char* buffer, double value) {
    // A local copy, because the kExponentWide test below may switch the sign character on for this
    // call alone.
    int flags = f.flags;
    // The limit of 29 columns either way also bounds the padding and the stars written to the
    // buffer at the end.
    const int width = std::clamp(f.width, -kDefaultRoom, kDefaultRoom);
    const int field = width == 0 ? kDefaultRoom : std::abs(width);
    const int sig = std::clamp(f.digits, 1, kMaxDigits);
    const int dec = std::clamp(f.decimals, 0, kMaxDigits);
    const bool half_down = (flags & fmtf::kHalfDown) != 0;

    char digits[kDigitTextSize];
    int exp = 0, neg = 0;
    const int ndig = RealToDigitText(value, sig, &exp, &neg, digits);
    const bool zero = digits[0] == '0';  // RealToDigitText's digits begin non-zero otherwise
    // Done before the room is counted, so a zero isn't charged for a minus or parentheses.
    if (zero) neg = 0;

    // These charges must match the pieces added around the body below. A negative value in
    // parentheses with '$' in a field of 8 leaves 8 - 1 - 2 = 5 columns.
    int room = field - ((flags & fmtf::kDollar) ? 1 : 0) - ((flags & fmtf::kTrailingBlank) ? 1 : 0);
    room -= neg ? ((flags & fmtf::kParentheses) ? 2 : 1) : ((flags & fmtf::kSign) ? 1 : 0);

    bool expo = (flags & fmtf::kExponent) != 0;
    // The digits stand for 0.d1d2..., so exp - 1 is the exponent with one digit before the point:
    // 1234 has exp 4 and is tested as 3.
    if (!expo && !zero && (flags & fmtf::kExponentOutside))
        expo = exp - 1 < f.exponent_low || exp - 1 > f.exponent_high;
    if (!expo && !zero && (flags & fmtf::kExponentWide)) {
        const int int_digits = exp > 0 ? exp : ((flags & fmtf::kNoLeadingZero) ? 0 : 1);
        // Seven integer digits take (7 - 1) / 3 = 2 commas.
        const int commas = (flags & fmtf::kCommas) && exp > 0 ? (exp - 1) / 3 : 0;
        const int point = dec > 0 ? dec + 1 : ((flags & fmtf::kKeepPoint) ? 1 : 0);
        const int need = int_digits + commas + point;
        // True when no kept decimal would be non-zero. With two decimals, 0.004 has exp -2 and
        // first digit 4, so it counts as only zeros; 0.006 rounds to 0.01 and doesn't.
        const bool only_zeros = exp + dec < 0 || (exp + dec == 0 && digits[0] < '5');
        expo = need > room || only_zeros;
        const bool fits_without_commas = need > room && need - commas <= room;
        if ((fits_without_commas || only_zeros) && !(flags & fmtf::kNoPadding) && width > 0 &&
            !(flags & fmtf::kSign)) {
            flags |= fmtf::kSign;
            // The sign character just switched on takes a column from a non-negative number; a
            // negative one has already paid for its sign.
            if (!neg) --room;
        }
    }

    Text body;
    char kept[kMaxKept + 2];
    if (!expo) {
        const int decs = (flags & fmtf::kSignificant) ? std::max(ndig - exp, 0) : dec;
        int e = exp;
        // The count kept is the integer digits plus the decimals. For 9.996 with two decimals that
        // is 1 + 2 = 3; the carry returns "1000" with e raised to 2, which splits into "10" and
        // "00".
        const int n = KeepDigits(digits, ndig, exp + decs, half_down, &e, kept);
        if (n == 0) neg = 0;  // everything rounded away
        // Digits before the point are kept[0 .. e); after it, -e zeros
        // (for e < 0) then the rest, decs in all.
        char frac[2 * kMaxDigits + 2];
        int frac_n = 0;
        for (int i = 0; i < decs; ++i) {
            const int at = e + i;  // index into kept
            frac[frac_n++] = at >= 0 && at < n ? kept[at] : '0';
        }
        if (flags & fmtf::kSignificant)
            while (frac_n > 0 && frac[frac_n - 1] == '0')
                --frac_n;
        AddNumber(body, kept, std::clamp(e, 0, n), frac, frac_n, flags);
    } else {
        const int before = std::clamp(f.point_digits, 0, kMaxDigits);
        // Starting from `before` makes the printed exponent of zero come out as 0.
        int e = zero ? before : exp;
        auto exp_length = [&](int x) {
            const int sign = x < 0 || (flags & fmtf::kExponentPlus) || f.exponent_digits > 0;
            return 1 + sign + std::max(f.exponent_digits, DecimalDigits(std::abs(x)));
        };
        int m = before + dec;
        if (width != 0) {
            // The mantissa gets what the exponent part leaves. With room 12, one digit before the
            // point and exponent "E10", 12 - 3 = 9 less the point gives 8 digits, if S allows that
            // many.
            m = room - exp_length(e - before);
            if (m > before) --m;  // the point
            m = std::clamp(m, std::max(before, 1), std::max(sig, before));
        }
        // A carry makes one digit more; the mantissa keeps m of them.
        const int n = std::min(KeepDigits(digits, ndig, m, half_down, &e, kept), m);
        const int int_n = std::min(before, n);
        int frac_n = n - int_n;
        if (flags & fmtf::kSignificant)
            while (frac_n > 0 && kept[int_n + frac_n - 1] == '0')
                --frac_n;
        // Commas are masked out, so the mantissa's integer digits stay ungrouped.
        AddNumber(body, kept, int_n, kept + int_n, frac_n, flags & ~fmtf::kCommas);
        const int x = e - before;
        body.Add(f.exponent_letter);
        if (x < 0)
            body.Add('-');
        else if (flags & fmtf::kExponentPlus)
            body.Add('+');
        else if (f.exponent_digits > 0)
            body.Add(' ');
        const char* xd = IntToText(std::abs(x));
        // Leading zeros fill the exponent up to its fixed digit count; a longer exponent makes the
        // count negative and adds none.
        body.Repeat('0', f.exponent_digits - static_cast<int>(std::strlen(xd)));
        body.Add(xd, static_cast<int>(std::strlen(xd)));
    }

    Text t;
    if (neg)
        t.Add((flags & fmtf::kParentheses) ? '(' : '-');
    else if (flags & fmtf::kSign)
        t.Add(f.sign);
    if (flags & fmtf::kDollar) t.Add('$');
    t.Add(body.data(), body.size());
    if (neg && (flags & fmtf::kParentheses)) t.Add(')');
    if (flags & fmtf::kTrailingBlank) t.Add(' ');

    int len = t.size();
    if (width > 0 && len > width && (flags & fmtf::kStars)) {
        std::memset(buffer, '*', static_cast<std::size_t>(width));
        len = width;
    } else if (width > 0 && len < width && !(flags & fmtf::kNoPadding)) {
        std::memset(buffer, f.padding, static_cast<std::size_t>(width - len));
        std::memcpy(buffer + width - len, t.data(), static_cast<std::size_t>(len));
        len = width;
    } else if (width < 0 && len < -width && !(flags & fmtf::kNoPadding)) {
        std::memcpy(buffer, t.data(), static_cast<std::size_t>(len));
        std::memset(buffer + len, ' ', static_cast<std::size_t>(-width - len));
        len = -width;
    } else {
        // Also taken by a text wider than the field without kStars: it is written whole and
        // overruns the width rather than losing digits.
        std::memcpy(buffer, t.data(), static_cast<std::size_t>(len));
    }
    buffer[len] = 0;
    return len;
}

int FormatNumber(char* buffer, double value) {
    return FormatNumberWith(Rt().fmt, buffer, value);
}

#include "foundation/support/picture.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/support/number_text.h"

namespace {

// One character of a picture with its repeat count already applied.
struct PictureChar {
    char c;
    bool repeated;  // written with "(n)"
};

// Reads "(n)" at *p when it is there; the count is capped so that a huge one
// cannot run the expansion away.
bool ReadRepeat(const char*& p, std::size_t* count) {
    if (*p != '(') return false;
    const char* q = p + 1;
    std::size_t n = 0;
    bool any = false;
    while (*q >= '0' && *q <= '9') {
        if (n <= kMaxPictureLength) n = n * 10 + static_cast<std::size_t>(*q - '0');
        any = true;
        ++q;
    }
    if (!any || *q != ')') return false;
    p = q + 1;
    *count = n;
    return true;
}

std::vector<PictureChar> Expand(const char* picture) {
    std::vector<PictureChar> out;
    const char* p = picture;
    while (*p != '\0' && out.size() < kMaxPictureLength) {
        const char c = *p++;
        std::size_t n = 1;
        const bool repeated = ReadRepeat(p, &n);
        for (std::size_t i = 0; i < n && out.size() < kMaxPictureLength; ++i)
            out.push_back({c, repeated});
    }
    return out;
}

// What each picture character does.
enum class Role {
    kFixedSign,    // leading sign shown first
    kFloatSign,    // the slot of a floating sign, filled where digits start
    kFixedDollar,  // "$" shown first (after a fixed sign)
    kFloatDollar,  // the slot of a floating "$"
    kDigit,        // a digit position
    kComma,
    kPoint,
    kBlank,         // "B"
    kLiteral,       // shown as it is
    kTrailingSign,  // trailing + - CR DB (not walked)
};

bool IsDigitChar(char c) {
    return c == '9' || c == '#' || c == 'Z' || c == '*';
}

class Writer {
  public:
    Writer(char* out, std::size_t size) : out_(out), size_(size) {}
    void Put(char c) {
        if (n_ < size_) out_[n_] = c;
        ++n_;
    }
    void Set(std::size_t i, char c) {
        if (i < size_) out_[i] = c;
    }
    char At(std::size_t i) const { return i < size_ ? out_[i] : '\0'; }
    std::size_t count() const { return n_; }
    int written() const { return static_cast<int>(n_ < size_ ? n_ : size_); }

  private:
    char* out_;
    std::size_t size_;
    std::size_t n_ = 0;
};

}  // namespace

namespace {

// What each character of an expanded picture does, and the picture's signs,
// dollar and digit positions.
struct Layout {
    std::vector<Role> role;
    std::size_t end = 0;  // the body ends here; a trailing sign follows
    char sign = 0;        // leading '+' or '-', 0 for none
    bool sign_floats = false;
    char trailing = 0;  // '+', '-', 'C' (CR) or 'D' (DB)
    bool dollar = false;
    bool dollar_floats = false;
    std::size_t dollar_at = 0;
    std::size_t positions = 0;  // digit positions
    std::size_t decimals = 0;   // of them after the point
    bool after_point = false;   // the picture has a point
};

Layout Classify(const std::vector<PictureChar>& pic) {
    const std::size_t len = pic.size();
    Layout l;
    l.role.assign(len, Role::kLiteral);
    std::vector<Role>& role = l.role;

    // Leading sign, then a leading "$".
    std::size_t first = 0;
    if (len > 0 && (pic[0].c == '+' || pic[0].c == '-')) {
        l.sign = pic[0].c;
        l.sign_floats = pic[0].repeated || (len > 1 && pic[1].c == l.sign);
        role[0] = l.sign_floats ? Role::kFloatSign : Role::kFixedSign;
        if (l.sign_floats) {
            for (std::size_t i = 1; i < len && pic[i].c == l.sign; ++i)
                role[i] = Role::kDigit;
        } else {
            first = 1;
        }
    }
    // Trailing sign, only when none leads.
    l.end = len;
    if (l.sign == 0 && len > 0) {
        if (pic[len - 1].c == '+' || pic[len - 1].c == '-') {
            l.trailing = pic[len - 1].c;
            l.end = len - 1;
        } else if (len >= 2 && (pic[len - 1].c == 'R' || pic[len - 1].c == 'r')) {
            l.trailing = 'C';
            l.end = len - 2;
        } else if (len >= 2 && (pic[len - 2].c == 'D' || pic[len - 2].c == 'd')) {
            l.trailing = 'D';
            l.end = len - 2;
        }
        for (std::size_t i = l.end; i < len; ++i)
            role[i] = Role::kTrailingSign;
    }
    if (!l.sign_floats && first < l.end && pic[first].c == '$') {
        l.dollar = true;
        l.dollar_at = first;
        l.dollar_floats = pic[first].repeated || (first + 1 < l.end && pic[first + 1].c == '$');
        role[first] = l.dollar_floats ? Role::kFloatDollar : Role::kFixedDollar;
    }

    // Roles of the body, digit positions and decimals.
    for (std::size_t i = 0; i < l.end; ++i) {
        if (role[i] == Role::kFixedSign || role[i] == Role::kFloatSign ||
            role[i] == Role::kFixedDollar || role[i] == Role::kFloatDollar) {
            continue;
        }
        const char c = pic[i].c;
        if (role[i] == Role::kDigit || IsDigitChar(c) || (c == '$' && l.dollar_floats)) {
            role[i] = Role::kDigit;
        } else if (c == ',') {
            role[i] = Role::kComma;
        } else if (c == '.' && !l.after_point) {
            role[i] = Role::kPoint;
            l.after_point = true;
            continue;
        } else if (c == 'B') {
            role[i] = Role::kBlank;
        } else {
            role[i] = Role::kLiteral;
        }
        if (role[i] == Role::kDigit) {
            ++l.positions;
            if (l.after_point) ++l.decimals;
        }
    }
    return l;
}

// The digits for the positions: significant digits kept up to the last
// decimal, zeros in front for a value below 0.1, then fitted to the
// positions. *negative: whether the value shows as negative.
std::string FitDigits(double value, int digits, const Layout& l, int* negative) {
    char sig[kDigitTextSize];
    int exponent = 0;
    RealToDigitText(value, digits, &exponent, negative, sig);
    const long wanted = static_cast<long>(exponent) + static_cast<long>(l.decimals);
    std::string text;
    if (wanted < -1) {
        *negative = 0;
    } else {
        const std::size_t keep = wanted > 0 ? static_cast<std::size_t>(wanted) : 0;
        const std::size_t have = std::strlen(sig);
        text.assign(sig, have < keep ? have : keep);
        text.resize(keep, '0');
        if (exponent < 0) text.insert(0, static_cast<std::size_t>(-exponent), '0');
    }
    if (text.size() > l.positions) text.erase(0, text.size() - l.positions);
    if (text.size() < l.positions) text.insert(0, l.positions - text.size(), '0');
    return text;
}

// Writes the picture with the fitted digits; gives the bytes written.
int Emit(const std::vector<PictureChar>& pic, const Layout& l, const std::string& text,
         int negative, char* out, std::size_t out_size) {
    const std::vector<Role>& role = l.role;
    const std::size_t end = l.end;
    // Whether any digit will show as significant decides the blanking.
    bool any_significant = false;
    {
        std::size_t k = 0;
        for (std::size_t i = 0; i < end; ++i) {
            if (role[i] != Role::kDigit) continue;
            if (text[k] != '0' || pic[i].c == '9' || pic[i].c == '#') any_significant = true;
            ++k;
        }
    }
    const char positive_sign = (l.sign == '+' || l.trailing == '+') ? '+' : ' ';
    const char sign_char = negative ? '-' : positive_sign;

    Writer w(out, out_size);
    if (role.size() > 0 && role[0] == Role::kFixedSign)
        w.Put(!any_significant && l.sign == '+' ? ' ' : sign_char);
    if (l.dollar && !l.dollar_floats) {
        const bool before_star = l.dollar_at + 1 < end && pic[l.dollar_at + 1].c == '*';
        w.Put(!any_significant && !before_star ? ' ' : '$');
    }
    bool significant = false;
    bool dollar_placed = false;
    bool point_seen = false;
    std::size_t point_out = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < end; ++i) {
        switch (role[i]) {
            case Role::kFixedSign:
            case Role::kFixedDollar:
            case Role::kTrailingSign:
                break;
            case Role::kFloatSign:
            case Role::kFloatDollar:
                // Without significant digits the slot stays a blank.
                if (!any_significant && !(role[i] == Role::kFloatDollar && l.after_point))
                    w.Put(' ');
                break;
            case Role::kDigit: {
                const char d = text[k++];
                if (!significant && (d != '0' || pic[i].c == '9' || pic[i].c == '#')) {
                    significant = true;
                    if (l.sign_floats) w.Put(sign_char);
                    if (l.dollar_floats && !point_seen && !dollar_placed) {
                        w.Put('$');
                        dollar_placed = true;
                    }
                }
                if (significant)
                    w.Put(d);
                else
                    w.Put(pic[i].c == '*' ? '*' : ' ');
                break;
            }
            case Role::kComma:
                if (significant)
                    w.Put(',');
                else
                    w.Put(i + 1 < end && pic[i + 1].c == '*' ? '*' : ' ');
                break;
            case Role::kPoint: {
                const bool before_star = i + 1 < end && pic[i + 1].c == '*';
                if (l.dollar_floats && !dollar_placed) {
                    w.Put(any_significant ? '$' : ' ');
                    dollar_placed = true;
                }
                point_seen = true;
                point_out = w.count();
                w.Put(!any_significant && !before_star ? ' ' : '.');
                break;
            }
            case Role::kBlank:
                w.Put(' ');
                break;
            case Role::kLiteral:
                w.Put(pic[i].c);
                break;
        }
    }
    // Digits that came only after the point: the blanked zeros between the
    // point and them show as "0".
    if (any_significant && point_seen) {
        for (std::size_t i = point_out + 1; i < w.count() && w.At(i) == ' '; ++i)
            w.Set(i, '0');
    }
    switch (l.trailing) {
        case '+':
        case '-':
            w.Put(sign_char);
            break;
        case 'C':
        case 'D':
            w.Put(negative ? l.trailing : ' ');
            w.Put(negative ? (l.trailing == 'C' ? 'R' : 'B') : ' ');
            break;
        default:
            break;
    }
    return w.written();
}

}  // namespace

int FormatPicture(double value, const char* picture, char* out, std::size_t out_size, int digits) {
    if (picture == nullptr || out == nullptr) return 0;
    const std::vector<PictureChar> pic = Expand(picture);
    const Layout layout = Classify(pic);
    int negative = 0;
    const std::string text = FitDigits(value, digits, layout, &negative);
    return Emit(pic, layout, text, negative, out, out_size);
}

int ParsePicture(char* out, std::size_t out_size, int width, const char* text, int text_len,
                 const char* picture) {
    if (out == nullptr || picture == nullptr) return 0;
    if (text == nullptr || text_len < 0) text_len = 0;
    std::size_t limit = width <= 0 ? 999 : static_cast<std::size_t>(width);
    if (limit > out_size) limit = out_size;
    std::size_t n = 0;
    int t = 0;
    const char* p = picture;
    while (*p != '\0' && n < limit) {
        const char c = *p++;
        std::size_t count = 1;
        ReadRepeat(p, &count);
        for (std::size_t r = 0; r < count && n < limit; ++r) {
            if (c == 'X' || c == '9' || c == 'A') {
                out[n++] = t < text_len ? text[t++] : ' ';
            } else if (c == '^') {
                if (t >= text_len) break;  // nothing left to skip
                ++t;
            } else if (c == 'B') {
                out[n++] = ' ';
            } else {
                out[n++] = c;
            }
        }
    }
    return static_cast<int>(n);
}

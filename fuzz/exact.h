// Exact arithmetic for the fuzz targets' references: unsigned integers of
// any size and signed decimals over them. Written for clarity, not speed:
// schoolbook operations on 32-bit limbs, binary long division.
#ifndef PAYROLL_FUZZ_EXACT_H_
#define PAYROLL_FUZZ_EXACT_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace payroll_fuzz {

class BigUint {
 public:
  BigUint() = default;
  explicit BigUint(unsigned __int128 v) {
    while (v != 0) {
      limbs_.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
  }
  // The value of a text of decimal digits only ("" is 0).
  static BigUint FromDigits(std::string_view digits) {
    BigUint r;
    for (char c : digits) r = r.MulSmall(10).AddSmall(static_cast<uint32_t>(c - '0'));
    return r;
  }
  static BigUint Pow10(int n) {
    BigUint r(1);
    for (int i = 0; i < n; ++i) r = r.MulSmall(10);
    return r;
  }

  bool IsZero() const { return limbs_.empty(); }
  size_t Bits() const {
    if (limbs_.empty()) return 0;
    size_t n = (limbs_.size() - 1) * 32;
    for (uint32_t top = limbs_.back(); top != 0; top >>= 1) ++n;
    return n;
  }
  // The low 128 bits.
  unsigned __int128 Low128() const {
    unsigned __int128 v = 0;
    for (size_t i = std::min<size_t>(limbs_.size(), 4); i-- > 0;) v = (v << 32) | limbs_[i];
    return v;
  }

  friend int Compare(const BigUint& a, const BigUint& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }
  friend bool operator==(const BigUint& a, const BigUint& b) { return Compare(a, b) == 0; }
  friend bool operator<(const BigUint& a, const BigUint& b) { return Compare(a, b) < 0; }
  friend bool operator<=(const BigUint& a, const BigUint& b) { return Compare(a, b) <= 0; }

  friend BigUint operator+(const BigUint& a, const BigUint& b) {
    BigUint r;
    uint64_t carry = 0;
    for (size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()) || carry; ++i) {
      uint64_t s = carry;
      if (i < a.limbs_.size()) s += a.limbs_[i];
      if (i < b.limbs_.size()) s += b.limbs_[i];
      r.limbs_.push_back(static_cast<uint32_t>(s));
      carry = s >> 32;
    }
    r.Trim();
    return r;
  }
  // Requires a >= b.
  friend BigUint operator-(const BigUint& a, const BigUint& b) {
    BigUint r;
    int64_t borrow = 0;
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      int64_t d = static_cast<int64_t>(a.limbs_[i]) - borrow -
                  (i < b.limbs_.size() ? static_cast<int64_t>(b.limbs_[i]) : 0);
      borrow = d < 0 ? 1 : 0;
      if (d < 0) d += int64_t{1} << 32;
      r.limbs_.push_back(static_cast<uint32_t>(d));
    }
    r.Trim();
    return r;
  }
  friend BigUint operator*(const BigUint& a, const BigUint& b) {
    if (a.IsZero() || b.IsZero()) return BigUint();
    BigUint r;
    r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < b.limbs_.size() || carry; ++j) {
        uint64_t cur = r.limbs_[i + j] + carry;
        if (j < b.limbs_.size()) cur += static_cast<uint64_t>(a.limbs_[i]) * b.limbs_[j];
        r.limbs_[i + j] = static_cast<uint32_t>(cur);
        carry = cur >> 32;
      }
    }
    r.Trim();
    return r;
  }
  // Quotient and remainder; d must not be zero. Binary long division, the
  // remainder shifted and reduced in place.
  static void DivMod(const BigUint& n, const BigUint& d, BigUint* q, BigUint* r) {
    BigUint quo, rem;
    quo.limbs_.assign(n.limbs_.size(), 0);
    rem.limbs_.reserve(d.limbs_.size() + 1);
    for (size_t i = n.Bits(); i-- > 0;) {
      // rem = 2 * rem + bit i of n
      uint32_t carry = (n.limbs_[i / 32] >> (i % 32)) & 1;
      for (uint32_t& limb : rem.limbs_) {
        const uint32_t top = limb >> 31;
        limb = (limb << 1) | carry;
        carry = top;
      }
      if (carry) rem.limbs_.push_back(carry);
      if (d <= rem) {
        rem.SubtractInPlace(d);
        quo.limbs_[i / 32] |= uint32_t{1} << (i % 32);
      }
    }
    quo.Trim();
    *q = std::move(quo);
    *r = std::move(rem);
  }
  std::string ToDigits() const {
    if (IsZero()) return "0";
    std::string out;
    BigUint v = *this;
    while (!v.IsZero()) {
      uint64_t rem = 0;
      for (size_t i = v.limbs_.size(); i-- > 0;) {
        const uint64_t cur = (rem << 32) | v.limbs_[i];
        v.limbs_[i] = static_cast<uint32_t>(cur / 10);
        rem = cur % 10;
      }
      v.Trim();
      out += static_cast<char>('0' + rem);
    }
    return std::string(out.rbegin(), out.rend());
  }

 private:
  BigUint MulSmall(uint32_t m) const {
    BigUint r;
    uint64_t carry = 0;
    for (uint32_t limb : limbs_) {
      const uint64_t cur = static_cast<uint64_t>(limb) * m + carry;
      r.limbs_.push_back(static_cast<uint32_t>(cur));
      carry = cur >> 32;
    }
    if (carry) r.limbs_.push_back(static_cast<uint32_t>(carry));
    r.Trim();
    return r;
  }
  // *this -= b, for *this >= b.
  void SubtractInPlace(const BigUint& b) {
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
      int64_t v = static_cast<int64_t>(limbs_[i]) - borrow -
                  (i < b.limbs_.size() ? static_cast<int64_t>(b.limbs_[i]) : 0);
      borrow = v < 0 ? 1 : 0;
      if (v < 0) v += int64_t{1} << 32;
      limbs_[i] = static_cast<uint32_t>(v);
      if (borrow == 0 && i + 1 >= b.limbs_.size()) break;
    }
    Trim();
  }
  BigUint AddSmall(uint32_t a) const { return *this + BigUint(a); }
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<uint32_t> limbs_;  // least significant first, no zero on top
};

// mag * 10^-scale, negative when neg (never a negative zero); scale >= 0.
struct Exact {
  bool neg = false;
  BigUint mag;
  int scale = 0;
};

// The values of a and b brought to one scale, compared: -1, 0 or 1.
inline int CompareValues(const Exact& a, const Exact& b) {
  const bool an = a.neg && !a.mag.IsZero(), bn = b.neg && !b.mag.IsZero();
  if (an != bn) return an ? -1 : 1;
  const int s = std::max(a.scale, b.scale);
  const int c = Compare(a.mag * BigUint::Pow10(s - a.scale), b.mag * BigUint::Pow10(s - b.scale));
  return an ? -c : c;
}

// mag / 10^drop rounded, a half away from zero.
inline BigUint RoundHalfAway(const BigUint& mag, int drop) {
  const BigUint unit = BigUint::Pow10(drop);
  BigUint q, r;
  BigUint::DivMod(mag, unit, &q, &r);
  if (unit <= r + r) q = q + BigUint(1);
  return q;
}

// The exact text: digits, and when scale > 0 a point and `scale` digits.
inline std::string ToText(const Exact& v) {
  std::string digits = v.mag.ToDigits();
  if (v.scale > 0) {
    if (digits.size() < static_cast<size_t>(v.scale) + 1)
      digits.insert(0, static_cast<size_t>(v.scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(v.scale), 1, '.');
  }
  if (v.neg && !v.mag.IsZero()) digits.insert(0, 1, '-');
  return digits;
}

// A text of the plain form: optional sign, digits, optional '.' and digits,
// at least one digit in all. nullopt for anything else.
inline std::optional<Exact> ParsePlain(std::string_view text) {
  size_t i = 0;
  Exact v;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) v.neg = text[i++] == '-';
  std::string digits;
  size_t count = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++count) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++count) {
      digits += text[i];
      ++v.scale;
    }
  }
  if (i != text.size() || count == 0) return std::nullopt;
  v.mag = BigUint::FromDigits(digits);
  if (v.mag.IsZero()) v.neg = false;
  return v;
}

}  // namespace payroll_fuzz

#endif  // PAYROLL_FUZZ_EXACT_H_

// Unsigned 256-bit integers for the exact intermediate results of the
// decimal arithmetic (payroll/decimal.h): aligned sums, full products of two
// 128-bit mantissas, scaled dividends. Only the operations that arithmetic
// needs; every one is exact or says that it cannot be.
#ifndef PAYROLL_DATA_INT256_H_
#define PAYROLL_DATA_INT256_H_

#include <cstdint>
#include <optional>

namespace payroll::int256 {

using u128 = unsigned __int128;
using i128 = __int128;

// The largest magnitude of a signed 128-bit integer, kept symmetric so
// that negating it is safe: 2^127 - 1.
inline constexpr u128 kMaxSignedMagnitude = (static_cast<u128>(1) << 127) - 1;
// 10^38 is the largest power of ten below 2^127.
inline constexpr int kMaxPow10 = 38;

// 10^n for n <= kMaxPow10.
constexpr u128 Pow10(int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

struct U256 {
  u128 hi = 0;
  u128 lo = 0;

  static U256 Of(u128 v) { return U256{0, v}; }
  bool IsZero() const { return hi == 0 && lo == 0; }
  // True when the value is at most kMaxSignedMagnitude.
  bool Fits128() const { return hi == 0 && lo <= kMaxSignedMagnitude; }

  friend bool operator==(const U256& a, const U256& b) = default;
  friend bool operator<(const U256& a, const U256& b) {
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
  }
  // Wraps around past 2^256; the callers' values never get there.
  friend U256 operator+(const U256& a, const U256& b) {
    U256 r{a.hi + b.hi, a.lo + b.lo};
    if (r.lo < a.lo) ++r.hi;
    return r;
  }
  friend U256 operator-(const U256& a, const U256& b) {  // requires a >= b
    U256 r{a.hi - b.hi, a.lo - b.lo};
    if (a.lo < b.lo) --r.hi;
    return r;
  }
  U256 Shl1() const { return U256{(hi << 1) | (lo >> 127), lo << 1}; }
  bool Bit(int i) const { return i >= 128 ? (hi >> (i - 128)) & 1 : (lo >> i) & 1; }
  void SetBit(int i) {
    if (i >= 128) {
      hi |= static_cast<u128>(1) << (i - 128);
    } else {
      lo |= static_cast<u128>(1) << i;
    }
  }
};

// Full product of two 128-bit magnitudes.
inline U256 Mul(u128 a, u128 b) {
  const uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
  const uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
  const u128 p00 = static_cast<u128>(a0) * b0;
  const u128 p01 = static_cast<u128>(a0) * b1;
  const u128 p10 = static_cast<u128>(a1) * b0;
  const u128 p11 = static_cast<u128>(a1) * b1;
  const u128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
  U256 r;
  r.lo = (mid << 64) | static_cast<uint64_t>(p00);
  r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return r;
}

// a * b, or nullopt when the product needs more than 256 bits.
inline std::optional<U256> Mul(const U256& a, u128 b) {
  const U256 low = Mul(a.lo, b);
  const U256 high = Mul(a.hi, b);
  if (high.hi != 0) return std::nullopt;
  U256 r{low.hi + high.lo, low.lo};
  if (r.hi < low.hi) return std::nullopt;
  return r;
}

// a * 10^n (n >= 0), or nullopt when it needs more than 256 bits.
inline std::optional<U256> MulPow10(U256 a, int n) {
  while (n > 0) {
    const int step = n < kMaxPow10 ? n : kMaxPow10;
    const auto r = Mul(a, Pow10(step));
    if (!r) return std::nullopt;
    a = *r;
    n -= step;
  }
  return a;
}

// Quotient and remainder by binary long division (divisor non-zero); both
// in 128 bits (every quotient of payroll size) by the machine's division.
inline void DivMod(const U256& n, const U256& d, U256* q, U256* r) {
  if (n.hi == 0 && d.hi == 0) {
    *q = U256::Of(n.lo / d.lo);
    *r = U256::Of(n.lo % d.lo);
    return;
  }
  U256 quo, rem;
  for (int i = 255; i >= 0; --i) {
    rem = rem.Shl1();
    if (n.Bit(i)) rem.lo |= 1;
    if (!(rem < d)) {
      rem = rem - d;
      quo.SetBit(i);
    }
  }
  *q = quo;
  *r = rem;
}

// n / d rounded, a half away from zero (d non-zero).
inline U256 DivRound(const U256& n, const U256& d) {
  U256 q, r;
  DivMod(n, d, &q, &r);
  // 2r >= d, computed without overflow as r >= d - r.
  if (!(r < d - r)) q = q + U256::Of(1);
  return q;
}

// 10^n for n <= 77 (the largest power of ten below 2^256).
inline U256 Pow10Wide(int n) { return *MulPow10(U256::Of(1), n); }

}  // namespace payroll::int256

#endif  // PAYROLL_DATA_INT256_H_

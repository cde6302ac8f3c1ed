#include "text/average_arithmetic.h"

#include <cmath>

namespace gumbit {
namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;

// A magnitude significand x 2^exponent; the significand has its top bit set
// (or is 0 for zero).
struct Extended {
  uint64_t significand = 0;
  int exponent = 0;
};

// Rounds a significand that has `guard`, the first bit dropped, and
// `sticky`, whether any later dropped bit was set: to nearest, ties to even.
Extended Round(Extended value, bool guard, bool sticky) {
  if (guard && (sticky || (value.significand & 1))) {
    if (++value.significand == 0) {
      value.significand = kTopBit;
      ++value.exponent;
    }
  }
  return value;
}

// numerator / divisor x 2^exponent, numerator below 2^63, divisor above 0
// and below 2^63: long division, one bit at a time, up to 64 significant
// bits and a guard bit; the remainder gives the sticky bit.
Extended Divide(uint64_t numerator, uint64_t divisor, int exponent) {
  Extended q{numerator / divisor, exponent};
  uint64_t remainder = numerator % divisor;
  if (q.significand == 0 && remainder == 0) return Extended{};
  while (q.significand < kTopBit) {
    remainder <<= 1;
    uint64_t bit = remainder >= divisor ? 1 : 0;
    if (bit) remainder -= divisor;
    q.significand = (q.significand << 1) | bit;
    --q.exponent;
  }
  remainder <<= 1;
  bool guard = remainder >= divisor;
  if (guard) remainder -= divisor;
  return Round(q, guard, remainder != 0);
}

// value x factor, factor from 1 to 2^31: the exact product in 128 bits, cut
// back to 64 significant bits.
Extended Multiply(Extended value, uint32_t factor) {
  if (value.significand == 0) return value;
  const uint64_t low = (value.significand & 0xFFFFFFFFu) * factor;
  const uint64_t high = (value.significand >> 32) * factor;
  uint64_t productLow = (high << 32) + low;
  uint64_t productHigh = (high >> 32) + (productLow < low ? 1 : 0);
  // The bits of productHigh (below 2^31, as the factor is), all moved into
  // the significand.
  int shift = 0;
  while (shift < 32 && (productHigh >> shift) != 0) ++shift;
  if (shift == 0) {
    // A factor of 1: the product is the value itself.
    return Extended{productLow, value.exponent};
  }
  Extended result{(productHigh << (64 - shift)) | (productLow >> shift),
                  value.exponent + shift};
  const uint64_t dropped = productLow & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return Round(result, (dropped & half) != 0, (dropped & (half - 1)) != 0);
}

// The whole part of a magnitude below 2^63.
uint64_t WholePart(Extended value) {
  if (value.exponent >= 0) return value.significand << value.exponent;
  if (value.exponent <= -64) return 0;
  return value.significand >> -value.exponent;
}

bool HasFraction(Extended value) {
  if (value.exponent >= 0) return false;
  if (value.exponent <= -64) return value.significand != 0;
  return (value.significand & ((uint64_t{1} << -value.exponent) - 1)) != 0;
}

}  // namespace

int64_t ThousandthsPerMessage(float seconds, int64_t count) {
  // seconds = mantissa x 2^power exactly, mantissa a whole number below 2^24.
  int binaryExponent = 0;
  const float fraction = std::frexp(std::fabs(seconds), &binaryExponent);
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 24));
  const Extended quotient =
      Divide(mantissa, static_cast<uint64_t>(count), binaryExponent - 24);
  const Extended product = Multiply(quotient, 1000);
  const auto whole = static_cast<int64_t>(WholePart(product));
  if (seconds >= 0) return whole;
  return HasFraction(product) ? -whole - 1 : -whole;
}

}  // namespace gumbit

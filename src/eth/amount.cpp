#include "eth/amount.h"

#include <algorithm>

#include <mpfr.h>

namespace korvane::eth {
namespace {

constexpr int kDecimals = 18;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An MPFR value that clears itself on every way out.
struct Float {
  explicit Float(mpfr_prec_t precision) { mpfr_init2(value, precision); }
  ~Float() { mpfr_clear(value); }
  Float(const Float&) = delete;
  Float& operator=(const Float&) = delete;
  mpfr_t value;
};

// round(n / 2^shift), ties to even, for n >= 0.
mpz_class DivPow2RoundEven(const mpz_class& n, mp_bitcnt_t shift) {
  if (shift == 0) return n;
  mpz_class quotient;
  mpz_fdiv_q_2exp(quotient.get_mpz_t(), n.get_mpz_t(), shift);
  mpz_class remainder;
  mpz_fdiv_r_2exp(remainder.get_mpz_t(), n.get_mpz_t(), shift);
  mpz_class half;
  mpz_setbit(half.get_mpz_t(), shift - 1);
  const int order = cmp(remainder, half);
  if (order > 0 || (order == 0 && mpz_odd_p(quotient.get_mpz_t()))) ++quotient;
  return quotient;
}

}  // namespace

std::optional<mpz_class> ParseDecimalInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, IsDigit)) return std::nullopt;
  mpz_class value(std::string(digits), 10);
  if (negative) value = -value;
  return value;
}

std::string FormatEther(const mpz_class& wei) {
  const mpz_class magnitude = abs(wei);
  const size_t bits = sgn(magnitude) == 0 ? 0 : mpz_sizeinbase(magnitude.get_mpz_t(), 2);
  const auto precision = static_cast<mpfr_prec_t>(std::max<size_t>(64, bits));

  // The magnitude fits the significand exactly; only the division rounds.
  Float numerator(precision);
  mpfr_set_z(numerator.value, magnitude.get_mpz_t(), MPFR_RNDN);
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, kDecimals);
  Float quotient(precision);
  mpfr_div_z(quotient.value, numerator.value, scale.get_mpz_t(), MPFR_RNDN);

  // quotient = significand * 2^exponent exactly; scale it by 10^18 and round
  // the result to an integer count of 10^-18 units, ties to even.
  mpz_class scaled;
  if (mpfr_zero_p(quotient.value) == 0) {
    mpz_class significand;
    const mpfr_exp_t exponent = mpfr_get_z_2exp(significand.get_mpz_t(), quotient.value);
    scaled = significand * scale;
    if (exponent >= 0) {
      scaled <<= static_cast<mp_bitcnt_t>(exponent);
    } else {
      scaled = DivPow2RoundEven(scaled, static_cast<mp_bitcnt_t>(-exponent));
    }
  }

  const mpz_class integer_part = scaled / scale;
  const mpz_class fraction = scaled % scale;
  std::string digits = fraction.get_str(10);
  std::string out;
  if (sgn(wei) < 0 && sgn(scaled) != 0) out += '-';
  out += integer_part.get_str(10);
  out += '.';
  out.append(kDecimals - digits.size(), '0');
  out += digits;
  return out;
}

}  // namespace korvane::eth

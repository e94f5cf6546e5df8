// ETH figures computed with exact BigInt arithmetic, independently of MPFR:
// q = wei / 10^18 rounded to a binary float with p = max(64, bitlen(wei))
// significand bits (nearest, ties to even), then q's exact decimal value
// rounded to 18 decimals (nearest, ties to even).
// Run: node make_eth_figure_fixtures.mjs > ../fixtures/eth_figure.json
import { formatEther } from 'ethers';

const D = 10n ** 18n;
const bitlen = (n) => (n === 0n ? 0 : n.toString(2).length);

// round(num / den), ties to even, for num >= 0 and den > 0.
function divRoundEven(num, den) {
  const q = num / den;
  const r2 = (num % den) * 2n;
  if (r2 > den || (r2 === den && (q & 1n) === 1n)) return q + 1n;
  return q;
}

// The p-bit float nearest to w / D as [m, e] with value m * 2^e.
function roundToFloat(w, p) {
  if (w === 0n) return [0n, 0];
  // Pick e so that w / D / 2^e lies in [2^(p-1), 2^p).
  let e = bitlen(w) - bitlen(D) - p;
  for (;;) {
    const [num, den] = e <= 0 ? [w << BigInt(-e), D] : [w, D << BigInt(e)];
    const floor = num / den;
    if (floor >= 1n << BigInt(p)) { e += 1; continue; }
    if (floor < 1n << BigInt(p - 1)) { e -= 1; continue; }
    let m = divRoundEven(num, den);
    if (m === 1n << BigInt(p)) { m >>= 1n; e += 1; }
    return [m, e];
  }
}

function figure(w) {
  const p = Math.max(64, bitlen(w));
  const [m, e] = roundToFloat(w, p);
  const units = e >= 0 ? (m * D) << BigInt(e) : divRoundEven(m * D, 1n << BigInt(-e));
  const frac = (units % D).toString().padStart(18, '0');
  return `${units / D}.${frac}`;
}

// A deterministic generator, so the fixture is reproducible.
let state = 0x9e3779b97f4a7c15n;
function nextBits(bits) {
  let out = 0n;
  for (let i = 0; i < bits; i += 64) {
    state = (state * 6364136223846793005n + 1442695040888963407n) & ((1n << 64n) - 1n);
    out = (out << 64n) | state;
  }
  return out & ((1n << BigInt(bits)) - 1n);
}

const cases = [];
const add = (w, why) => cases.push({ wei: w.toString(), eth: figure(w), why });

for (const w of [0n, 1n, 9n, 10n, 999999999999999999n, 10n ** 18n, 1500000000000000000n,
  15999999999999999999n, 16n * 10n ** 18n, 16n * 10n ** 18n + 1n, 17999999999999999999n,
  (1n << 64n) - 1n, 1n << 64n, (1n << 64n) + 1n, (1n << 128n) - 1n, (1n << 256n) - 1n,
  1n << 256n, (1n << 256n) + 12345n, 10n ** 90n + 7n]) {
  add(w, 'chosen');
}
for (const bits of [20, 40, 59, 60, 63, 64, 65, 66, 70, 80, 100, 128, 160, 200, 255, 256, 257, 300]) {
  for (let i = 0; i < 3; i++) add(nextBits(bits) | (1n << BigInt(bits - 1)), `random ${bits} bits`);
}
// Values whose float lies exactly halfway between two 18-decimal results, so
// that the decimal rounding has to pick the even last digit. Such a float is
// k * 2^-19 with k odd; the wei next to it round back to it only when the
// float's spacing exceeds 10^-18 (16 ETH and more).
for (const k of [(1n << 23n) + 1n, (1n << 23n) + 3n, (1n << 24n) - 1n, (1n << 30n) + 5n,
  (1n << 40n) + 11n, (1n << 60n) + 1n]) {
  const exact = k * D; // q * 10^18 * 2^19
  const below = exact >> 19n;
  for (const w of [below, below + 1n]) {
    const p = Math.max(64, bitlen(w));
    const [m, e] = roundToFloat(w, p);
    // Keep it only if the float really is k * 2^-19.
    const shift = BigInt(-19 - e);
    const isK = e >= -19 ? m << BigInt(e + 19) === k : m === k << shift;
    if (isK) add(w, 'decimal tie');
  }
}

// Below 16 ETH the figure must equal the exact decimal value.
for (const c of cases) {
  const w = BigInt(c.wei);
  if (w < 16n * D) {
    const [i, f = ''] = formatEther(w).split('.');
    const exact = `${i}.${f.padEnd(18, '0')}`;
    if (exact !== c.eth) throw new Error(`mismatch below 16 ETH for ${w}: ${exact} ${c.eth}`);
  }
}
console.log(JSON.stringify({ cases }, null, 2));

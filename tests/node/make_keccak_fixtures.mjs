// Keccak-256 digests from an independent implementation (@noble/hashes), for
// inputs around the 136-byte rate. Run: node make_keccak_fixtures.mjs > ../fixtures/keccak.json
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex } from '@noble/hashes/utils.js';

const pattern = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) & 0xff);
const cases = [];
for (const n of [0, 1, 3, 31, 32, 135, 136, 137, 271, 272, 273, 500, 1000]) {
  cases.push({ length: n, digest: bytesToHex(keccak_256(pattern(n))) });
}
console.log(JSON.stringify({ pattern: '(i * 7 + 3) & 0xff', cases }, null, 2));

// Mnemonic keys from independent implementations: @scure/bip39 turns entropy
// into words, @noble/hashes computes PBKDF2-HMAC-SHA512(words, "mnemonic" +
// passphrase, 2048) over the exact UTF-8 bytes (no normalisation), the first 32
// bytes are the key, @noble/curves and keccak give the address.
// Run: node make_mnemonic_fixtures.mjs > ../fixtures/mnemonic_keys.json
import { entropyToMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { pbkdf2 } from '@noble/hashes/pbkdf2.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { secp256k1 } from '@noble/curves/secp256k1.js';

const utf8 = (s) => new TextEncoder().encode(s);
const entropies = [
  '00000000000000000000000000000000',
  '9e885d952ad362caeb4efe34a8e91bd2',
  'ffffffffffffffffffffffffffffffffffffffff',
  '066dca1a2bb7e8a1db2832148ce9933eea0f3ac9548d793112d9a95c9407efad',
];
const passphrases = [
  '',
  'TREZOR',
  'p\u00e4ssw\u00f6rd',         // composed
  'pa\u0308ssw\u006f\u0308rd',  // decomposed: different bytes, different key
  '\u65e5\u672c\u8a9e \u{1F511}',
  ' leading and trailing ',
];
const cases = [];
for (const entropy of entropies) {
  const words = entropyToMnemonic(hexToBytes(entropy), wordlist);
  for (const passphrase of passphrases) {
    const seed = pbkdf2(sha512, utf8(words), utf8('mnemonic' + passphrase), { c: 2048, dkLen: 64 });
    const priv = seed.slice(0, 32);
    const pub = secp256k1.getPublicKey(priv, false).slice(1);
    const address = bytesToHex(keccak_256(pub).slice(-20));
    cases.push({ words, passphrase, private_key: bytesToHex(priv), address });
  }
}
console.log(JSON.stringify({ cases }, null, 2));

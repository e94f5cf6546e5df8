// Message signatures from independent implementations: @noble/curves signs
// the Keccak-256 digest (@noble/hashes) of the raw message bytes with RFC 6979
// and low S; ethers signs the same digest and must agree. Each case also
// carries the address of the key and the high-S twin of the signature.
// Run: node make_signature_fixtures.mjs > ../fixtures/signatures.json
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';
import { SigningKey } from 'ethers';

const N = secp256k1.Point.Fn.ORDER;
const hex32 = (n) => n.toString(16).padStart(64, '0');

const keys = [
  hex32(1n),
  hex32(N - 1n),
  '0000000000000000000000000000000000000000000000000000000000000000'.slice(0, 6) +
    '7f1c2a9e3b5d4c6f8a0b1c2d3e4f5061728394a5b6c7d8e9f0a1b2c3d4',
  '000000000000000000000000000000000000000000000000000000000000abcd',
  '4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318',
  bytesToHex(keccak_256(utf8ToBytes('korvane fixture key'))),
];
const messages = [
  '',
  'hello',
  'Hello, World!',
  'héllo wörld ✓ 🔑 日本語',
  'line one\nline two\r\n\ttab\u0000nul',
  'The quick brown fox jumps over the lazy dog. '.repeat(40),
];

const cases = [];
for (const key of keys) {
  if (key.length !== 64) throw new Error(`bad key ${key}`);
  const secret = hexToBytes(key);
  const pub = secp256k1.getPublicKey(secret, false).subarray(1);
  const address = '0x' + bytesToHex(keccak_256(pub).subarray(12));
  for (const message of messages) {
    const digest = keccak_256(utf8ToBytes(message));
    const recovered = secp256k1.sign(digest, secret, { prehash: false, lowS: true, format: 'recovered' });
    const v = recovered[0];
    const rs = recovered.subarray(1);
    const signature = bytesToHex(rs) + v.toString(16).padStart(2, '0');

    const other = new SigningKey('0x' + key).sign(digest);
    const fromEthers = other.r.slice(2) + other.s.slice(2) + (other.v - 27).toString(16).padStart(2, '0');
    if (fromEthers !== signature) throw new Error(`implementations disagree for key ${key}`);

    const s = BigInt('0x' + bytesToHex(rs.subarray(32)));
    if (s > N / 2n) throw new Error('high S from a low-S signer');
    const highS = bytesToHex(rs.subarray(0, 32)) + hex32(N - s) + (v ^ 1).toString(16).padStart(2, '0');
    const twin = secp256k1.Signature.fromBytes(hexToBytes(highS.slice(0, 128)), 'compact')
      .addRecoveryBit(v ^ 1)
      .recoverPublicKey(digest)
      .toBytes(false)
      .subarray(1);
    if (bytesToHex(twin) !== bytesToHex(pub)) throw new Error('high-S twin does not recover the key');

    cases.push({
      private_key: key,
      public_key: bytesToHex(pub),
      address,
      message,
      message_hex: bytesToHex(utf8ToBytes(message)),
      digest: bytesToHex(digest),
      signature,
      high_s_signature: highS,
    });
  }
}
console.log(JSON.stringify({ generator: '@noble/curves secp256k1 + ethers SigningKey', cases }, null, 2));

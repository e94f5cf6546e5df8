// Reference values for the wallet command tests, computed with independent
// implementations (@noble/curves, @noble/hashes, @scure/bip39, node:crypto).
// Run: node make_command_fixtures.mjs > ../fixtures/commands.json
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { keccak_256 } from '@noble/hashes/sha3.js';
import { sha512, sha256 } from '@noble/hashes/sha2.js';
import { pbkdf2 } from '@noble/hashes/pbkdf2.js';
import { scrypt } from '@noble/hashes/scrypt.js';
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';
import { entropyToMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { createCipheriv } from 'node:crypto';

function checksumAddress(addrBytes) {
  const lower = bytesToHex(addrBytes);
  const digest = keccak_256(utf8ToBytes(lower));
  let out = '0x';
  for (let i = 0; i < 40; i++) {
    const nibble = (digest[i >> 1] >> (i % 2 === 0 ? 4 : 0)) & 0xf;
    const c = lower[i];
    out += c >= 'a' && c <= 'f' && nibble >= 8 ? c.toUpperCase() : c;
  }
  return out;
}

function addressOfSecret(secretHex) {
  const pub = secp256k1.getPublicKey(hexToBytes(secretHex), false); // 0x04 || X || Y
  return checksumAddress(keccak_256(pub.slice(1)).slice(12));
}

// Raw-message signature: Keccak-256 of the bytes, RFC 6979, low S; R || S || V.
function signRaw(secretHex, message) {
  const hash = keccak_256(utf8ToBytes(message));
  const bytes = secp256k1.sign(hash, hexToBytes(secretHex), { prehash: false, lowS: true, format: 'recovered' });
  const sig = secp256k1.Signature.fromBytes(bytes, 'recovered');
  const hex32 = (n) => n.toString(16).padStart(64, '0');
  return hex32(sig.r) + hex32(sig.s) + sig.recovery.toString(16).padStart(2, '0');
}

// The seed of the words and passphrase without Unicode normalisation; its
// first 32 bytes are the key (no hierarchical derivation).
function mnemonicSecret(words, passphrase) {
  const seed = pbkdf2(sha512, utf8ToBytes(words), utf8ToBytes('mnemonic' + passphrase), { c: 2048, dkLen: 64 });
  return bytesToHex(seed.slice(0, 32));
}

const keys = [
  '4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318',
  '00000000000000000000000000000000000000000000000000000000000000ff',
  'fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140',
].map((secret) => ({ secret, address: addressOfSecret(secret) }));

const messages = ['hello korvane', 'line one\nline two', 'héllo ✓ 🚀', ' padded '];
const signatures = [];
for (const k of keys) for (const message of messages) {
  signatures.push({ secret: k.secret, address: k.address, message, signature: signRaw(k.secret, message) });
}

const mnemonics = [];
for (const entropyHex of ['00000000000000000000000000000000', '7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f',
                          '0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef']) {
  const words = entropyToMnemonic(hexToBytes(entropyHex), wordlist);
  for (const passphrase of ['', 'secret pass', 'pässwörd']) {
    const secret = mnemonicSecret(words, passphrase);
    mnemonics.push({ words, passphrase, secret, address: addressOfSecret(secret) });
  }
}
// Twelve listed words whose checksum does not hold.
const badChecksum = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon';

// Version 3 keystores, one per key-derivation function, built by hand.
function keystoreV3(secretHex, password, kdf) {
  const salt = hexToBytes('a1'.repeat(32));
  const iv = hexToBytes('0f'.repeat(16));
  let derived, kdfparams;
  if (kdf === 'scrypt') {
    kdfparams = { dklen: 32, n: 1024, r: 8, p: 1, salt: bytesToHex(salt) };
    derived = scrypt(utf8ToBytes(password), salt, { N: 1024, r: 8, p: 1, dkLen: 32 });
  } else {
    kdfparams = { dklen: 32, c: 4096, prf: 'hmac-sha256', salt: bytesToHex(salt) };
    derived = pbkdf2(sha256, utf8ToBytes(password), salt, { c: 4096, dkLen: 32 });
  }
  const cipher = createCipheriv('aes-128-ctr', derived.slice(0, 16), iv);
  const ciphertext = Buffer.concat([cipher.update(hexToBytes(secretHex)), cipher.final()]);
  const mac = keccak_256(new Uint8Array([...derived.slice(16, 32), ...ciphertext]));
  return {
    address: addressOfSecret(secretHex).slice(2).toLowerCase(),
    crypto: {
      cipher: 'aes-128-ctr', ciphertext: ciphertext.toString('hex'), cipherparams: { iv: bytesToHex(iv) },
      kdf, kdfparams, mac: bytesToHex(mac),
    },
    id: '3198bc9c-6672-5ab3-d995-4942343ae5b6',
    version: 3,
  };
}
const keystores = [
  { password: 'ks-pass', kdf: 'scrypt', secret: keys[0].secret },
  { password: '', kdf: 'pbkdf2', secret: keys[1].secret },
].map((k) => ({ ...k, address: addressOfSecret(k.secret), file: keystoreV3(k.secret, k.password, k.kdf) }));

console.log(JSON.stringify({ keys, signatures, mnemonics, bad_checksum_mnemonic: badChecksum, keystores }, null, 2));

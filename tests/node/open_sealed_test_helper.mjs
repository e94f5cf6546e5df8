// Opens the sealed fields of a wallet file with node:crypto, as an
// independent check of what the program stored, and derives the addresses
// they stand for with @noble/curves.
// Usage: node open_sealed_test_helper.mjs WALLET_FILE PASSWORD
// Prints {"encrypted_key": <plaintext>, "key_address": <EIP-55 address of
// that key>, "mnemonic": <plaintext or null>, "mnemonic_address": <address of
// the key that the mnemonic's words, single-spaced, give under PASSWORD as
// passphrase, or null>}.
import { readFileSync } from 'node:fs';
import { pbkdf2Sync } from 'node:crypto';
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';
import { openSealed } from './open_sealed.mjs';

const open = (sealed, password) => openSealed(sealed, password).toString('utf8');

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

function addressOfSecret(secret) {
  const pub = secp256k1.getPublicKey(secret, false);
  return checksumAddress(keccak_256(pub.slice(1)).slice(12));
}

function mnemonicAddress(text, passphrase) {
  const words = text.split(/\s+/u).filter((w) => w !== '').join(' ');
  const seed = pbkdf2Sync(Buffer.from(words, 'utf8'), Buffer.from('mnemonic' + passphrase, 'utf8'), 2048, 64, 'sha512');
  return addressOfSecret(new Uint8Array(seed.subarray(0, 32)));
}

const [file, password] = process.argv.slice(2);
const wallet = JSON.parse(readFileSync(file, 'utf8'));
const pass = password ?? '';
const key = open(wallet.encrypted_key, pass);
const mnemonic = wallet.mnemonic === undefined ? null : open(wallet.mnemonic, pass);
const result = {
  encrypted_key: key,
  key_address: /^[0-9a-f]{64}$/.test(key) ? addressOfSecret(hexToBytes(key)) : null,
  mnemonic,
  mnemonic_address: mnemonic === null ? null : mnemonicAddress(mnemonic, pass),
};
process.stdout.write(JSON.stringify(result));

// Keystore files written by independent code, with the keys they hold.
// ethers writes the scrypt files; the rest are built here from node:crypto
// (PBKDF2, scrypt, AES) and @noble/hashes (Keccak-256), following the Web3
// Secret Storage layout, including the older version 1 form (AES-128-CBC with
// the key Keccak-256(derived[0..16])[0..16] and PKCS#7 padding).
// Run: node make_keystore_fixtures.mjs   (writes ../fixtures/keystores/)
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { Wallet, encryptKeystoreJson } from 'ethers';

const outDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../fixtures/keystores');
fs.mkdirSync(outDir, { recursive: true });

const N = 'fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141';
const addressOf = (privHex) =>
  bytesToHex(keccak_256(secp256k1.getPublicKey(hexToBytes(privHex), false).slice(1)).slice(-20));
// Deterministic inputs, so re-running changes only the ethers files.
const bytes = (seed, n) => crypto.createHash('sha512').update(seed).digest().subarray(0, n);
const hex = (b) => Buffer.from(b).toString('hex');

function derive(kdf, password, salt, params, dklen) {
  const pw = Buffer.from(password, 'utf8');
  if (kdf === 'pbkdf2') return crypto.pbkdf2Sync(pw, salt, Math.trunc(params.c), dklen, 'sha256');
  const n = Math.trunc(params.n), r = Math.trunc(params.r), p = Math.trunc(params.p);
  return crypto.scryptSync(pw, salt, dklen, { N: n, r, p, maxmem: 256 * n * r + 1024 * 1024 });
}

// Encrypts `plain` (any bytes) into a keystore object.
function build({ version = 3, kdf = 'pbkdf2', params, password, plain, seed, dklen = 32,
                 address = '0000000000000000000000000000000000000000', names = {}, pad = true }) {
  const salt = bytes(seed + 'salt', 32);
  const iv = bytes(seed + 'iv', 16);
  const dk = derive(kdf, password, salt, params, dklen);
  let ciphertext;
  if (version === 1) {
    const key = keccak_256(dk.subarray(0, 16)).slice(0, 16);
    const c = crypto.createCipheriv('aes-128-cbc', key, iv);
    c.setAutoPadding(pad);
    ciphertext = Buffer.concat([c.update(plain), c.final()]);
  } else {
    const c = crypto.createCipheriv('aes-128-ctr', dk.subarray(0, 16), iv);
    ciphertext = Buffer.concat([c.update(plain), c.final()]);
  }
  const mac = keccak_256(Buffer.concat([dk.subarray(16, 32), ciphertext]));
  const n = (name) => names[name] ?? name;
  return {
    [n('address')]: address,
    [n('crypto')]: {
      [n('cipher')]: version === 1 ? 'aes-128-cbc' : 'aes-128-ctr',
      [n('ciphertext')]: hex(ciphertext),
      [n('cipherparams')]: { [n('iv')]: hex(iv) },
      [n('kdf')]: kdf,
      [n('kdfparams')]: { ...params, dklen, salt: hex(salt) },
      [n('mac')]: hex(mac),
    },
    [n('id')]: '1b4e28ba-2fa1-41d2-883f-0016d3cca427',
    [n('version')]: version === 1 ? '1' : 3,
  };
}

const cases = [];
function add(file, json, password, expect) {
  fs.writeFileSync(path.join(outDir, file), typeof json === 'string' ? json : JSON.stringify(json, null, 2) + '\n');
  cases.push({ file, password, ...expect });
}
const ok = (priv) => ({ private_key: priv, address: addressOf(priv) });

const keyA = hex(bytes('key A', 32));
const keyB = hex(bytes('key B', 32));
const light = { c: 1024, prf: 'hmac-sha256' };

add('v3_pbkdf2.json', build({ params: light, password: 'correct horse', plain: hexToBytes(keyA), seed: 'v3p', address: addressOf(keyA) }), 'correct horse', ok(keyA));
add('v3_scrypt_light.json', build({ kdf: 'scrypt', params: { n: 1024, r: 8, p: 1 }, password: 'p\u00e4ss \u{1F511}', plain: hexToBytes(keyB), seed: 'v3s' }), 'p\u00e4ss \u{1F511}', ok(keyB));
add('v3_empty_password.json', build({ params: light, password: '', plain: hexToBytes(keyB), seed: 'v3e' }), '', ok(keyB));
add('v3_mixed_case_names.json', build({ params: light, password: 'pw', plain: hexToBytes(keyA), seed: 'v3m',
  names: { crypto: 'Crypto', ciphertext: 'CipherText', cipherparams: 'cipherParams', iv: 'IV', kdf: 'KDF', kdfparams: 'KdfParams', mac: 'Mac', id: 'ID', version: 'Version', cipher: 'CIPHER', address: 'Address' } }), 'pw', ok(keyA));
add('v3_other_address.json', build({ params: light, password: 'pw', plain: hexToBytes(keyA), seed: 'v3o', address: addressOf(keyB) }), 'pw', ok(keyA));
add('v3_dklen64.json', build({ params: light, password: 'pw', plain: hexToBytes(keyB), seed: 'v3d', dklen: 64 }), 'pw', ok(keyB));
add('v3_fractional_params.json', build({ kdf: 'scrypt', params: { n: 1024.75, r: 8.5, p: 1.999 }, password: 'pw', plain: hexToBytes(keyA), seed: 'v3f' }), 'pw', ok(keyA));
add('v3_key_is_order.json', build({ params: light, password: 'pw', plain: hexToBytes(N), seed: 'v3n' }), 'pw', { error: 'invalid key: invalid private key, >=N' });
add('v3_key_is_zero.json', build({ params: light, password: 'pw', plain: new Uint8Array(32), seed: 'v3z' }), 'pw', { error: 'invalid key: invalid private key, zero or negative' });
add('v3_key_short.json', build({ params: light, password: 'pw', plain: hexToBytes(keyA).slice(0, 31), seed: 'v3k' }), 'pw', { error: 'invalid key: invalid length, need 256 bits' });
add('v1_pbkdf2.json', build({ version: 1, params: light, password: 'pw1', plain: hexToBytes(keyA), seed: 'v1p' }), 'pw1', ok(keyA));
add('v1_scrypt.json', build({ version: 1, kdf: 'scrypt', params: { n: 1024, r: 8, p: 1 }, password: 'pw1', plain: hexToBytes(keyB), seed: 'v1s' }), 'pw1', ok(keyB));
// Plaintext whose last byte (0x11) is no valid PKCS#7 pad.
add('v1_bad_padding.json', build({ version: 1, params: light, password: 'pw1', plain: Buffer.concat([hexToBytes(keyA), Buffer.alloc(16, 0x11)]), seed: 'v1b', pad: false }), 'pw1', { error: 'could not decrypt key with given password' });
// A whole block of padding and a 31-byte key.
add('v1_key_short.json', build({ version: 1, params: light, password: 'pw1', plain: hexToBytes(keyA).slice(0, 31), seed: 'v1k' }), 'pw1', { error: 'invalid key: invalid length, need 256 bits' });

// Passwords longer than 40 bytes, for the search of a process's memory for
// pieces of them: a copy in a freed block, whose first bytes the allocator
// reuses, still shows.
const longPassword = 'Hq3-lantern.Quiet_7Qm2~meadow-9vX4.harbour_Rk5~tide8';
add('v3_pbkdf2_long_password.json', build({ params: light, password: longPassword, plain: hexToBytes(keyA), seed: 'v3lp', address: addressOf(keyA) }), longPassword, ok(keyA));
add('v3_scrypt_long_password.json', build({ kdf: 'scrypt', params: { n: 1024, r: 8, p: 1 }, password: longPassword, plain: hexToBytes(keyB), seed: 'v3ls', address: addressOf(keyB) }), longPassword, ok(keyB));

// ethers: its default scrypt cost, one at n=262144 r=8 p=1, and a cheap one.
const keyC = hex(bytes('key C', 32));
add('ethers_default.json', await new Wallet('0x' + keyC).encrypt('ethers password'), 'ethers password', ok(keyC));
const account = { address: new Wallet('0x' + keyA).address, privateKey: '0x' + keyA };
add('ethers_n262144_r8_p1.json', await encryptKeystoreJson(account, 'strong', { scrypt: { N: 262144, r: 8, p: 1 } }), 'strong', ok(keyA));
add('ethers_light.json', await encryptKeystoreJson({ address: new Wallet('0x' + keyB).address, privateKey: '0x' + keyB }, '\u00fcnic\u00f6de', { scrypt: { N: 1024, r: 8, p: 1 } }), '\u00fcnic\u00f6de', ok(keyB));

// The published 16-byte-salt vector, with the key that node:crypto decrypts
// from it (its stated key differs after the first AES block).
{
  const vectorPath = path.join(path.dirname(fileURLToPath(import.meta.url)), '../fixtures/vectors/web3-secret-storage-v3.json');
  const v = JSON.parse(fs.readFileSync(vectorPath, 'utf8')).pbkdf2_v3_short_salt;
  const c = v.json.crypto;
  const dk = crypto.pbkdf2Sync(Buffer.from(v.password, 'utf8'), Buffer.from(c.kdfparams.salt, 'hex'), c.kdfparams.c, 32, 'sha256');
  const d = crypto.createDecipheriv('aes-128-ctr', dk.subarray(0, 16), Buffer.from(c.cipherparams.iv, 'hex'));
  const priv = hex(Buffer.concat([d.update(Buffer.from(c.ciphertext, 'hex')), d.final()]));
  add('published_short_salt.json', v.json, v.password, ok(priv));
}

fs.writeFileSync(path.join(outDir, 'cases.json'), JSON.stringify({ cases }, null, 2) + '\n');

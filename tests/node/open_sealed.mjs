// Opens one sealed text with node:crypto alone (PBKDF2-HMAC-SHA256, 100000
// iterations, AES-256-GCM), as a check independent of the program's own code.
// Usage: node open_sealed.mjs SEALED PASSWORD
// Prints the plaintext bytes exactly (no line feed); exits 1 if it does not open.
// Also imported by other test helpers for openSealed().
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { pathToFileURL } from 'node:url';

export function openSealed(sealed, password) {
  const bytes = Buffer.from(sealed, 'base64');
  if (bytes.length < 60) throw new Error('sealed text too short');
  const salt = bytes.subarray(0, 32);
  const nonce = bytes.subarray(32, 44);
  const ciphertext = bytes.subarray(44, bytes.length - 16);
  const tag = bytes.subarray(bytes.length - 16);
  const key = pbkdf2Sync(Buffer.from(password, 'utf8'), salt, 100000, 32, 'sha256');
  const decipher = createDecipheriv('aes-256-gcm', key, nonce);
  decipher.setAuthTag(tag);
  return Buffer.concat([decipher.update(ciphertext), decipher.final()]);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [sealed, password = ''] = process.argv.slice(2);
  if (sealed === undefined) {
    process.stderr.write('usage: node open_sealed.mjs SEALED PASSWORD\n');
    process.exit(2);
  }
  try {
    process.stdout.write(openSealed(sealed, password));
  } catch (e) {
    process.stderr.write(`cannot open: ${e.message}\n`);
    process.exit(1);
  }
}

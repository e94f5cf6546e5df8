// Signed legacy transfers made by an independent signer (ethers), for the
// option texts of `send` that the tests pass. The fields each option text
// stands for are written out here by hand. Chain id 31337 (the local test
// node); nonce and gas price are given, so the node is asked only for its id.
// Run: node make_send_fixtures.mjs > ../fixtures/send_raw.json
import { Transaction, Wallet } from 'ethers';

const key = '0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318';
const wallet = new Wallet(key);
const zero = '0x' + '00'.repeat(20);
const recipient = '0x3535353535353535353535353535353535353535';

const cases = [
  { why: 'data as hex pairs', options: { to: recipient, amount: '5', data: 'abcd' },
    fields: { to: recipient, value: 5n, data: '0xabcd' } },
  { why: 'a 0x prefix stops data decoding at once', options: { to: recipient, amount: '5', data: '0xabcd' },
    fields: { to: recipient, value: 5n, data: '0x' } },
  { why: 'an odd last digit is dropped', options: { to: recipient, amount: '5', data: 'abc' },
    fields: { to: recipient, value: 5n, data: '0xab' } },
  { why: 'decoding stops at the first bad pair', options: { to: recipient, amount: '5', data: 'ab zz' },
    fields: { to: recipient, value: 5n, data: '0xab' } },
  { why: 'upper-case data digits', options: { to: recipient, amount: '5', data: 'DEADbeef' },
    fields: { to: recipient, value: 5n, data: '0xdeadbeef' } },
  { why: 'plus sign and leading zeros', options: { to: recipient, amount: '+0005' },
    fields: { to: recipient, value: 5n, data: '0x' } },
  { why: 'zero amount', options: { to: recipient, amount: '0' },
    fields: { to: recipient, value: 0n, data: '0x' } },
  { why: 'amount wider than 64 bits', options: { to: recipient, amount: (2n ** 200n + 1n).toString() },
    fields: { to: recipient, value: 2n ** 200n + 1n, data: '0x' } },
  { why: 'recipient that parses to the zero address', options: { to: 'xyz', amount: '1' },
    fields: { to: zero, value: 1n, data: '0x' } },
  { why: 'short odd recipient is zero-filled in front', options: { to: '0Xabc', amount: '1' },
    fields: { to: '0x' + '00'.repeat(18) + '0abc', value: 1n, data: '0x' } },
  { why: 'gas limit 0 means 21000', options: { to: recipient, amount: '1', gasLimit: '0' },
    fields: { to: recipient, value: 1n, data: '0x', gasLimit: 21000n } },
  { why: 'explicit gas limit', options: { to: recipient, amount: '1', gasLimit: '50000' },
    fields: { to: recipient, value: 1n, data: '0x', gasLimit: 50000n } },
];

const nonce = 7;
const gasPrice = 1000000000n;
const out = [];
for (const c of cases) {
  const tx = Transaction.from({
    type: 0, chainId: 31337n, nonce, gasPrice,
    gasLimit: c.fields.gasLimit ?? 21000n, to: c.fields.to, value: c.fields.value, data: c.fields.data,
  });
  tx.signature = wallet.signingKey.sign(tx.unsignedHash);
  out.push({ why: c.why, options: c.options, raw: tx.serialized, hash: tx.hash });
}
console.log(JSON.stringify({ key: key.slice(2), address: wallet.address, chain_id: 31337, nonce,
  gas_price: gasPrice.toString(), cases: out }, null, 2));

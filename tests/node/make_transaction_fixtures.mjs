// Signed legacy (type 0) transactions under EIP-155 from an independent
// signer (ethers). Run: node make_transaction_fixtures.mjs > ../fixtures/transactions.json
import { Transaction, SigningKey, keccak256, encodeRlp, toBeArray, hexlify } from 'ethers';

const keys = [
  '4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318',
  'ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcaf784d7bf4f2ff80',
  '0000000000000000000000000000000000000000000000000000000000000001',
];
const data100 = '0x' + Array.from({ length: 100 }, (_, i) => ((i * 13 + 1) & 0xff).toString(16).padStart(2, '0')).join('');
const cases = [
  { key: 0, nonce: 0n, gasPrice: 1n, gasLimit: 21000n, to: '0x3535353535353535353535353535353535353535', value: 1n, data: '0x', chainId: 1n },
  { key: 0, nonce: 7n, gasPrice: 20000000000n, gasLimit: 50000n, to: '0x0000000000000000000000000000000000000000', value: 0n, data: '0x', chainId: 5n },
  { key: 1, nonce: 1n, gasPrice: 0n, gasLimit: 21000n, to: '0x70997970c51812dc3a010c7d01b50e0d17dc79c8', value: 10n ** 18n, data: '0xdeadbeef', chainId: 1337n },
  { key: 1, nonce: 255n, gasPrice: 875000000n, gasLimit: 90000n, to: '0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266', value: 2n ** 256n - 1n, data: data100, chainId: 31337n },
  { key: 2, nonce: 2n ** 64n - 1n, gasPrice: 2n ** 256n - 1n, gasLimit: 2n ** 64n - 1n, to: '0xffffffffffffffffffffffffffffffffffffffff', value: 127n, data: '0x00', chainId: 2n ** 64n + 5n },
  { key: 2, nonce: 128n, gasPrice: 128n, gasLimit: 21000n, to: '0x1111111111111111111111111111111111111111', value: 128n, data: '0x7f', chainId: 11155111n },
];
// ethers' Transaction holds the nonce as a JS number; a nonce beyond 2^53 is
// signed here with ethers' own RLP encoder and keccak instead.
const int = (n) => hexlify(toBeArray(n));
function signByHand(c, key) {
  const fields = [int(c.nonce), int(c.gasPrice), int(c.gasLimit), c.to, int(c.value), c.data];
  const sig = key.sign(keccak256(encodeRlp([...fields, int(c.chainId), '0x', '0x'])));
  const v = c.chainId * 2n + 35n + BigInt(sig.yParity);
  const serialized = encodeRlp([...fields, int(v), int(BigInt(sig.r)), int(BigInt(sig.s))]);
  return { serialized, v };
}
const out = [];
for (const c of cases) {
  const key = new SigningKey('0x' + keys[c.key]);
  let serialized, v;
  if (c.nonce <= BigInt(Number.MAX_SAFE_INTEGER)) {
    const tx = Transaction.from({ type: 0, chainId: c.chainId, nonce: c.nonce, gasPrice: c.gasPrice, gasLimit: c.gasLimit, to: c.to, value: c.value, data: c.data });
    tx.signature = key.sign(tx.unsignedHash);
    serialized = tx.serialized;
    v = Transaction.from(serialized).signature.networkV;
  } else {
    ({ serialized, v } = signByHand(c, key));
  }
  out.push({
    private_key: keys[c.key],
    nonce: c.nonce.toString(),
    gas_price: c.gasPrice.toString(),
    gas_limit: c.gasLimit.toString(),
    to: c.to,
    value: c.value.toString(),
    data: c.data.slice(2),
    chain_id: c.chainId.toString(),
    v: v.toString(),
    signed: serialized.slice(2),
    hash: keccak256(serialized).slice(2),
  });
}
console.log(JSON.stringify({ signer: 'ethers 6.17.0', transactions: out }, null, 2));

// Smoke test of every socket transport against a real local node.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "rpc/node_connection.h"
#include "support/anvil.h"
#include "wallet/transaction.h"

namespace korvane::rpc {
namespace {

using test::AnvilNode;

TEST(Anvil, EveryTransportQueriesAndSends) {
  AnvilNode anvil;
  ASSERT_TRUE(anvil.ok()) << anvil.error();
  auto secret = primitives::FromHex(AnvilNode::kDevPrivateKey);
  std::array<uint8_t, 32> bytes{};
  std::copy(secret->begin(), secret->end(), bytes.begin());
  eth::KeyPair key = *eth::KeyPairFromSecret(bytes);
  eth::Address from = eth::AddressOf(key.public_key);
  ASSERT_EQ(eth::AddressText(from), AnvilNode::kDevAddress);

  uint64_t sent = 0;
  for (const std::string& url : {anvil.HttpUrl(), anvil.WebSocketUrl(), anvil.IpcPath()}) {
    SCOPED_TRACE(url);
    eth::Address to{};
    to[19] = static_cast<uint8_t>(0x40 + sent);
    {
      auto connection = OpenNodeConnection(url);
      ASSERT_TRUE(connection.has_value()) << connection.error().message;
      auto id = connection->QueryNetworkId();
      ASSERT_TRUE(id.has_value()) << id.error().message;
      EXPECT_EQ(*id, AnvilNode::kChainId);
      auto nonce = connection->QueryPendingNonce(from);
      ASSERT_TRUE(nonce.has_value()) << nonce.error().message;
      EXPECT_EQ(*nonce, sent);
      auto before = connection->QueryBalance(to, "latest");
      ASSERT_TRUE(before.has_value()) << before.error().message;
      EXPECT_EQ(*before, 0);
      ASSERT_TRUE(connection->QueryGasPrice().has_value());
    }
    wallet::Transaction tx;
    tx.From = from;
    tx.To = to;
    tx.Value = mpz_class("1234567890123456789");
    tx.RPCURL = url;
    auto hash = wallet::SendTransaction(key, tx);
    ASSERT_TRUE(hash.has_value()) << hash.error().message;
    ++sent;
    auto connection = OpenNodeConnection(url);
    ASSERT_TRUE(connection.has_value());
    // anvil mines each transaction on arrival, but may answer the submission
    // a moment before the block is in place.
    Result<mpz_class> after = mpz_class(0);
    for (int i = 0; i < 100 && after && *after == 0; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      after = connection->QueryBalance(to, "latest");
    }
    ASSERT_TRUE(after.has_value()) << after.error().message;
    EXPECT_EQ(*after, *tx.Value);
    EXPECT_EQ(*connection->QueryPendingNonce(from), sent);
  }
}

}  // namespace
}  // namespace korvane::rpc

#pragma once

#include <memory>

#include <openssl/evp.h>

namespace korvane::primitives {

// An OpenSSL cipher context, freed with its holder.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

}  // namespace korvane::primitives

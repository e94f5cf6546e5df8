#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvane::platform {

// Bytes that must not outlive their use: a password, a private key or its
// text, a mnemonic, a seed, a derived key. They live in pages of their own
// (see AllocateLocked: kept out of swap where the system allows, out of core
// dumps) that are wiped when the secret is released, cleared, or moved to a
// larger buffer as it grows, so no stale copy stays behind anywhere. A secret
// is moved, never copied implicitly; Copy() makes the rare deliberate second
// one. It converts to no std::string: view() lends the bytes as text to code
// that only reads them.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text);
  explicit Secret(std::span<const uint8_t> bytes);
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  // `size` zero bytes to be filled in place, e.g. by a key derivation.
  [[nodiscard]] static Secret Zeroed(std::size_t size);

  [[nodiscard]] Secret Copy() const;

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] uint8_t* data() { return data_; }
  [[nodiscard]] const uint8_t* data() const { return data_; }
  [[nodiscard]] std::span<uint8_t> bytes() { return {data_, size_}; }
  [[nodiscard]] std::span<const uint8_t> bytes() const { return {data_, size_}; }
  [[nodiscard]] std::string_view view() const {
    return {reinterpret_cast<const char*>(data_), size_};
  }

  // Room for `capacity` bytes without a further move. Growing copies the
  // bytes into new pages and wipes the old ones.
  void Reserve(std::size_t capacity);
  // New bytes are zero; bytes cut off are wiped.
  void Resize(std::size_t size);
  void Append(std::string_view text);
  void Append(std::span<const uint8_t> bytes);
  // Wipes the bytes; the pages are kept for new ones.
  void Clear();

  // Equal bytes, compared in time that depends only on the lengths.
  friend bool operator==(const Secret& a, const Secret& b);

 private:
  // Copies the bytes, then `more`, into `pages` (from AllocateLocked) and
  // gives the old pages back wiped.
  void MoveTo(std::span<uint8_t> pages, std::span<const uint8_t> more);
  void Release() noexcept;

  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace korvane::platform

#include "platform/secret.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/locked_memory.h"

namespace korvane::platform {

Secret::Secret(std::string_view text) {
  Append(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Secret::Secret(std::span<const uint8_t> bytes) { Append(bytes); }

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Secret::~Secret() { Release(); }

Secret Secret::Zeroed(std::size_t size) {
  Secret secret;
  secret.Resize(size);
  return secret;
}

Secret Secret::Copy() const { return Secret(bytes()); }

void Secret::Reserve(std::size_t capacity) {
  if (capacity > capacity_) MoveTo(AllocateLocked(capacity), {});
}

void Secret::Resize(std::size_t size) {
  if (size > capacity_) Reserve(size);
  if (size < size_) {
    sodium_memzero(data_ + size, size_ - size);
  } else if (size > size_) {
    // Bytes past the end are zero already (fresh pages, or wiped when cut
    // off), but a caller of Resize is promised zeros without relying on that.
    std::memset(data_ + size_, 0, size - size_);
  }
  size_ = size;
}

void Secret::Append(std::string_view text) {
  Append(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Secret::Append(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (size_ + bytes.size() > capacity_) {
    // At least double, so that appending piece by piece moves the bytes a
    // few times only. The new bytes are copied before the old pages are
    // wiped, since they may be a part of them.
    MoveTo(AllocateLocked(std::max(size_ + bytes.size(), 2 * capacity_)), bytes);
    return;
  }
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void Secret::Clear() {
  if (data_ != nullptr) sodium_memzero(data_, size_);
  size_ = 0;
}

bool operator==(const Secret& a, const Secret& b) {
  if (a.size_ != b.size_) return false;
  if (a.size_ == 0) return true;
  return sodium_memcmp(a.data_, b.data_, a.size_) == 0;
}

void Secret::MoveTo(std::span<uint8_t> pages, std::span<const uint8_t> more) {
  if (size_ > 0) std::memcpy(pages.data(), data_, size_);
  if (!more.empty()) std::memcpy(pages.data() + size_, more.data(), more.size());
  FreeLocked({data_, capacity_});
  data_ = pages.data();
  size_ += more.size();
  capacity_ = pages.size();
}

void Secret::Release() noexcept {
  FreeLocked({data_, capacity_});
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace korvane::platform

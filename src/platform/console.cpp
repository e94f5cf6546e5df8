#include "platform/console.h"

namespace korvane::platform {

// Both systems' buffers differ only in how WriteAll reaches the handle.
std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize size) {
  if (size <= 0) return 0;
  return WriteAll(data, static_cast<std::size_t>(size)) ? size : 0;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  return WriteAll(&c, 1) ? ch : traits_type::eof();
}

}  // namespace korvane::platform

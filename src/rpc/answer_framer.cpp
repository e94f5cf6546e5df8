#include "rpc/answer_framer.h"

#include <cstring>

#include "base/json_depth.h"
#include "rpc/transport.h"

namespace korvane::rpc {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDelimiter(char c) {
  return IsSpace(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' ||
         c == '"';
}

Error TooLarge() { return Error{"the node's answer is larger than 32 MiB", nullptr}; }

}  // namespace

void AnswerFramer::Append(std::string_view bytes) {
  Compact();
  buffer_.append(bytes);
}

// Moving the unread rest to the front only once the consumed part is at
// least as long keeps the copying linear in the bytes read.
void AnswerFramer::Compact() {
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
}

// Long answers are mostly string contents, so strings are crossed with
// memchr rather than byte by byte. Each search starts past the previous one,
// so even a string full of escapes is crossed in linear time.
size_t AnswerFramer::StringEnd(const char* data, size_t i, size_t size) {
  if (escaped_) {
    if (i == size) return size;
    escaped_ = false;
    ++i;
  }
  size_t quote = 0;
  bool quote_known = false;
  while (i < size) {
    if (!quote_known || quote < i) {
      const void* found = std::memchr(data + i, '"', size - i);
      quote = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
      quote_known = true;
    }
    const void* slash = std::memchr(data + i, '\\', quote - i);
    if (slash == nullptr) {
      return quote;  // `size` when the string goes on past what has arrived
    }
    i = static_cast<size_t>(static_cast<const char*>(slash) - data) + 1;
    if (i == size) {
      escaped_ = true;
      return size;
    }
    ++i;  // the escaped byte, a quote perhaps
  }
  return size;
}

Result<std::optional<std::string_view>> AnswerFramer::Next() {
  const size_t size = buffer_.size();
  size_t i = scan_;
  if (kind_ == Kind::kNone) {
    while (i < size && IsSpace(buffer_[i])) {
      ++i;
    }
    start_ = scan_ = i;
    if (i == size) {
      return std::nullopt;
    }
    depth_ = 0;
    in_string_ = false;
    escaped_ = false;
    switch (buffer_[i]) {
      case '{':
      case '[':
        kind_ = Kind::kNested;  // the loop below counts this bracket
        break;
      case '"':
        kind_ = Kind::kString;
        in_string_ = true;
        ++i;
        break;
      default:
        kind_ = Kind::kBare;
        break;
    }
  }
  std::optional<size_t> end;
  // A stray '}', ']', ',' or ':' is a value of one byte, which the parser
  // then refuses.
  if (kind_ == Kind::kBare && i == start_ && IsDelimiter(buffer_[i])) {
    end = i + 1;
  }
  const char* const data = buffer_.data();
  while (i < size && !end) {
    if (in_string_) {
      i = StringEnd(data, i, size);
      if (i < size) {
        in_string_ = false;
        if (kind_ == Kind::kString) end = i + 1;
        ++i;
      }
      continue;
    }
    const char c = data[i];
    if (kind_ == Kind::kBare) {
      if (IsDelimiter(c)) end = i;  // a literal or number ends before the next delimiter
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        in_string_ = true;
        break;
      case '{':
      case '[':
        if (++depth_ > kMaxJsonDepth) {
          return std::unexpected(JsonTooDeepError());
        }
        break;
      case '}':
      case ']':
        if (--depth_ <= 0) end = i + 1;
        break;
      default:
        break;
    }
    ++i;
  }
  if (!end) {
    scan_ = i;
    if (scan_ - start_ > kMaxAnswerBytes) {
      return std::unexpected(TooLarge());
    }
    return std::nullopt;
  }
  if (*end - start_ > kMaxAnswerBytes) {
    return std::unexpected(TooLarge());
  }
  std::string_view value = std::string_view(buffer_).substr(start_, *end - start_);
  start_ = scan_ = *end;
  kind_ = Kind::kNone;
  return value;
}

}  // namespace korvane::rpc

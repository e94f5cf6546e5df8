#!/usr/bin/env bash
# Keeps the Windows-only sources compiling: a syntax check with the mingw-w64
# cross compiler (they are not part of the Linux build). The posix thread
# model variant is used because the win32 one lacks std::thread and std::mutex.
set -euo pipefail
cd "$(dirname "$0")/.."
# Header-only libraries the Windows sources use, without the rest of the
# host's include directory.
shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
ln -s /usr/include/nlohmann "$shim/nlohmann"
# OpenSSL's declarations are the same on every system; only its generated
# configuration headers sit in the host's architecture folder, found last.
ln -s /usr/include/openssl "$shim/openssl"
mkdir -p "$shim/arch/openssl"
ln -s /usr/include/x86_64-linux-gnu/openssl/{configuration,opensslconf}.h "$shim/arch/openssl/"
status=0
while IFS= read -r -d '' file; do
  echo "mingw syntax check: $file"
  x86_64-w64-mingw32-g++-posix -std=c++23 -fsyntax-only -Wall -Wextra -Werror -D_WIN32_WINNT=0x0A00 \
    -I src -isystem "$shim" -idirafter "$shim/arch" "$file" || status=1
done < <({
  find src -name '*_windows.cpp' -print0
  # The helper programs of the tests under Wine.
  find tests/windows -name '*.cpp' -print0
} | sort -z)
exit $status

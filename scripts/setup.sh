#!/usr/bin/env bash
# Installs what building, testing and benchmarking korvane needs on Debian 12:
# the Debian packages (only those missing) and, for the tests, the pinned Node
# packages under tests/node (the local Ethereum node and reference libraries).
# Safe to run again: it does nothing when everything is in place.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libsecp256k1-dev libssl-dev libsodium-dev libboost1.81-dev
  # Only the tests use libcurl, as a client independent of the program's own.
  libcurl4-openssl-dev
  libgmp-dev libmpfr-dev nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-mnemonic
  clang-16 libclang-rt-16-dev
  # The Windows build: the cross compiler, what scripts/windows_deps.sh needs
  # to unpack and build Debian's library sources (dpkg-source is in
  # dpkg-dev), GoogleTest's sources, and Wine to run the tests.
  g++-mingw-w64-x86-64 autoconf automake libtool googletest wine64
  hyperfine bash-completion zsh fish curl ca-certificates ccache
  # Packaging and its check: dpkg-shlibdeps (and `file`, which CPack uses to
  # find the executables for it), man to render the manual page.
  dpkg-dev file man-db groff-base gzip python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node packages for the tests, exactly as pinned by the lockfile.
if [ ! -x tests/node/node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil ] ||
   [ tests/node/package-lock.json -nt tests/node/node_modules/.package-lock.json ]; then
  echo "setup: installing the test node packages"
  (cd tests/node && npm ci --no-audit --no-fund --loglevel=error)
fi

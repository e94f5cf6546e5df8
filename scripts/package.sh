#!/usr/bin/env bash
# Builds the release tree (the self-contained executable) and makes from it,
# in dist/ (or $KORVANE_DIST):
#   korvane_<version>_<arch>.deb                 the Debian package (cpack)
#   korvane-<version>-linux-x86_64.tar.gz        the executable, README and licence
#   korvane-<version>-windows-x86_64.zip         the same for korvane.exe, when
#                                                build-windows/korvane.exe exists
# each with a .sha256 file that `sha256sum -c` checks.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KORVANE_PACKAGE_BUILD:-build-package}
dist=${KORVANE_DIST:-dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)

# Archives and the manual page's date come out the same for the same commit.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

# The same compiler flags as the test build, so that ccache serves one from
# the other. Debian's zsh looks for completions under /usr in
# vendor-completions.
echo "== release tree ($build)"
cmake -S . -B "$build" -G Ninja -DKORVANE_WERROR=ON -DKORVANE_STATIC=ON \
  -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DKORVANE_ZSH_COMPLETION_DIR=share/zsh/vendor-completions >/dev/null
ninja -C "$build" -j "$(nproc)"
version=$(<"$build/version.txt")

checksum() {
  (cd "$(dirname "$1")" && sha256sum "$(basename "$1")" >"$(basename "$1").sha256")
  echo "made $1"
}

echo "== Debian package"
# The tree's own configuration (CPackConfig.cmake) names, versions and
# describes the package; dpkg-shlibdeps fills in its dependencies.
(cd "$build" && cpack -G DEB -B "$dist" >/dev/null)
rm -rf "$dist/_CPack_Packages"
deb=$(ls "$dist"/korvane_"$version"_*.deb)
checksum "$deb"

# The archives hold one folder named after themselves; owners and times are
# fixed, so that only the content decides the checksum.
archive_tree() {
  local stage=$1 name=$2
  rm -rf "${stage:?}/$name"
  mkdir -p "$stage/$name"
  cp "$root/README.md" "$root/LICENSE" "$stage/$name/"
  find "$stage/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

echo "== Linux archive"
name=korvane-$version-linux-x86_64
DESTDIR="$stage/install" cmake --install "$build" --strip >/dev/null
archive_tree "$stage" "$name"
cp "$stage/install/usr/bin/korvane" "$stage/$name/"
touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name/korvane" "$stage/$name"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  -cf - "$name" | gzip -9 -n >"$dist/$name.tar.gz"
checksum "$dist/$name.tar.gz"

echo "== Windows archive"
exe=${KORVANE_WINDOWS_EXE:-build-windows/korvane.exe}
if [[ -f $exe ]]; then
  name=korvane-$version-windows-x86_64
  archive_tree "$stage" "$name"
  # The build keeps its debugging information; the user's copy has none.
  x86_64-w64-mingw32-strip -o "$stage/$name/korvane.exe" "$exe"
  touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name/korvane.exe" "$stage/$name"
  rm -f "$dist/$name.zip"
  (cd "$stage" && cmake -E tar cf "$dist/$name.zip" --format=zip \
    --mtime="$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')" "$name")
  checksum "$dist/$name.zip"
else
  echo "no Windows build at $exe (scripts/build_windows.sh makes it): no Windows archive"
fi

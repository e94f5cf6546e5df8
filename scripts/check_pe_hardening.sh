#!/usr/bin/env bash
# Checks that a Windows executable carries the protections korvane.exe is
# built with: a base the loader may move anywhere in the 64-bit address space
# (DYNAMIC_BASE and HIGH_ENTROPY_VA, with the relocations that moving needs),
# data that cannot execute (NX_COMPAT), and the stack protector linked in.
# Usage: scripts/check_pe_hardening.sh path/to/korvane.exe [objdump]
# (objdump default: x86_64-w64-mingw32-objdump). The stack protector is seen
# in the symbol table, so the executable must not be stripped.
set -euo pipefail
exe=${1:?usage: check_pe_hardening.sh EXE [OBJDUMP]}
objdump=${2:-x86_64-w64-mingw32-objdump}

fail() {
  echo "check_pe_hardening: FAILED: $*" >&2
  exit 1
}

headers=$("$objdump" -p "$exe") || fail "$objdump -p $exe"
characteristics=$(awk '$1 == "DllCharacteristics" {print $2; exit}' <<<"$headers")
[[ $characteristics =~ ^[0-9a-fA-F]+$ ]] || fail "no DllCharacteristics in the headers of $exe"
# The bits of IMAGE_DLLCHARACTERISTICS_*.
for entry in 0x0020:HIGH_ENTROPY_VA 0x0040:DYNAMIC_BASE 0x0100:NX_COMPAT; do
  bit=${entry%%:*} name=${entry#*:}
  ((0x$characteristics & bit)) || fail "$exe lacks $name (DllCharacteristics $characteristics)"
done
echo "ok: DllCharacteristics $characteristics: HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT"

# An image without base relocations is loaded at its preferred address
# whatever DYNAMIC_BASE says.
"$objdump" -h "$exe" | awk '$2 == ".reloc" {found = 1} END {exit !found}' ||
  fail "$exe has no .reloc section: its base cannot be moved"
echo "ok: base relocations present"

symbols=$("$objdump" -t "$exe") || fail "$objdump -t $exe"
if [[ $(grep -c '^\[ *[0-9]*\]' <<<"$symbols") -lt 10 ]]; then
  fail "$exe has no symbol table (stripped?): the stack protector cannot be seen"
fi
grep -qE '[[:space:]]__stack_chk_fail$' <<<"$symbols" ||
  fail "$exe does not contain the stack protector's __stack_chk_fail"
echo "ok: stack protector linked in (__stack_chk_fail)"

#!/usr/bin/env bash
# Builds the Debian package of the tools from a configured native build, then checks it as a
# user would meet it: its control fields; that it holds the tools at usr/bin, their manual
# pages and their docs; that its dependencies cover every shared library the tools name; and
# that the tools unpacked from it (dpkg-deb -x, never the build tree's) report the project's
# version, scan a small generated card and import a recording exactly as the built ones do.
# It also checks that `cmake --install` puts the same tools into a prefix and writes nothing
# outside it.
#
# Usage: scripts/check-package.sh [BUILD_DIR]   (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/native}")

fail() {
  printf 'check-package: %s\n' "$*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
built() {  # the build tree's binary of a tool
  local path
  path=$(awk -v tool="$1" '$1 == tool {print $2}' "$build/built-tools.txt")
  [ -x "$path" ] || fail "the build has no $1 (looked for '$path')"
  printf '%s\n' "$path"
}
built_zarnsd=$(built zarnsd)
built_kobhost=$(built kobhost)
deb="$build/zarnsd_${version}_${arch}.deb"

rm -f "$deb"
cmake --build "$build" --target package -j 8 >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "building the package failed"; }
[ -f "$deb" ] || fail "the package $deb was not built"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local value
  value=$(field "$1")
  [ "$value" = "$2" ] || fail "control field $1 is '$value', expected '$2'"
}
expect_field Package zarnsd
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section science
expect_field Priority optional
field Maintainer | grep -Eq '^[^<>]+ <[^<> ]+@[^<> ]+>$' ||
  fail "control field Maintainer '$(field Maintainer)' is not 'name <address>'"
[ -n "$(field Description | head -n 1)" ] || fail "the package has no description summary"
[ "$(field Description | wc -l)" -gt 1 ] || fail "the package has no long description"
depends=$(field Depends)
[ -n "$depends" ] || fail "the package declares no dependencies"

# Contents: the tools as executables at usr/bin, the docs under the package's own name.
dpkg-deb -c "$deb" | awk '{print $1, $6}' >"$scratch/contents"
for tool in zarnsd kobhost; do
  grep -Eq "^-rwxr-xr-x \./usr/bin/$tool\$" "$scratch/contents" ||
    fail "the package holds no executable usr/bin/$tool"
done
for doc in README.md docs/zarnsd.md; do
  grep -q " \./usr/share/doc/zarnsd/$doc\$" "$scratch/contents" ||
    fail "the package holds no usr/share/doc/zarnsd/$doc"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
zarnsd="$root/usr/bin/zarnsd"
kobhost="$root/usr/bin/kobhost"

# A manual page for each tool, compressed, naming the package's version, that man renders
# without a complaint.
for tool in zarnsd kobhost; do
  page="$root/usr/share/man/man1/$tool.1.gz"
  [ -f "$page" ] || fail "the package holds no manual page of $tool"
  zcat "$page" | head -n 1 | grep -q "\"zarnsd $version\"" ||
    fail "the manual page of $tool does not name version $version"
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "the manual page of $tool does not render cleanly: $warnings"
done

# An installed binary finds its libraries as the system does, never through the build tree,
# and every library it names comes from a package it depends on.
owner_of() {  # the package owning a library path, with or without the /usr prefix
  local path=$1 owner
  for candidate in "$path" "/usr$path" "${path#/usr}"; do
    if owner=$(dpkg-query -S "$candidate" 2>/dev/null); then
      printf '%s\n' "${owner%%:*}"
      return 0
    fi
  done
  return 1
}
depends_names=" $(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' ') "
for binary in "$zarnsd" "$kobhost"; do
  if readelf -d "$binary" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "$(basename "$binary") carries a library search path"
  fi
  ldd "$binary" | awk '$2 == "=>" {print $1, $3}' >"$scratch/resolved"
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    path=$(awk -v soname="$soname" '$1 == soname {print $2}' "$scratch/resolved")
    [ -e "$path" ] || fail "$(basename "$binary") needs $soname, which is not found"
    owner=$(owner_of "$path") || fail "no package owns $path ($soname)"
    case "$depends_names" in
      *" $owner "*) ;;
      *) fail "$(basename "$binary") needs $soname of $owner, missing from Depends: $depends" ;;
    esac
  done
done

# The unpacked tools at work.
[ "$("$zarnsd" --version)" = "zarnsd $version" ] ||
  fail "unpacked zarnsd --version says '$("$zarnsd" --version)', expected 'zarnsd $version'"

card="$scratch/card"
mkdir -p "$card"
start=1767225600  # 2026-01-01T00:00:00Z; the second recording starts after a 10-minute gap
"$zarnsd" gen -o "$card/a.sd" --instrument 301 --rate 10 --start "$start" --duration 600 \
  --content noise --seed 1
"$zarnsd" gen -o "$card/b.sd" --instrument 301 --rate 10 --start $((start + 1200)) \
  --duration 600 --content noise --seed 2
(cd "$scratch" && "$zarnsd" scan card >scan.txt 2>scan.err) ||
  fail "unpacked zarnsd scan failed: $(cat "$scratch/scan.err")"
for line in \
  'card/a\.sd +301 +10 Hz +2026-01-01T00:00:00Z +2026-01-01T00:10:00Z +6000 .*imported' \
  'card/b\.sd +301 +10 Hz +2026-01-01T00:20:00Z +2026-01-01T00:30:00Z +6000 .*imported' \
  'gap +2026-01-01T00:10:00Z to 2026-01-01T00:20:00Z +600 s .*6000 samples' \
  'recordings +2: 2 imported, 0 refused'; do
  grep -Eq "$line" "$scratch/scan.txt" ||
    fail "unpacked zarnsd scan printed no line like '$line':$(printf '\n')$(cat "$scratch/scan.txt")"
done
(cd "$scratch" && "$built_zarnsd" scan card >scan-built.txt 2>&1)
cmp -s "$scratch/scan.txt" "$scratch/scan-built.txt" ||
  fail "the unpacked zarnsd scans the card differently from the built one"

"$kobhost" --reply OK -o "$scratch/host-unpacked" "$card/a.sd" >/dev/null ||
  fail "unpacked kobhost did not import a recording"
"$built_kobhost" --reply OK -o "$scratch/host-built" "$card/a.sd" >/dev/null
[ "$(stat -c %s "$scratch/host-unpacked/0001.f32")" -eq $((6000 * 5 * 4)) ] ||
  fail "unpacked kobhost did not receive 6000 sample times of five channels"
diff -r "$scratch/host-unpacked" "$scratch/host-built" >/dev/null ||
  fail "the unpacked kobhost received other bytes than the built one"

# cmake --install: the same tools and docs in the prefix, nothing written outside it.
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/zarnsd bin/kobhost share/doc/zarnsd/README.md share/doc/zarnsd/docs/zarnsd.md; do
  [ -f "$prefix/$file" ] || fail "cmake --install wrote no $file into the prefix"
done
while read -r installed; do
  case "$installed" in
    "$prefix"/*) ;;
    *) fail "cmake --install wrote $installed outside the prefix" ;;
  esac
done <"$build/install_manifest.txt"
[ "$("$prefix/bin/zarnsd" --version)" = "zarnsd $version" ] ||
  fail "installed zarnsd --version says '$("$prefix/bin/zarnsd" --version)'"

printf 'package %s: %s %s, Depends: %s\n' "$deb" "$(field Package)" "$(field Version)" "$depends"

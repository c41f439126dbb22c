#!/usr/bin/env bash
# Builds the project twice from the same tree, each time from a copy at a
# different path into a build directory of a different name, with the same
# SOURCE_DATE_EPOCH, and checks that the two executables are byte for byte
# the same and carry the epoch as their date, and that the Debian packages
# made from the two builds are too. Copying first also keeps the two builds
# on the same sources while the work tree is being edited.
# Arguments: source dir, build type, C++ compiler.
set -euo pipefail
source_dir=$1 build_type=${2:-RelWithDebInfo} compiler=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ratescope-repro.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

export SOURCE_DATE_EPOCH=1767225600  # 2026-01-01 00:00:00 UTC
jobs=$(nproc)

build() {
  local dir=$1
  if ! { cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE="$build_type" \
           -DCMAKE_CXX_COMPILER="$compiler" -DRATESCOPE_TESTS=OFF &&
         cmake --build "$dir" -j "$jobs"; } >"$dir.log" 2>&1; then
    echo "FAIL: building in $dir did not succeed:"
    cat "$dir.log"
    exit 1
  fi
}

# Paths of different lengths, so that none can hide behind padding; the
# second build directory sits inside its source tree, as build directories
# often do.
mkdir "$scratch/src"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$scratch/src" -xf -
cp -a "$scratch/src" "$scratch/source-copy-with-a-longer-name"

first="$scratch/a"
second="$scratch/source-copy-with-a-longer-name/build-with-a-longer-name"
source_dir="$scratch/src" build "$first"
source_dir="$scratch/source-copy-with-a-longer-name" build "$second"

if ! cmp -s "$first/ratescope" "$second/ratescope"; then
  echo "FAIL: the two executables differ; first differing bytes:"
  cmp -l "$first/ratescope" "$second/ratescope" | head -n 5 || true
  echo "strings found in only one of them:"
  diff <(strings -n 6 "$first/ratescope" | sort -u) \
       <(strings -n 6 "$second/ratescope" | sort -u) | head -n 20 || true
  exit 1
fi

expected="Date of compilation: $(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')"
got=$("$first/ratescope" --version | grep '^Date of compilation: ' || true)
if [ "$got" != "$expected" ]; then
  echo "FAIL: the version output does not show SOURCE_DATE_EPOCH"
  echo "expected: $expected"
  echo "got:      $got"
  exit 1
fi
# The packages hold every file the build installs: the library, the chart
# module, the compressed manual and changelog too.
if ! command -v cpack >/dev/null || ! command -v dpkg-deb >/dev/null; then
  echo "PASS: two builds gave identical executables ($(stat -c %s "$first/ratescope") bytes);" \
       "cpack or dpkg-deb is missing, so the packages were not compared"
  exit 0
fi
for dir in "$first" "$second"; do
  if ! cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$dir/packages" >"$dir.cpack.log" 2>&1; then
    echo "FAIL: cpack did not package the build in $dir:"
    cat "$dir.cpack.log"
    exit 1
  fi
done
made=$(cd "$first/packages" && ls -- *.deb)
if [ "$made" != "$(cd "$second/packages" && ls -- *.deb)" ]; then
  echo "FAIL: the two builds gave other packages: $made, and $(cd "$second/packages" && ls -- *.deb)"
  exit 1
fi
for deb in $made; do
  if ! cmp -s "$first/packages/$deb" "$second/packages/$deb"; then
    echo "FAIL: the two builds gave different $deb; members that differ:"
    diff <(dpkg-deb --contents "$first/packages/$deb") <(dpkg-deb --contents "$second/packages/$deb") | head -n 20
    for member in control data; do
      tarfile=--fsys-tarfile
      [ "$member" = control ] && tarfile=--ctrl-tarfile
      mkdir -p "$scratch/$member-1" "$scratch/$member-2"
      dpkg-deb "$tarfile" "$first/packages/$deb" | tar -C "$scratch/$member-1" -xf -
      dpkg-deb "$tarfile" "$second/packages/$deb" | tar -C "$scratch/$member-2" -xf -
      diff -rq "$scratch/$member-1" "$scratch/$member-2" | head -n 20
    done
    exit 1
  fi
done
echo "PASS: two builds gave identical executables ($(stat -c %s "$first/ratescope") bytes)" \
     "and identical packages: $(tr '\n' ' ' <<<"$made")"

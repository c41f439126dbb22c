#!/usr/bin/env bash
# scripts/install-deps --build-only names what building and running the
# program needs and no test tool, and that is enough to configure a
# Release build without the tests: pkg-config is shown only the .pc files
# of the build-only packages and of what they depend on, and every package
# CMake found a config file or archive in must be one of those. The full
# set holds the build-only one, and packages named on the command line are
# added to either. Nothing is installed: the sets are read with --print.
# Arguments: scripts/install-deps, the source dir, cmake.
set -uo pipefail
install_deps=$1 source_dir=$2 cmake=${3:-cmake}
command -v dpkg-query >/dev/null || { echo "SKIP: not a Debian system"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ratescope-deps.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail=0

build=$("$install_deps" --print --build-only) || { echo "FAIL: --print --build-only did not succeed"; exit 1; }
full=$("$install_deps" --print) || { echo "FAIL: --print did not succeed"; exit 1; }
[ -n "$build" ] || { echo "FAIL: the build-only set is empty"; exit 1; }

# No test tool, test library or checker in the build-only set.
for tool in chromium lintian libgtest-dev googletest python3-pytest python3 ffmpeg sox lame twolame \
            mp3val strace parallel poppler-utils libxml2-dev groff-base man-db bash-completion; do
  if grep -qxF "$tool" <<<"$build"; then
    echo "FAIL: the build-only set installs the test tool $tool"
    fail=1
  fi
done
while read -r package; do
  grep -qxF "$package" <<<"$full" || { echo "FAIL: the full set lacks the build package $package"; fail=1; }
done <<<"$build"
for flags in "--print" "--print --build-only"; do
  # shellcheck disable=SC2086 # the flags are words
  "$install_deps" $flags clang libclang-rt-dev | tail -n 2 | tr '\n' ' ' | grep -qx 'clang libclang-rt-dev ' ||
    { echo "FAIL: install-deps $flags does not add the packages named"; fail=1; }
done

# Every build-only package must be installed for the rest to say anything.
not_installed=()
while read -r package; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' || not_installed+=("$package")
done <<<"$build"
if [ ${#not_installed[@]} -gt 0 ]; then
  echo "SKIP: not installed: ${not_installed[*]}"
  exit $((fail ? 1 : 77))
fi

# The installed packages the build-only set pulls in: the set itself and,
# recursively, every installed package a Depends or Pre-Depends names,
# directly or by a name it provides (all alternatives of a choice that are
# installed).
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\t${Depends}, ${Pre-Depends}\n' |
  awk -F '\t' -v seeds="$(tr '\n' ' ' <<<"$build")" '
    function bare(name) { sub(/\(.*/, "", name); gsub(/[ \t]/, "", name); sub(/:.*/, "", name); return name }
    $1 ~ /^ii/ {
      installed[$2] = 1
      depends[$2] = $4
      n = split($3, provided, ",")
      for (i = 1; i <= n; i++) providers[bare(provided[i])] = providers[bare(provided[i])] " " $2
    }
    END {
      n = split(seeds, queue, " ")
      for (i = 1; i <= n; i++) seen[queue[i]] = 1
      for (head = 1; head <= n; head++) {
        clauses = split(depends[queue[head]], clause, /[,|]/)
        for (c = 1; c <= clauses; c++) {
          name = bare(clause[c])
          if (name == "") continue
          candidates = (name in installed ? name : "") " " providers[name]
          k = split(candidates, candidate, " ")
          for (j = 1; j <= k; j++)
            if (candidate[j] != "" && !(candidate[j] in seen)) { seen[candidate[j]] = 1; queue[++n] = candidate[j] }
        }
      }
      for (i = 1; i <= n; i++) print queue[i]
    }' | sort -u >"$scratch/closure"

# pkg-config sees the .pc files of those packages alone.
mkdir "$scratch/pkgconfig"
# shellcheck disable=SC2046 # one package a word
dpkg-query -L $(cat "$scratch/closure") 2>/dev/null | grep -E '/pkgconfig/[^/]+\.pc$' | sort -u |
  while read -r pc; do
    [ -f "$pc" ] && ln -sf "$pc" "$scratch/pkgconfig/"
  done
[ -e "$scratch/pkgconfig/gdlib.pc" ] || { echo "FAIL: libgd-dev's gdlib.pc is not among the build set's"; exit 1; }

export PKG_CONFIG_LIBDIR=$scratch/pkgconfig
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH
if ! "$cmake" -S "$source_dir" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DRATESCOPE_TESTS=OFF \
     -DCMAKE_CXX_COMPILER=g++ >"$scratch/configure.log" 2>&1; then
  echo "FAIL: a Release build without the tests does not configure with the build-only set's pkg-config modules:"
  cat "$scratch/configure.log"
  exit 1
fi

# What CMake found outside pkg-config (Boost's and nlohmann-json's config
# files, libgd's archive) must come from the same packages.
grep -E '^[A-Za-z0-9_]+_(DIR|ARCHIVE):[A-Z]+=/' "$scratch/build/CMakeCache.txt" | sed 's/^[^=]*=//' |
  while read -r path; do
    owners=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | sed 's/: .*//; s/, /\n/g; s/:[a-z0-9]*$//' |
             sed 's/:[a-z0-9]*$//')
    [ -n "$owners" ] || continue  # a path no package owns (a build folder)
    grep -qxFf <(printf '%s\n' "$owners") "$scratch/closure" ||
      { echo "FAIL: the build takes $path from $owners, which the build-only set does not install"; exit 1; }
  done || fail=1

[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"

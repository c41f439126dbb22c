#!/usr/bin/env bash
# Builds the Debian package with cpack, checks its control fields and its
# dependencies, unpacks it into a scratch root with dpkg -x and uses what a
# user gets from it: the installed binary (--version and a console run on the
# sample), the drawing module where the binary looks for it, `man ratescope`
# and the bash completion loaded on demand.
# Arguments: the build tree, the expected version, the sample, the build
# tree's own ratescope (whose console output the installed one must match),
# the module's folder under the prefix and that folder seen from the bindir.
set -uo pipefail
build=$1 version=$2 sample=$3 built_binary=$4 module_dir=$5 module_from_bin=$6
export LC_ALL=C.UTF-8

for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ratescope-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail=0
check() {  # message, then a command that must succeed
  local message=$1
  shift
  if ! "$@"; then
    echo "FAIL: $message"
    fail=1
  fi
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  echo "FAIL: cpack did not build the package:"
  cat "$scratch/cpack.log"
  exit 1
fi
debs=("$scratch"/out/ratescope_"$version"_*.deb)
if [ ! -f "${debs[0]}" ]; then
  echo "FAIL: no ratescope_${version}_<arch>.deb was made:"
  ls -l "$scratch/out"
  exit 1
fi
deb=${debs[0]}

field() { dpkg-deb --field "$deb" "$1"; }
check "the package is not named ratescope: $(field Package)" test "$(field Package)" = ratescope
check "the package's version is $(field Version), not $version" test "$(field Version)" = "$version"
check "the package's section is $(field Section), not sound" test "$(field Section)" = sound
depends=$(field Depends)
# The package names alone, one a line: "libc6 (>= 2.34), a | b" gives libc6, a, b.
depended=$(tr ',|' '\n\n' <<<"$depends" | awk 'NF { print $1 }')

dpkg -x "$deb" "$scratch/root"
root=$scratch/root
for file in usr/bin/ratescope usr/share/bash-completion/completions/ratescope \
            usr/share/doc/ratescope/README.md usr/share/doc/ratescope/LICENSE \
            usr/share/doc/ratescope/CHANGELOG.md usr/share/doc/ratescope/copyright \
            usr/share/doc/ratescope/changelog.gz; do
  check "the package has no /$file" test -f "$root/$file"
done
installed=$root/usr/bin/ratescope
check "the installed ratescope is not executable" test -x "$installed"

# The drawing module lies in the program's folder of the libdir, where the
# binary looks for it from its own folder, as a shared object (not
# executable) that exports its three entry points alone.
module=$root/usr/$module_dir/ratescope-chart.so
check "the package has no /usr/$module_dir/ratescope-chart.so" test -f "$module"
check "the binary looks for the module in $module_from_bin, not where it is installed" \
  test "$(realpath -m "$root/usr/bin/$module_from_bin")" = "$(realpath -m "$(dirname "$module")")"
check "the module is executable" test ! -x "$module"
if command -v nm >/dev/null && [ -f "$module" ]; then
  exported=$(nm -D --defined-only "$module" | awk '{ print $3 }' | sort | tr '\n' ' ')
  check "the module exports more or less than its entry points: $exported" \
    test "$exported" = "rs_chart_module_version rs_chart_prepare rs_chart_render_pdf rs_chart_render_pixels rs_chart_render_png "
fi
check "Depends does not name fonts-dejavu-core, the module's font: $depends" \
  grep -qFx fonts-dejavu-core <<<"$depended"

# Every library the installed binary and the module need themselves must
# come from a package that Depends names. The owner is looked up by the
# folder and name where the loader finds the library:
# /lib/x86_64-linux-gnu/libm.so.6 is libc6's, not libc6-i386's, whichever
# of /lib and /usr/lib dpkg has it under.
if command -v readelf >/dev/null && command -v ldd >/dev/null; then
  for elf in "$installed" "$module"; do
    [ -f "$elf" ] || continue
    found=$(ldd "$elf")
    while read -r soname; do
      # ldd names the dynamic loader by its path alone.
      path=$(awk -v name="$soname" '($1 == name && $2 == "=>") { print $3 }
                                    ($1 ~ ("/" name "$")) { print $1 }' <<<"$found" | head -n 1)
      owner=$(dpkg-query -S "*/$(basename "$(dirname "$path")")/$soname" 2>/dev/null |
              head -n 1 | cut -d: -f1)
      if [ -z "$owner" ]; then
        echo "FAIL: no installed package provides $soname (found at '$path')"
        fail=1
      elif ! grep -qFx "$owner" <<<"$depended"; then
        echo "FAIL: $(basename "$elf") needs $soname from $owner, which Depends lacks: $depends"
        fail=1
      fi
    done < <(readelf -d "$elf" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
  done
fi

# GD is either loaded from libgd3 or linked in, and then its licence notice
# must come with the package.
if readelf -d "$installed" | grep -qF '[libgd.so.'; then
  check "Depends does not name libgd3: $depends" grep -qFx libgd3 <<<"$depended"
else
  check "libgd is linked in but its notice is not in /usr/share/doc/ratescope/copyright" \
    grep -q '^License: GD' "$root/usr/share/doc/ratescope/copyright"
fi

# lintian, where installed, finds no error and no warning, but for the one
# override the package ships (libgd linked in).
if command -v lintian >/dev/null; then
  findings=$(lintian --pedantic --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EW]: ')
  check "lintian reports: $findings" test -z "$findings"
else
  echo "NOTE: lintian is not installed, so the package was not checked by it"
fi

out=$("$installed" --version 2>&1)
code=$?
check "the installed ratescope --version ended with $code: $out" test "$code" -eq 0
check "--version shows no banner for $version: $out" grep -q "^ratescope $version " <<<"$out"
check "--version shows no Boost version: $out" grep -q '^Boost version: ' <<<"$out"

out=$("$installed" "$sample" 2>"$scratch/stderr")
code=$?
check "the installed ratescope ended with $code on the sample: $(cat "$scratch/stderr")" test "$code" -eq 0
for line in '* Bitrate plot:' '[128kbps]: ' '[invalid]: ' 'Average bitrate is '; do
  check "the console run printed no '$line'" grep -qF -- "$line" <<<"$out"
done
expected=$("$built_binary" "$sample" 2>/dev/null)
check "the installed ratescope prints another report than the one built" test "$out" = "$expected"

if command -v man >/dev/null; then
  page=$(MANPAGER=cat MANWIDTH=80 man -M "$root/usr/share/man" ratescope 2>&1)
  check "man ratescope does not show the installed page: $page" \
    grep -qE '^ +ratescope - show the bitrate distribution' <<<"$page"
else
  echo "NOTE: man is not installed, so the installed page was not opened"
fi

loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  # bash-completion finds the file by the command's name in the data dirs.
  # shellcheck disable=SC2016
  offered=$(XDG_DATA_DIRS="$root/usr/share" bash --norc --noprofile -c '
    source "$1" || exit 1
    __load_completion ratescope || exit 1
    COMP_WORDS=(ratescope -p "") COMP_CWORD=2
    function=$(complete -p ratescope | sed -nE "s/.*-F ([^ ]+).*/\1/p")
    "$function" ratescope "" -p
    echo "${COMPREPLY[*]}"' bash "$loader" 2>&1)
  check "bash-completion does not load the installed completion: $offered" \
    test "$offered" = "console gd chart list"
else
  echo "NOTE: bash-completion is not installed, so its loading was not tried"
fi

[ "$fail" -eq 0 ] && echo "PASS: $(basename "$deb") installs a working ratescope"
exit "$fail"

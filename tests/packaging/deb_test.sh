#!/usr/bin/env bash
# Builds the Debian packages with cpack: ratescope (the program, its chart
# module and the Python module), libratescope0 (the shared library) and
# libratescope-dev (its header, link and pkg-config file). Checks each one's
# control fields, files, dependencies and lintian's verdict; unpacks the
# three into one scratch root with dpkg -x and uses what a user gets from
# them: the installed binary (--version and a console run on the sample),
# the drawing module where the binary looks for it, `man ratescope`, the
# bash completion loaded on demand, a C program built with the installed
# header and pkg-config file and run against the installed library, and the
# Python module on that library.
# Arguments: the build tree, the expected version, the sample, the build
# tree's own ratescope (whose console output the installed one must match),
# the module's folder under the prefix and that folder seen from the bindir,
# then the libdir, the includedir and the Python module's folder, each under
# the prefix.
set -uo pipefail
build=$1 version=$2 sample=$3 built_binary=$4 module_dir=$5 module_from_bin=$6
libdir=$7 includedir=$8 python_dir=$9
export LC_ALL=C.UTF-8

for tool in cpack dpkg-deb lintian cc pkg-config; do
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
  echo "FAIL: cpack did not build the packages:"
  cat "$scratch/cpack.log"
  exit 1
fi

# Each package with its section; no other package may be made.
packages=(ratescope libratescope0 libratescope-dev)
declare -A section=([ratescope]=sound [libratescope0]=libs [libratescope-dev]=libdevel)
declare -A deb
for package in "${packages[@]}"; do
  found=("$scratch"/out/"$package"_"$version"_*.deb)
  if [ ! -f "${found[0]}" ]; then
    echo "FAIL: no ${package}_${version}_<arch>.deb was made:"
    ls -l "$scratch/out"
    exit 1
  fi
  deb[$package]=${found[0]}
done
made=$(find "$scratch/out" -maxdepth 1 -name '*.deb' | wc -l)
check "cpack made $made packages, not ${#packages[@]}: $(ls "$scratch/out")" test "$made" -eq "${#packages[@]}"

field() { dpkg-deb --field "${deb[$1]}" "$2"; }  # package, field
# The package names of a relation field alone, one a line: "libc6 (>= 2.34),
# a | b" gives libc6, a, b.
names() { tr ',|' '\n' <<<"$1" | awk 'NF { print $1 }'; }
# The files and links of a package, without "./", one a line.
contents() { dpkg-deb --fsys-tarfile "${deb[$1]}" | tar -t | sed 's|^\./||' | grep -v -e '/$' -e '^$'; }

declare -A summaries
for package in "${packages[@]}"; do
  check "$package is named $(field "$package" Package)" test "$(field "$package" Package)" = "$package"
  check "$package's version is $(field "$package" Version), not $version" \
    test "$(field "$package" Version)" = "$version"
  check "$package's section is $(field "$package" Section), not ${section[$package]}" \
    test "$(field "$package" Section)" = "${section[$package]}"
  summary=$(field "$package" Description | head -n 1)
  check "$package's summary '$summary' is empty or another package's too" \
    test -n "$summary" -a -z "${summaries[$summary]:-}"
  summaries[$summary]=$package
  contents "$package" >"$scratch/$package.files"
done

# Where each file belongs. The library's packages hold what is listed and
# their documents, no more; the program's holds its list and none of the
# library's files under any name; no file is in two packages, which dpkg
# would refuse to install.
expect_files() {  # package, then its files under /usr
  local package=$1 file
  shift
  for file in "$@" "share/doc/$package/copyright" "share/doc/$package/changelog.gz"; do
    check "$package has no /usr/$file" grep -qFx "usr/$file" "$scratch/$package.files"
  done
}
expect_files ratescope bin/ratescope "$module_dir/ratescope-chart.so" "$python_dir/__init__.py" \
  share/man/man1/ratescope.1.gz share/bash-completion/completions/ratescope \
  share/doc/ratescope/README.md share/doc/ratescope/LICENSE share/doc/ratescope/CHANGELOG.md
expect_files libratescope0 "$libdir/libratescope.so.0" "$libdir/libratescope.so.$version"
expect_files libratescope-dev "$includedir/ratescope.h" "$libdir/libratescope.so" \
  "$libdir/pkgconfig/ratescope.pc"
for package in libratescope0 libratescope-dev; do
  extra=$(grep -vxE "usr/share/doc/$package/(copyright|changelog\\.gz)" "$scratch/$package.files" |
          grep -vxE "usr/$libdir/(libratescope\\.so(\\.[0-9.]+)?|pkgconfig/ratescope\\.pc)|usr/$includedir/ratescope\\.h")
  check "$package holds more than its files: $extra" test -z "$extra"
done
check "libratescope0 holds the link or the pkg-config file that building takes" \
  test -z "$(grep -E '/libratescope\.so$|\.pc$' "$scratch/libratescope0.files")"
check "libratescope-dev holds the library itself" \
  test -z "$(grep -E '/libratescope\.so\.' "$scratch/libratescope-dev.files")"
stray=$(grep -E '(^|/)(libratescope\.so[^/]*|ratescope\.h|ratescope\.pc)$' "$scratch/ratescope.files")
check "ratescope holds the library's files: $stray" test -z "$stray"
shared=$(cat "$scratch"/*.files | sort | uniq -d)
check "files in more than one package: $shared" test -z "$shared"

# `cmake --install` installs what the packages hold together: every install
# rule is in one of them.
if cmake --install "$build" --prefix "$scratch/install" >"$scratch/install.log" 2>&1; then
  packaged=$(cat "$scratch"/*.files | sort)
  all=$(cd "$scratch/install" && find . ! -type d | sed 's|^\./|usr/|' | sort)
  check "cmake --install and the packages differ (< packaged, > installed):
$(diff <(echo "$packaged") <(echo "$all"))" test "$packaged" = "$all"
else
  echo "FAIL: cmake --install failed:"
  cat "$scratch/install.log"
  fail=1
fi

# The control fields that tie the packages together: the development files
# and the Python module want the library of their own version; the
# library's package tells dpkg-shlibdeps who provides its soname (any later
# version will do) and lets dpkg's ldconfig trigger, not a maintainer
# script, update the loader's cache.
check "libratescope-dev does not depend on libratescope0 (= $version): $(field libratescope-dev Depends)" \
  grep -qF "libratescope0 (= $version)" <<<"$(field libratescope-dev Depends)"
check "ratescope does not depend on libratescope0 (= $version): $(field ratescope Depends)" \
  grep -qF "libratescope0 (= $version)" <<<"$(field ratescope Depends)"
check "ratescope does not depend on python3, which runs its module: $(field ratescope Depends)" \
  grep -qFx python3 <<<"$(names "$(field ratescope Depends)")"
control=$(dpkg-deb --ctrl-tarfile "${deb[libratescope0]}" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | paste -sd ' ')
check "libratescope0's control members are '$control', not control md5sums shlibs triggers" \
  test "$control" = "control md5sums shlibs triggers"
shlibs=$(dpkg-deb --info "${deb[libratescope0]}" shlibs 2>&1)
check "libratescope0's shlibs says '$shlibs'" test "$shlibs" = "libratescope 0 libratescope0 (>= $version)"
triggers=$(dpkg-deb --info "${deb[libratescope0]}" triggers 2>&1)
check "libratescope0's triggers say '$triggers'" test "$triggers" = "activate-noawait ldconfig"

# lintian finds no error and no warning in any package, but for the one
# override the program's package ships (libgd linked in).
for package in "${packages[@]}"; do
  findings=$(lintian --pedantic --tag-display-limit 0 "${deb[$package]}" 2>/dev/null | grep -E '^[EW]: ')
  check "lintian reports in $package: $findings" test -z "$findings"
done

root=$scratch/root
for package in "${packages[@]}"; do
  dpkg -x "${deb[$package]}" "$root"
done
installed=$root/usr/bin/ratescope
check "the installed ratescope is not executable" test -x "$installed"

# The drawing module lies in the program's folder of the libdir, where the
# binary looks for it from its own folder, as a shared object (not
# executable) that exports its entry points alone.
module=$root/usr/$module_dir/ratescope-chart.so
check "the binary looks for the module in $module_from_bin, not where it is installed" \
  test "$(realpath -m "$root/usr/bin/$module_from_bin")" = "$(realpath -m "$(dirname "$module")")"
check "the module is executable" test ! -x "$module"
if command -v nm >/dev/null && [ -f "$module" ]; then
  exported=$(nm -D --defined-only "$module" | awk '{ print $3 }' | sort | tr '\n' ' ')
  check "the module exports more or less than its entry points: $exported" \
    test "$exported" = "rs_chart_module_version rs_chart_prepare rs_chart_render_pdf rs_chart_render_pixels rs_chart_render_png "
fi
check "ratescope's Depends does not name fonts-dejavu-core, the module's font: $(field ratescope Depends)" \
  grep -qFx fonts-dejavu-core <<<"$(names "$(field ratescope Depends)")"

# The library goes by its soname, through the link in libratescope0; the
# development link leads to the same file.
library=$root/usr/$libdir/libratescope.so.0
if command -v readelf >/dev/null && [ -e "$library" ]; then
  soname=$(readelf -d "$library" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')
  check "the installed library's soname is '$soname', not libratescope.so.0" test "$soname" = libratescope.so.0
fi
check "/usr/$libdir/libratescope.so does not lead to the installed library" \
  test "$(realpath -m "$root/usr/$libdir/libratescope.so")" = "$(realpath -m "$library")"

# Every library that a package's executables and shared objects need
# themselves must come from a package that its Depends names. The owner is
# looked up by the folder and name where the loader finds the library:
# /lib/x86_64-linux-gnu/libm.so.6 is libc6's, not libc6-i386's, whichever
# of /lib and /usr/lib dpkg has it under.
needs_depended() {  # package, then its ELF files
  local package=$1 elf found soname path owner depended
  shift
  depended=$(names "$(field "$package" Depends)")
  for elf in "$@"; do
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
        echo "FAIL: $(basename "$elf") needs $soname from $owner, which $package's Depends lacks: $depended"
        fail=1
      fi
    done < <(readelf -d "$elf" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
  done
}
if command -v readelf >/dev/null && command -v ldd >/dev/null; then
  needs_depended ratescope "$installed" "$module"
  needs_depended libratescope0 "$(realpath "$library")"
fi

# GD is either loaded from libgd3 or linked in, and then its licence notice
# must come with the program's package.
if readelf -d "$installed" | grep -qF '[libgd.so.'; then
  check "ratescope's Depends does not name libgd3" grep -qFx libgd3 <<<"$(names "$(field ratescope Depends)")"
else
  check "libgd is linked in but its notice is not in /usr/share/doc/ratescope/copyright" \
    grep -q '^License: GD' "$root/usr/share/doc/ratescope/copyright"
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
program_json=$("$installed" --format json "$sample" 2>/dev/null)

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

# A C program built the way the header says, with pkg-config reading the
# installed ratescope.pc alone (which finds its prefix from its own place),
# and run against the installed library: its record of the sample is the
# line the installed program writes.
pc_dir=$root/usr/$libdir/pkgconfig
pc() { PKG_CONFIG_LIBDIR=$pc_dir PKG_CONFIG_PATH='' pkg-config "$@" ratescope; }
check "pkg-config gives version '$(pc --modversion 2>&1)', not $version" test "$(pc --modversion 2>&1)" = "$version"
check "pkg-config's includedir $(pc --variable=includedir) is not the installed one" \
  test "$(realpath -m "$(pc --variable=includedir)")" = "$(realpath -m "$root/usr/$includedir")"
cat >"$scratch/record.c" <<'EOF'
#include <ratescope.h>
#include <stdio.h>

int main(int argc, char** argv) {
  rs_record* record = NULL;
  char* json = NULL;
  int code;
  if (argc != 2) return 2;
  code = rs_analyse_path(argv[1], NULL, &record);
  if (record == NULL || rs_record_json(record, &json) != 0) {
    fprintf(stderr, "no record of %s (%d)\n", argv[1], code);
    return 1;
  }
  printf("%s\n%s\n", rs_version(), json);
  rs_string_free(json);
  rs_record_free(record);
  return code;
}
EOF
# shellcheck disable=SC2046  # pkg-config's flags are words
if cc -std=c99 -Wall -Wextra -Werror -o "$scratch/record" "$scratch/record.c" $(pc --cflags --libs) \
     >"$scratch/cc.log" 2>&1; then
  loaded=$(LD_LIBRARY_PATH=$root/usr/$libdir ldd "$scratch/record" |
           awk '$1 == "libratescope.so.0" { print $3 }')
  check "the C program loads libratescope.so.0 from '$loaded', not the installed library" \
    test "$(realpath -m "$loaded")" = "$(realpath -m "$library")"
  out=$(LD_LIBRARY_PATH=$root/usr/$libdir "$scratch/record" "$sample" 2>&1)
  code=$?
  check "the C program ended with $code on the sample: $out" test "$code" -eq 0
  check "the installed library says its version is $(head -n 1 <<<"$out"), not $version" \
    test "$(head -n 1 <<<"$out")" = "$version"
  check "the installed library's record of the sample is not the installed program's JSON line" \
    test "$(tail -n +2 <<<"$out")" = "$program_json"
else
  echo "FAIL: a C program does not build with the installed header and pkg-config file:"
  cat "$scratch/cc.log"
  fail=1
fi

# The Python module of the program's package analyses through the library
# of libratescope0, found where the loader looks. Its record has the keys
# of the checks of the audio from the library's readers: where the
# program's line has them too, they must be the same.
if command -v python3 >/dev/null; then
  # shellcheck disable=SC2016
  out=$(env -u RATESCOPE_LIBRARY PYTHONPATH="$root/usr/$(dirname "$python_dir")" \
        LD_LIBRARY_PATH="$root/usr/$libdir" python3 -c '
import json, sys
import ratescope
print(ratescope.__file__)
record, expected = ratescope.analyse(sys.argv[1]), json.loads(sys.argv[2])
checks = ("audio_checksum", "frame_crc", "side_information")
print(all(record[k] is not None for k in ("audio_checksum", "side_information")) and
      {k: v for k, v in record.items() if k in expected or k not in checks} == expected)' "$sample" "$program_json" 2>&1)
  check "the installed Python module is not the one imported: $out" \
    test "$(realpath -m "$(head -n 1 <<<"$out")")" = "$(realpath -m "$root/usr/$python_dir/__init__.py")"
  check "the installed Python module's record of the sample is not the installed program's: $out" \
    test "$(tail -n 1 <<<"$out")" = True
else
  echo "NOTE: python3 is not installed, so the Python module was not tried"
fi

[ "$fail" -eq 0 ] && echo "PASS: $(cd "$scratch/out" && echo *.deb) install a working ratescope and libratescope"
exit "$fail"

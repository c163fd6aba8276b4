#!/usr/bin/env bash
# Installs the build into a staging folder, as the Debian package does
# (prefix /usr), and checks what a desktop user and a packager expect there:
#   - the programs, the desktop entry, the metainfo, the icons, the
#     "Shred with Quarn" of each file manager;
#   - a man page for each program, compressed with gzip -9n (no name, no
#     time stamp), that renders without warnings and names every option
#     that the program's --help lists;
#   - /usr/share/doc/quarn (the package's name, lower case) holding the
#     copyright file, the compressed changelog, whose newest entry is
#     this version, and the report's schema.
#
#   package_contents.sh BUILD_DIR VERSION GUI_BUILT(ON|OFF)
set -euo pipefail
build=$1 version=$2 gui=$3
stage=$(mktemp -d "${TMPDIR:-/tmp}/quarn-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$stage cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 ||
  { cat "$stage.log" >&2; rm -f "$stage.log"; exit 1; }
rm -f "$stage.log"
usr=$stage/usr

programs=(quarn-shred)
[ "$gui" = ON ] && programs+=(quarn)
expected=(bin/quarn-shred share/doc/quarn/copyright share/doc/quarn/changelog.gz
  share/doc/quarn/report.schema.json share/man/man1/quarn-shred.1.gz)
if [ "$gui" = ON ]; then
  expected+=(bin/quarn share/man/man1/quarn.1.gz
    share/applications/org.drevanok.Quarn.desktop
    share/metainfo/org.drevanok.Quarn.metainfo.xml
    share/icons/hicolor/scalable/apps/org.drevanok.Quarn.svg
    share/icons/hicolor/48x48/apps/org.drevanok.Quarn.png
    share/lintian/overrides/quarn
    share/kio/servicemenus/org.drevanok.Quarn.servicemenu.desktop
    share/nemo/actions/org.drevanok.Quarn.nemo_action
    share/nautilus-python/extensions/quarn_nautilus.py
    share/file-manager/actions/org.drevanok.Quarn.desktop
    share/Thunar/sendto/org.drevanok.Quarn.desktop)
fi
for path in "${expected[@]}"; do
  [ -f "$usr/$path" ] || fail "not installed: /usr/$path"
done
# The documents go by the package's name only: no folder of another case.
for folder in "$usr"/share/doc/*; do
  [ "$(basename "$folder")" = quarn ] || fail "a documents folder named $(basename "$folder")"
done

# gzip -9n: the header's flags byte names no file (bit 3), the time stamp
# (bytes 4 to 7) is zero, and the extra flags byte says best compression.
gzip_n9() {
  local header
  header=$(od -An -tu1 -N10 "$1" | tr -s ' ' ' ')
  read -r -a b <<<"$header"
  [ "${b[0]}" = 31 ] && [ "${b[1]}" = 139 ] && [ $((b[3] & 8)) = 0 ] &&
    [ "${b[4]}${b[5]}${b[6]}${b[7]}" = 0000 ] && [ "${b[8]}" = 2 ]
}
for file in "$usr"/share/man/man1/*.gz "$usr"/share/doc/quarn/changelog.gz; do
  [ -f "$file" ] || continue
  gzip_n9 "$file" || fail "${file#"$stage"} is not compressed with gzip -9n"
  gzip -t "$file" || fail "${file#"$stage"} does not decompress"
done

# The options a man page names, from its source: \- is a minus, and the
# font changes go.
page_text() { gzip -dc "$1" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g'; }
for program in "${programs[@]}"; do
  page=$usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  gzip -dc "$page" | sed -n 1,5p | grep "^\.TH $(echo "$program" | tr a-z A-Z) 1 " >/dev/null ||
    fail "$program.1 has no .TH line for $program in section 1"
  help=$("$usr/bin/$program" --help 2>&1) || true
  options=$(grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
  text=$(page_text "$page")
  for option in $options; do
    grep -qF -- "$option" <<<"$text" || fail "$program.1 does not describe $option, which --help lists"
  done
  if command -v groff >/dev/null; then
    warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1 || true)
    [ -z "$warnings" ] || fail "$program.1: groff warns: $warnings"
  fi
done

# The copyright file in the machine-readable format, naming the licence of
# every file; the changelog's newest entry is this version.
copyright=$usr/share/doc/quarn/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
  grep -q '^Files: \*$' "$copyright" || fail "the copyright file has no stanza for every file"
fi
changelog=$usr/share/doc/quarn/changelog.gz
if [ -f "$changelog" ]; then
  first=$(gzip -dc "$changelog" | head -n 1)
  [[ $first == "quarn ($version) "* ]] || fail "the changelog's newest entry is '$first', not version $version"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s); installed files:" >&2
  (cd "$stage" && find . -type f | sort) >&2
  exit 1
fi
echo "package contents as expected: ${#expected[@]} files, ${#programs[@]} man page(s)"

#!/usr/bin/env bash
# The Debian package as a user's machine gets it: cpack builds it from the
# build tree; its listing, its control fields, its programs run from an
# extracted copy, its desktop entry, AppStream metadata and man pages
# through their validators, its bash completion driven as bash drives it,
# and lintian.
#   PackageTest.sh BUILD_DIR VERSION ACCESS_FILE LICENSE MIME_PROBE ACE_FILE
set -euo pipefail
build=$1 version=$2 access=$3 license=$4 mime_probe=$5 ace=$6
work=$(mktemp -d /tmp/varnook-package-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/out/varnook_"$version"_*.deb)

# What it holds.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/list"
for path in /usr/bin/varnook /usr/bin/varnook-cli /usr/bin/varnook-jet-check \
  /usr/share/man/man1/varnook.1.gz /usr/share/man/man1/varnook-cli.1.gz \
  /usr/share/man/man1/varnook-jet-check.1.gz \
  /usr/share/bash-completion/completions/varnook-cli \
  /usr/share/applications/org.varnook.Varnook.desktop \
  /usr/share/metainfo/org.varnook.Varnook.metainfo.xml \
  /usr/share/mime/packages/varnook.xml \
  /usr/share/doc/varnook/copyright /usr/share/doc/varnook/changelog.gz; do
  grep -qxF "$path" "$work/list" || fail "the package lacks $path"
done
for size in 16 22 24 32 48 64 128 256; do
  grep -qxF "/usr/share/icons/hicolor/${size}x${size}/apps/varnook.png" "$work/list" || fail "no ${size}px icon"
done
# Nothing of the build or the tests.
if grep -v -E '^/usr/(bin|share)/' "$work/list" | grep -v -xE '/|/usr/'; then fail "files outside /usr/bin and /usr/share"; fi

# The run-time dependencies: the libraries dpkg-shlibdeps found, and what the
# programs load by name.
# The package names a field lists, one a line (alternatives and versions
# left aside).
names() { dpkg-deb -f "$deb" "$1" | tr ',|' '\n\n' | awk 'NF {print $1}'; }
for package in libqt6widgets6 libqt6gui6 libqt6network6 libsqlite3-0 libmdb3 libodbc2 libxlsxwriter4 fonts-noto-cjk; do
  names Depends | grep -qxF "$package" || fail "Depends lacks $package: $(dpkg-deb -f "$deb" Depends)"
done
for package in qt6-translations-l10n tdsodbc qt6-image-formats-plugins; do
  names Recommends | grep -qxF "$package" || fail "Recommends lacks $package: $(dpkg-deb -f "$deb" Recommends)"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"

# The programs, from an extracted copy, with no display at all.
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
[ "$("${no_display[@]}" "$usr/bin/varnook" --version)" = "varnook $version" ] || fail "varnook --version"
"${no_display[@]}" "$usr/bin/varnook" --help | grep -q "varnook-cli" || fail "varnook --help"
[ "$("${no_display[@]}" "$usr/bin/varnook-cli" --version)" = "varnook-cli $version" ] || fail "varnook-cli --version"
"$usr/bin/varnook-cli" tables "$access" | grep -qx Employees || fail "varnook-cli tables"
"$usr/bin/varnook-jet-check" "$access" | grep -q ": clean$" || fail "varnook-jet-check"

# The desktop's files through their validators.
desktop-file-validate "$usr/share/applications/org.varnook.Varnook.desktop" || fail "desktop-file-validate"
grep -qx "Exec=varnook %f" "$usr/share/applications/org.varnook.Varnook.desktop" || fail "Exec without %f"
grep -qx "MimeType=application/vnd.ms-access;application/vnd.sqlite3;" \
  "$usr/share/applications/org.varnook.Varnook.desktop" || fail "MimeType"
appstreamcli validate --no-net "$usr/share/metainfo/org.varnook.Varnook.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "appstreamcli validate"; }
# A file manager finds the desktop entry's types for every database: an
# Access 2007 file (.accdb, or by its content alone) as well, with the
# package's addition to the shared MIME database.
mkdir -p "$work/mime/mime/packages"
cp "$usr/share/mime/packages/varnook.xml" "$work/mime/mime/packages/"
update-mime-database "$work/mime/mime"
cp "$ace" "$work/access.accdb"
cp "$ace" "$work/access-2007"
sqlite3 "$work/sample.db" "create table t(x)"
types=$(XDG_DATA_DIRS="$work/mime:/usr/share" "$mime_probe" "$access" "$work/access.accdb" "$work/access-2007" \
  "$work/sample.db" | cut -f2 | tr '\n' ' ')
[ "$types" = "application/vnd.ms-access application/vnd.ms-access application/vnd.ms-access application/vnd.sqlite3 " ] ||
  fail "MIME types: $types"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/org.varnook.Varnook.metainfo.xml" ||
  fail "the metainfo's release is not $version"
zcat "$usr/share/doc/varnook/changelog.gz" | head -1 | grep -qF "varnook ($version)" ||
  fail "the changelog's last entry is not $version"
# The copyright file holds the license's terms, line by line.
sed -n '/^Permission/,$p' "$license" | sed -e 's/^$/./' -e 's/^/ /' >"$work/terms"
grep -qF -f "$work/terms" "$usr/share/doc/varnook/copyright" &&
  [ "$(grep -cxF -f "$work/terms" "$usr/share/doc/varnook/copyright")" -eq "$(wc -l <"$work/terms")" ] ||
  fail "the copyright file does not hold LICENSE's terms"
for page in varnook varnook-cli varnook-jet-check; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done

# The completion, as bash calls it (COMP_WORDS, COMP_CWORD), with the
# extracted varnook-cli on the PATH and the Access file's folder as the
# working directory.
cat >"$work/complete.sh" <<'SCRIPT'
source /usr/share/bash-completion/bash_completion
source "$1"
shift
COMP_WORDS=(varnook-cli "$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
_varnook_cli varnook-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "
SCRIPT
completes() {
  local expected=$1
  shift
  local got
  got=$(cd "$(dirname "$access")" && PATH="$usr/bin:$PATH" bash "$work/complete.sh" \
    "$usr/share/bash-completion/completions/varnook-cli" "$@")
  [ "$got" = "$expected" ] || fail "completing '$*': got '$got', expected '$expected'"
}
db=$(basename "$access")
completes "export " ex
completes "--all --encoding --help --json --key --name-field --output --row --unwrap-ole " export --
completes "$db " export "${db:0:3}"
completes "Order\\ Details Orders " export --row 1 "$db" Or
completes "Photo PostalCode " export "$db" Employees P
completes "" export "$db" Employees --row ""
completes "Order\\ Details " fields "'$db'" "Order\\ "
# Every command and option the program knows is completed.
commands=$("$usr/bin/varnook-cli" --help | sed -n '/^命令：/,/^$/p' | awk 'NF > 1 {print $1}' | LC_ALL=C sort)
for command in $commands; do
  completes "$command " "$command"
  for option in $("$usr/bin/varnook-cli" "$command" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
    got=$(cd "$work" && PATH="$usr/bin:$PATH" bash "$work/complete.sh" \
      "$usr/share/bash-completion/completions/varnook-cli" "$command" "$option")
    [[ " $got" == *" $option "* ]] || fail "completing '$command $option': got '$got'"
  done
done

lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail lintian; }

[ "$failures" -eq 0 ] || exit 1
echo "package test: $(basename "$deb") passed"

#!/usr/bin/env bash
# Validates the menu entries, the software-centre entry and the .qza file type, and checks that
# the file type is recognised by its marker and by its name.
#   packaging/check-desktop-files.sh PACKAGING_DIR
# Exits 77 (a skip for ctest) when the validators are missing.
set -euo pipefail
dir=$(realpath "$1")
for tool in desktop-file-validate appstreamcli update-mime-database; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-desktop-files: $tool is missing (desktop-file-utils, appstream, shared-mime-info); skipped"
        exit 77
    fi
done
fail() { echo "check-desktop-files: $*" >&2; exit 1; }

for entry in "$dir"/*.desktop; do
    # The validator prints hints without failing; any output counts as a fault here.
    out=$(desktop-file-validate "$entry" 2>&1) || fail "$(basename "$entry"): $out"
    [ -z "$out" ] || fail "$(basename "$entry"): $out"
done
grep -qx 'Categories=Office;Finance;.*' "$dir/ua.zvit.zvitprep.desktop" || fail "the client is not in Office;Finance"
for key in 'Name\[uk\]' 'Comment\[uk\]'; do
    grep -q "^$key=" "$dir/ua.zvit.zvitprep.desktop" || fail "the client's entry lacks $key"
done
appstreamcli validate --no-net "$dir"/*.metainfo.xml

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/mime/packages"
cp "$dir/zvit-qza.xml" "$tmp/mime/packages/"
update-mime-database "$tmp/mime" 2>"$tmp/update.log" || { cat "$tmp/update.log" >&2; fail "update-mime-database refused zvit-qza.xml"; }
grep -q 'application/x-qza:\*\.qza' "$tmp/mime/globs2" || fail "no *.qza glob"
# The content check needs gio (libglib2.0-bin); without it the compiled database is enough.
if command -v gio >/dev/null; then
    printf 'Qza!\032\007\000\021\000' >"$tmp/marked.bin"
    printf 'Qza!\032\007\001\021\000' >"$tmp/unmarked.bin"
    printf 'not an archive\n' >"$tmp/named.qza"
    type_of() { XDG_DATA_HOME=$tmp XDG_DATA_DIRS=$tmp:/usr/share gio info -a standard::content-type "$1" | sed -n 's/.*content-type: //p'; }
    [ "$(type_of "$tmp/marked.bin")" = application/x-qza ] || fail "the marker is not recognised: $(type_of "$tmp/marked.bin")"
    [ "$(type_of "$tmp/unmarked.bin")" != application/x-qza ] || fail "a wrong seventh byte still reads as QZA"
    [ "$(type_of "$tmp/named.qza")" = application/x-qza ] || fail "*.qza is not recognised: $(type_of "$tmp/named.qza")"
fi
echo "check-desktop-files: ok"

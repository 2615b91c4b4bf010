#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, checks its contents and its
# dependencies, unpacks it into a throw-away root and starts the programs from there.
#   packaging/check-package.sh BUILD_DIR WORK_DIR
# Exits 77 (a skip for ctest) when the Debian packaging tools are missing.
set -euo pipefail
build=$(realpath "$1")
work=$2

for tool in dpkg-deb dpkg-shlibdeps cpack readelf; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-package: $tool is missing (dpkg-dev, binutils); skipped"
        exit 77
    fi
done

rm -rf "$work"
mkdir -p "$work/out" "$work/home"
work=$(realpath "$work")
fail() { echo "check-package: $*" >&2; exit 1; }

(cd "$work/out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/zvit_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one zvit_*.deb in $work/out"
deb=${debs[0]}
echo "check-package: built $(basename "$deb")"

# Contents: every program, its data and the desktop files, all under /usr, nothing from the
# build tree's tests or benchmarks.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|/$||' >"$work/contents"
for path in \
    ./usr/bin/Kelpak ./usr/bin/zvitprep ./usr/bin/zvitdb ./usr/bin/Formats/tar.fmt ./usr/bin/default.sfx \
    ./usr/lib/zvit/kelpak-windows.so \
    ./usr/share/zvit/Local_Ormena.defaults.ini \
    ./usr/share/zvit/layouts/SaveInt.frf ./usr/share/zvit/layouts/SaveExtAll.frf \
    ./usr/share/applications/ua.zvit.zvitprep.desktop \
    ./usr/share/applications/ua.zvit.Kelpak-extract.desktop \
    ./usr/share/applications/ua.zvit.Kelpak-test.desktop \
    ./usr/share/icons/hicolor/scalable/apps/zvitprep.svg \
    ./usr/share/icons/hicolor/scalable/apps/Kelpak.svg \
    ./usr/share/mime/packages/zvit-qza.xml \
    ./usr/share/metainfo/ua.zvit.zvitprep.metainfo.xml \
    ./usr/share/man/man1/Kelpak.1 ./usr/share/man/man1/zvitprep.1 \
    ./usr/share/bash-completion/completions/Kelpak \
    ./usr/share/doc/zvit/copyright; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
if grep -v -e '^\./usr\(/\|$\)' -e '^\.$' "$work/contents"; then
    fail "the package holds files outside /usr (above)"
fi
if grep -E '_tests?$|_bench$|screenshots$|/usr/local' "$work/contents"; then
    fail "the package holds build-tree programs (above)"
fi

# Dependencies: computed from the libraries the programs link, plus the Qt platform plugins.
depends=$(dpkg-deb -f "$deb" Depends)
echo "check-package: Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for dep in libc6 libstdc++6 libqt6widgets6 libqt6core6 libsqlite3-0 libzip4 qt6-qpa-plugins; do
    grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep"
done

# The throw-away root: the programs start from there with the libraries of the system.
root=$work/root
dpkg-deb -x "$deb" "$root"
for program in Kelpak zvitprep zvitdb default.sfx; do
    if readelf -d "$root/usr/bin/$program" | grep -qE 'RPATH|RUNPATH'; then
        fail "$program keeps a library path from the build"
    fi
done
# The windows are a module loaded when shown: the program itself maps no Qt library.
if readelf -d "$root/usr/bin/Kelpak" | grep -q 'libQt6'; then
    fail "Kelpak links Qt itself; its windows belong in usr/lib/zvit/kelpak-windows.so"
fi
kelpak_version=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$root/usr/bin/Kelpak" --version)
echo "check-package: Kelpak --version: $kelpak_version"
grep -q '1\.0\.0' <<<"$kelpak_version" || fail "Kelpak --version said: $kelpak_version"
client_version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" "$root/usr/bin/zvitprep" --version)
echo "check-package: zvitprep --version: $client_version"
[[ $client_version == "zvitprep "* ]] || fail "zvitprep --version said: $client_version"

# A round trip through the installed archiver writes its settings and log under HOME and
# nothing into the installed tree.
(cd "$root" && find . | sort) >"$work/before"
mkdir -p "$work/data/sub" "$work/unpacked"
printf 'звіт за період\n' >"$work/data/a.txt"
seq 1 5000 >"$work/data/sub/b.txt"
kelpak() { env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME= "$root/usr/bin/Kelpak" "$@" </dev/null; }
(cd "$work/data" && kelpak a -r -y "$work/round.qza" '*.*' >"$work/kelpak.log" 2>&1)
kelpak t -y "$work/round.qza" >>"$work/kelpak.log" 2>&1
kelpak x -y "$work/round.qza" '*.*' "$work/unpacked/" >>"$work/kelpak.log" 2>&1
diff -r "$work/data" "$work/unpacked" || { cat "$work/kelpak.log" >&2; fail "the round trip changed files"; }
# The installed tar module reads what tar writes.
mkdir -p "$work/untarred"
tar -czf "$work/round.tar.gz" -C "$work/data" .
kelpak x -y "$work/round.tar.gz" "$work/untarred/" >>"$work/kelpak.log" 2>&1 ||
    { cat "$work/kelpak.log" >&2; fail "the installed tar module did not extract"; }
diff -r "$work/data" "$work/untarred" || fail "the tar module changed files"
# A self-extracting archive made with the installed module extracts itself.
(cd "$work/data" && kelpak a -r -y -sfx "$work/self.qza" '*.*' >>"$work/kelpak.log" 2>&1)
mkdir -p "$work/self"
(cd "$work/self" && "$work/self.exe" </dev/null >>"$work/kelpak.log" 2>&1) || { cat "$work/kelpak.log" >&2; fail "the self-extracting archive failed"; }
diff -r "$work/data" "$work/self" || fail "the self-extracting archive changed files"
(cd "$root" && find . | sort) >"$work/after"
diff "$work/before" "$work/after" || fail "running the programs wrote into the installed tree"
echo "check-package: ok"

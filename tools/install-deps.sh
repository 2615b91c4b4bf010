#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, only when some are missing.
# Shared by run.sh and test.sh so both stay true on a fresh Debian 12 machine.
set -euo pipefail

packages=(
    cmake g++ make pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
    libsqlite3-dev libcurl4-openssl-dev libzip-dev libpugixml-dev zlib1g-dev libxlsxwriter-dev
    libacl1-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
    dpkg-dev desktop-file-utils appstream shared-mime-info libglib2.0-bin groff-base bash-completion
    python3 python3-pyftpdlib
    fonts-dejavu-core fonts-wqy-microhei
    clang-14 libclang-rt-14-dev
    gzip xz-utils zstd pigz zip unzip xvfb xauth xdotool strace
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the client on a demo database folder.
# ZVIT_DEMO_DIR names the folder the demo lives in (default: demo/ in this checkout); ZVIT_INI names
# the folder of the settings file to use instead of the demo's. Arguments go to zvitprep.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

# The demo: tables in $demo/db, the FTP folder $demo/ftp, the settings file $demo/Local_Ormena.ini.
# Each is made only when missing, so what the client changed there survives the next run.
demo="$(realpath -m "${ZVIT_DEMO_DIR:-demo}")"
if ! compgen -G "$demo/db/*.[dD][bB]" >/dev/null; then
    build/bin/zvitdb demo "$demo/db"
fi
mkdir -p "$demo/ftp" "$demo/flash"
if [ ! -f "$demo/Local_Ormena.ini" ]; then
    cat >"$demo/Local_Ormena.ini" <<INI
Dir=$demo
DB_Dir=$demo/db
Kelpak_Dir=$PWD/build/bin
FTP_KOD_OBJ=1205
FTP_KOD_STAN=1
FTP_KOD_DANPER=45
FTP_Directory=$demo/ftp
INI
fi
# The FTP folder keeps its copy of the settings file, which the transfer carries to the medium.
[ -f "$demo/ftp/Local_Ormena.ini" ] || cp "$demo/Local_Ormena.ini" "$demo/ftp/Local_Ormena.ini"
export ZVIT_INI="${ZVIT_INI:-$demo}"
# A folder offered as a flash drive in the drive-choice dialog, for the transfer and updates.
export ZVIT_MEDIA="${ZVIT_MEDIA:-$demo/flash}"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display; run it in a desktop session or as: xvfb-run -a ./run.sh" >&2
    exit 1
fi
exec build/bin/zvitprep "$@"

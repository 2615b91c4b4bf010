# Sourced by the benchmark scripts: the peer tools they need, installed with apt-get when
# missing (as root, or through sudo when it is there); a tool that still is not there is left
# out of the comparison by the caller.
#   need_tools COMMAND:PACKAGE ...
need_tools() {
  local t missing=()
  for t in "$@"; do
    command -v "${t%%:*}" >/dev/null 2>&1 || missing+=("${t#*:}")
  done
  ((${#missing[@]})) || return 0
  local as_root=()
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "[bench] missing, not root: ${missing[*]}" >&2; return 0; }
    as_root=(sudo)
  fi
  echo "[bench] installing: ${missing[*]}" >&2
  "${as_root[@]}" apt-get update -qq >&2 || true
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >&2 ||
    echo "[bench] some packages could not be installed" >&2
}

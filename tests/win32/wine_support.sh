# Shared by the Windows end-to-end scripts: Wine's settings for the tests, fresh prefixes copied
# from one made once per run, and checks that count failures.
#
# CORVINA_WINE_TEMPLATE names a prefix made by `wineboot -i` (scripts/test makes one per run);
# without it the script makes its own. Every wine server these scripts start is stopped at the end.

export WINEDEBUG=-all
# No menu entries or desktop files on the host, and no Mono or Gecko installer.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
# Wine turns the host's arguments and names into UTF-16 by the host's character set.
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/corvina-wine-XXXXXX")
failures=0

# Every prefix lies in $work (fresh_prefix runs in a subshell, so no list of them reaches here).
# A server left running would outlive the folder and write its registry into it after the removal.
stop_wine() {
  local prefix
  for prefix in "$work"/*/; do
    [ -f "$prefix/system.reg" ] || continue
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_wine EXIT

template=${CORVINA_WINE_TEMPLATE:-}
if [ -z "$template" ]; then
  template=$work/template
  WINEPREFIX=$template wineboot -i >/dev/null 2>&1
  WINEPREFIX=$template wineserver -w
fi

# A fresh prefix copied from the template; its path is printed.
fresh_prefix() {
  local prefix=$work/$1
  cp -a "$template" "$prefix"
  echo "$prefix"
}

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
  if [ "$2" != "$3" ]; then fail "$1: got [$2], expected [$3]"; else echo "ok: $1"; fi
}

# expect_contains WHAT TEXT PART
expect_contains() {
  if [[ "$2" != *"$3"* ]]; then fail "$1: [$3] not found in:
$2"; else echo "ok: $1"; fi
}

finish() {
  if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# The Windows name of a host path under Wine's Z: drive.
windows_name() {
  local path
  path=$(realpath -m "$1")
  echo "Z:${path//\//\\}"
}

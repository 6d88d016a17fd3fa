#!/usr/bin/env bash
# End-to-end runs of setup.exe with its native windows, under Wine on the display the test run
# provides (DISPLAY), each in a fresh Wine prefix (a copy of CORVINA_WINE_TEMPLATE when the test
# run made one, else made here): a Tallyframe base package in C:\Program Files\TF4 and the program
# in C:\dist.
#   1. AutoRun, SelectDialog=0, FinalMessage=0: the main window shows, the installation runs to the
#      end by itself, the payload is installed, exit status 0.
#   2. A damaged setup.dat: the read-failure dialog shows with its caption, text and OK button; the
#      helper presses OK; the program ends with status 1 and C:\Program Files\TF4 is exactly as it
#      was before.
# Usage: end_to_end.sh SETUP_EXE WINDOW_HELPER_EXE
set -euo pipefail
setup_exe=$1
helper_exe=$2
[ -n "${DISPLAY:-}" ] || { echo "end_to_end: no DISPLAY"; exit 1; }
work=$(mktemp -d /tmp/corvina-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A fresh prefix with the base package and the program.
make_prefix() {
  local prefix=$1
  if [ -n "${CORVINA_WINE_TEMPLATE:-}" ] && [ -d "$CORVINA_WINE_TEMPLATE" ]; then
    cp -a "$CORVINA_WINE_TEMPLATE" "$prefix"
  else
    WINEPREFIX="$prefix" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -w
  fi
  local tf4="$prefix/drive_c/Program Files/TF4"
  mkdir -p "$tf4/DELPHI7" "$tf4/VC6" "$prefix/drive_c/dist"
  for f in journal.dat TF4Demo.exe TF4Load.exe TF4Res.exe TF4Setup.exe; do echo "Tallyframe 4.9: $f" > "$tf4/$f"; done
  echo "old unit" > "$tf4/DELPHI7/TF4Unit.pas"
  cp "$setup_exe" "$prefix/drive_c/dist/setup.exe"
  printf '[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\nFinalMessage=0\r\n[Setup]\r\nRun=0\r\n' > "$prefix/drive_c/dist/setup.ini"
}

# The payload: the unit of an environment the base package has, a library folder.
payload="$work/payload"
mkdir -p "$payload/DELPHI7" "$payload/LIB" "$payload/VCNET1"
echo "new unit" > "$payload/DELPHI7/TF4Unit.pas"
echo "Corvina task library" > "$payload/LIB/corvina.lib"
echo "not installed: no VCNET1 in the base package" > "$payload/VCNET1/unit.txt"

# Every file with its size, time, mode and content, every folder with its mode.
snapshot() {
  (cd "$1" && find . -type f -printf '%p %s %T@ %m\n' | sort && find . -type d -printf '%p %m\n' | sort &&
    find . -type f -exec md5sum {} + | sort)
}

failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

echo "== 1. unattended installation"
p1="$work/prefix1"
make_prefix "$p1"
(cd "$payload" && zip -q -r -D -X -P 5837261049372617804938271650493827 "$p1/drive_c/dist/setup.dat" .)
WINEPREFIX="$p1" wine "$helper_exe" "Corvina Install - Программа установки" "" 60 > "$work/seen1.txt" 2>&1 &
helper=$!
# The unattended run may be over within a second: the helper is given time to start watching.
sleep 3
set +e
(cd "$p1/drive_c/dist" && WINEPREFIX="$p1" timeout 120 wine setup.exe </dev/null >"$work/out1.txt" 2>&1)
status=$?
wait $helper
helper_status=$?
set -e
cat "$work/seen1.txt"
tf4="$p1/drive_c/Program Files/TF4"
check "exit status 0 (was $status)" '[ $status -eq 0 ]'
check "the main window was shown" '[ $helper_status -eq 0 ] && grep -q "button: Установка" "$work/seen1.txt"'
check "the unit was replaced" 'grep -q "new unit" "$tf4/DELPHI7/TF4Unit.pas"'
check "the library was installed" '[ -f "$tf4/LIB/corvina.lib" ]'
check "no environment the base package lacks" '[ ! -e "$tf4/VCNET1" ]'
check "the uninstall log was written" '[ -f "$tf4/UNINST/corvina1_0.log" ]'
WINEPREFIX="$p1" wineserver -k 2>/dev/null || true

echo "== 2. damaged setup.dat"
p2="$work/prefix2"
make_prefix "$p2"
(cd "$payload" && zip -q -r -D -X -P 5837261049372617804938271650493827 "$work/good.dat" .)
# The archive with its middle overwritten: the directory is still found, the data is not readable.
cp "$work/good.dat" "$p2/drive_c/dist/setup.dat"
size=$(stat -c %s "$work/good.dat")
printf '%*s' $((size / 2)) '' | tr ' ' 'Z' | dd of="$p2/drive_c/dist/setup.dat" bs=1 seek=30 conv=notrunc status=none
before=$(snapshot "$p2/drive_c/Program Files/TF4")
WINEPREFIX="$p2" wine "$helper_exe" "Ошибка" "OK" 90 > "$work/seen2.txt" 2>&1 &
helper=$!
set +e
(cd "$p2/drive_c/dist" && WINEPREFIX="$p2" timeout 120 wine setup.exe </dev/null >"$work/out2.txt" 2>&1)
status=$?
wait $helper
helper_status=$?
set -e
cat "$work/seen2.txt"
after=$(snapshot "$p2/drive_c/Program Files/TF4")
check "exit status 1 (was $status)" '[ $status -eq 1 ]'
check "the read-failure dialog showed and its OK was pressed" '[ $helper_status -eq 0 ] && grep -q "pressed: OK" "$work/seen2.txt"'
check "its caption" 'grep -q "caption: Ошибка" "$work/seen2.txt"'
check "its text" 'grep -q "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat." "$work/seen2.txt"'
check "its only button is OK" '[ "$(grep -c "^button:" "$work/seen2.txt")" = 1 ]'
check "the installation folder is exactly as it was" '[ "$before" = "$after" ]'
WINEPREFIX="$p2" wineserver -k 2>/dev/null || true

passed=$(( 12 - failures ))
echo "$passed passed, $failures failed"
[ $failures -eq 0 ]

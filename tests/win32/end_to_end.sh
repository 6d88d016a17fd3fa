#!/usr/bin/env bash
# setup.exe end to end under Wine, each run in a fresh prefix: the Tallyframe base package in
# C:\Program Files\TF4 with a TF4Setup.exe that records its start; beside setup.exe its setup.dat
# (Info-ZIP `zip -P`), readme.txt, license.txt and a setup.ini with AutoRun; answers on standard
# input. Runs: a full installation (compared with the Linux build's uninstall log, links read back
# by lnkinfo), a damaged setup.dat, and a file that another Windows process holds open.
#
# Usage: end_to_end.sh WINDOWS_BUILD LINUX_BUILD
set -uo pipefail
build=$(realpath "$1")
linux_build=$(realpath -m "$2")
. "$(dirname "$0")/wine_support.sh"

password=5837261049372617804938271650493827
old_time=1500000000
new_time=1700000000
user=$(ls "$template/drive_c/users" | grep -vx Public | head -1)

# The payload: path, content, modification time.
payload=(
  "Corvina/Corvina.chm|help|$new_time"
  "Corvina/ReadMe.txt|readme|$new_time"
  "MPICH1/Include/MpiCorv.H|mpi header|$new_time"
  "LIB/corvina.lib|library|$new_time"
  "DELPHI7/TF4Unit.pas|delphi 7 unit|$new_time"
  "DELPHI10/TF4Unit.pas|delphi 2006 unit|$new_time"
  "journal.dat|new journal|$new_time"
  "SYSTEM/purgekit.exe|uninstaller|$new_time"
  "system/Stale.dll|newer dll|$new_time"
  "SYSTEM/Kept.dll|older dll|$old_time"
)

# The machine in a prefix: base package, system folder files, distribution folder with PROGRAM.
# Prints the distribution folder.
prepare() {
  local prefix=$1 program=$2
  local c=$prefix/drive_c tf4="$prefix/drive_c/Program Files/TF4"
  mkdir -p "$tf4/DELPHI7" "$tf4/VC6" "$c/dist" "$work/payload"
  local name
  for name in journal.dat TF4Demo.exe TF4Load.exe TF4Res.exe; do printf 'base %s' "$name" > "$tf4/$name"; done
  cp "$build/TF4Setup.exe" "$tf4/TF4Setup.exe"
  touch -d "@$old_time" "$tf4/journal.dat"
  chmod 444 "$tf4/journal.dat"
  printf 'stale dll' > "$c/windows/system32/Stale.dll"
  printf 'kept dll' > "$c/windows/system32/Kept.dll"
  touch -d "@$old_time" "$c/windows/system32/Stale.dll" "$c/windows/system32/Kept.dll"

  if [ ! -f "$work/setup.dat" ]; then
    local entry path content time names=()
    for entry in "${payload[@]}"; do
      IFS='|' read -r path content time <<< "$entry"
      mkdir -p "$work/payload/$(dirname "$path")"
      printf '%s' "$content" > "$work/payload/$path"
      touch -d "@$time" "$work/payload/$path"
      names+=("$path")
    done
    (cd "$work/payload" && zip -q -D -P "$password" "$work/setup.dat" "${names[@]}")
  fi
  cp "$work/setup.dat" "$c/dist/setup.dat"
  cp "$program" "$c/dist/"
  printf 'Corvina readme\r\n' > "$c/dist/readme.txt"
  printf 'Corvina license\r\n' > "$c/dist/license.txt"
  printf '[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\n[Setup]\r\nParams=-go %%STARTDIR%%\r\n' > "$c/dist/setup.ini"
  echo "$c/dist"
}

# Runs setup.exe in the prefix with the answers; sets status and output.
run_setup() {
  local prefix=$1 answers=$2
  printf '%s' "$answers" > "$prefix/drive_c/dist/input.txt"
  (cd "$prefix/drive_c/dist" && WINEPREFIX=$prefix timeout 300 wine setup.exe < input.txt > output.txt 2>&1)
  status=$?
  output=$(cat "$prefix/drive_c/dist/output.txt")
}

# Every folder and file below a folder with its kind, mode and content digest.
snapshot() {
  (cd "$1" && find . -printf '%y %m %p\n' | sort && find . -type f -exec sha256sum {} + | sort -k2)
}

# What lnkinfo reads from a link: local path, working folder, arguments, one per line.
link_facts() {
  lnkinfo "$1" 2>/dev/null | sed -n 's/^[[:space:]]*\(Local path\|Command line arguments\|Working directory\)[[:space:]]*: //p'
}

echo "== a full installation"
prefix=$(fresh_prefix full)
prepare "$prefix" "$build/setup.exe" > /dev/null
run_setup "$prefix" ""
tf4="$prefix/drive_c/Program Files/TF4"
system32=$prefix/drive_c/windows/system32
programs="$prefix/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
expect_eq "exit status" "$status" 0
expect_contains "final message" "$output" "Установка задачника Corvina успешно завершена."
for entry in "Corvina/Corvina.chm|help" "Corvina/ReadMe.txt|readme" "MPICH1/Include/MpiCorv.H|mpi header" \
             "LIB/corvina.lib|library" "DELPHI7/TF4Unit.pas|delphi 7 unit" "journal.dat|new journal"; do
  IFS='|' read -r path content <<< "$entry"
  # The name as the archive spells it, found by exact name in its folder's listing.
  expect_eq "$path placed in its letter case" "$(ls "$tf4/$(dirname "$path")" | grep -x "$(basename "$path")")" \
    "$(basename "$path")"
  expect_eq "$path content" "$(cat "$tf4/$path" 2>/dev/null)" "$content"
done
expect_eq "unchecked environment left out" "$(ls -d "$tf4/DELPHI10" 2>/dev/null)" ""
expect_eq "staging folder gone" "$(ls -d "$tf4/TEMP" 2>/dev/null)" ""
expect_eq "SYSTEM entry in system32" "$(cat "$system32/purgekit.exe" 2>/dev/null)" "uninstaller"
expect_eq "newer system file replaces" "$(cat "$system32/Stale.dll" 2>/dev/null)" "newer dll"
expect_eq "older system file kept" "$(cat "$system32/Kept.dll" 2>/dev/null)" "kept dll"

# The post-install program was started in the installation folder with its parameters.
for _ in $(seq 100); do [ -f "$tf4/TF4Setup.started" ] && break; sleep 0.3; done
expect_eq "post-install program started" "$(tr -d '\r' < "$tf4/TF4Setup.started" 2>/dev/null)" \
  "$(printf 'C:\\Program Files\\TF4\n-go\nC:\\dist')"

# The links made through the shell's link object, read back on the Linux side.
uninstall_log='C:\Program Files\TF4\UNINST\corvina1_0.log'
expect_eq "uninstall link" "$(link_facts "$tf4/UNINST/CorvinaUninstall.lnk")" \
  "$(printf 'C:\\windows\\system32\\purgekit.exe\nC:\\windows\\system32\n"%s"' "$uninstall_log")"
expect_eq "group uninstall link" "$(link_facts "$programs/Corvina/Corvina Uninstall.lnk")" \
  "$(printf 'C:\\windows\\system32\\purgekit.exe\nC:\\windows\\system32\n"%s"' "$uninstall_log")"
# The targets as the definition spells them; Windows names ignore case.
expect_eq "group readme link" "$(link_facts "$programs/Corvina/Corvina Readme.lnk" | tr '[:upper:]' '[:lower:]')" \
  "$(printf 'c:\\program files\\tf4\\corvina\\readme.txt\nc:\\program files\\tf4')"
expect_eq "group info link" "$(link_facts "$programs/Corvina/Corvina Info.lnk" | tr '[:upper:]' '[:lower:]')" \
  "$(printf 'c:\\program files\\tf4\\corvina\\corvina.chm\nc:\\program files\\tf4')"

# The uninstall log byte for byte as the Linux build writes it for the same machine.
if [ -x "$linux_build/setup" ]; then
  reference=$(fresh_prefix linux)
  dist=$(prepare "$reference" "$linux_build/setup")
  (cd "$dist" && env USER="$user" WINEPREFIX="$reference" timeout 300 ./setup < /dev/null > output.txt 2>&1)
  expect_eq "Linux build's run" "$?" 0
  if cmp -s "$reference/drive_c/Program Files/TF4/UNINST/corvina1_0.log" "$tf4/UNINST/corvina1_0.log"; then
    echo "ok: uninstall log as the Linux build writes it"
  else
    fail "uninstall log differs from the Linux build's:
$(diff <(iconv -f cp1251 -t utf-8 "$reference/drive_c/Program Files/TF4/UNINST/corvina1_0.log" | tr '\r' '\n') \
       <(iconv -f cp1251 -t utf-8 "$tf4/UNINST/corvina1_0.log" | tr '\r' '\n'))"
  fi
else
  fail "no Linux setup in $linux_build to compare the uninstall log with"
fi

echo "== a damaged setup.dat"
prefix=$(fresh_prefix damaged)
dist=$(prepare "$prefix" "$build/setup.exe")
tf4="$prefix/drive_c/Program Files/TF4"
# One byte of the data of a middle entry (past its 12-byte encryption header) is changed.
offset=$(zipinfo -v "$dist/setup.dat" "LIB/corvina.lib" | sed -n 's/.*offset of local header from start of archive: *\([0-9]*\).*/\1/p')
name_length=$(od -An -tu2 -j $((offset + 26)) -N2 "$dist/setup.dat" | tr -d ' ')
extra_length=$(od -An -tu2 -j $((offset + 28)) -N2 "$dist/setup.dat" | tr -d ' ')
at=$((offset + 30 + name_length + extra_length + 12))
byte=$(od -An -tu1 -j "$at" -N1 "$dist/setup.dat" | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 0x55)))" | dd of="$dist/setup.dat" bs=1 seek="$at" conv=notrunc status=none
before=$(snapshot "$tf4")
run_setup "$prefix" ""
expect_eq "exit status" "$status" 1
expect_contains "read-failure message" "$output" "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat."
expect_eq "installation folder as it was" "$(snapshot "$tf4")" "$before"
expect_eq "post-install program not started" "$(ls "$tf4/TF4Setup.started" 2>/dev/null)" ""

echo "== a file held open by another program"
prefix=$(fresh_prefix held)
prepare "$prefix" "$build/setup.exe" > /dev/null
tf4="$prefix/drive_c/Program Files/TF4"
(cd "$prefix/drive_c" && WINEPREFIX=$prefix wine "$build/HoldFile.exe" 'C:\Program Files\TF4\journal.dat' 'C:\held' \
  > /dev/null 2>&1) &
holder=$!
for _ in $(seq 100); do [ -f "$prefix/drive_c/held" ] && break; sleep 0.3; done
expect_eq "file held" "$(ls "$prefix/drive_c/held" 2>/dev/null)" "$prefix/drive_c/held"
run_setup "$prefix" "Далее
"
rm -f "$prefix/drive_c/held"
wait "$holder"
expect_eq "exit status" "$status" 3
expect_contains "retry question" "$output" "Ошибка при обновлении файла \"C:\\Program Files\\TF4\\journal.dat\". Возможно, прежняя версия файла используется в одном из работающих приложений."
expect_contains "retry buttons" "$output" "  1. Повтор
  2. Далее"
expect_contains "file listed" "$output" "Не удалось обновить следующие файлы: 
\"C:\\Program Files\\TF4\\journal.dat\"."
expect_eq "held file kept" "$(cat "$tf4/journal.dat")" "base journal.dat"
expect_eq "the rest placed" "$(cat "$tf4/Corvina/ReadMe.txt" 2>/dev/null)" "readme"

finish

#!/usr/bin/env bash
# zipread.exe under Wine against the Linux zipread, over every archive of the corpus: the same
# listing, the same exit status and the same files written, byte for byte.
#
# Usage: zipread_corpus.sh WINDOWS_BUILD LINUX_BUILD CORPUS
set -uo pipefail
build=$(realpath "$1")
linux_build=$(realpath -m "$2")
corpus=$(realpath "$3")
. "$(dirname "$0")/wine_support.sh"

[ -x "$linux_build/zipread" ] || { echo "no Linux zipread in $linux_build" >&2; exit 1; }
export WINEPREFIX
WINEPREFIX=$(fresh_prefix zipread)

count=0
while IFS= read -r archive; do
  count=$((count + 1))
  name=${archive#"$corpus"/}
  linux_out=$work/linux/$count
  windows_out=$work/windows/$count
  mkdir -p "$linux_out" "$windows_out"

  # Listings go to files: names may hold any byte, a zero byte too.
  "$linux_build/zipread" list "$archive" > "$linux_out.list" 2>/dev/null
  linux_list_status=$?
  wine "$build/zipread.exe" list "$(windows_name "$archive")" > "$windows_out.list" 2>/dev/null
  windows_list_status=$?
  expect_eq "$name: list status" "$windows_list_status" "$linux_list_status"
  if cmp -s "$linux_out.list" "$windows_out.list"; then echo "ok: $name: listing"; else fail "$name: listings differ"; fi

  "$linux_build/zipread" extract -d "$linux_out" "$archive" > /dev/null 2>&1
  linux_status=$?
  wine "$build/zipread.exe" extract -d "$(windows_name "$windows_out")" "$(windows_name "$archive")" > /dev/null 2>&1
  windows_status=$?
  expect_eq "$name: extract status" "$windows_status" "$linux_status"
  if differences=$(diff -r "$linux_out" "$windows_out" 2>&1); then
    echo "ok: $name: same files ($(find "$linux_out" -type f | wc -l))"
  else
    fail "$name: files differ:
$differences"
  fi
done < <(find "$corpus" -type f -iname '*.zip' | sort)

expect_eq "archives compared" "$((count > 0))" 1

# Cyrillic names on the command line: the archive, the folder and a pattern reach the program
# from the system's UTF-16 command line.
mkdir -p "$work/cyrillic/Архив ё" "$work/cyrillic/вывод-linux" "$work/cyrillic/вывод-windows"
cp "$corpus/pkzip-dos/PKZ204E0.ZIP" "$work/cyrillic/Архив ё/Пакет.zip"
"$linux_build/zipread" extract -d "$work/cyrillic/вывод-linux" "$work/cyrillic/Архив ё/Пакет.zip" "*.TXT" "TEST.B*"
linux_status=$?
wine "$build/zipread.exe" extract -d "$(windows_name "$work/cyrillic/вывод-windows")" \
  "$(windows_name "$work/cyrillic/Архив ё/Пакет.zip")" "*.TXT" "TEST.B*" > /dev/null 2>&1
expect_eq "Cyrillic names: extract status" "$?" "$linux_status"
expect_eq "Cyrillic names: files" "$(ls "$work/cyrillic/вывод-windows" | tr '\n' ' ')" \
  "$(ls "$work/cyrillic/вывод-linux" | tr '\n' ' ')"
if ! diff -r "$work/cyrillic/вывод-linux" "$work/cyrillic/вывод-windows" > /dev/null; then
  fail "Cyrillic names: contents differ"
fi
# Nothing was written outside the destination folders (the corpus holds archives that try).
expect_eq "nothing outside the destinations" "$(ls "$work" | sort | tr '\n' ' ')" "cyrillic linux windows zipread "
finish

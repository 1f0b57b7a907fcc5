#!/bin/sh
# Makes FOLDER/flipstakes-windows.zip (or ZIP) from a Windows build folder:
# make-zip.sh FOLDER [ZIP]. The zip holds, with no folder of their own, the three
# programs, the files a node's folder starts from (the local game's
# configuration, the welcome screen and the instructions, all with CR LF
# line ends as the source tree keeps them) and README.TXT for Windows
# sysops (docs/README-windows.txt with CR LF line ends). Prints the zip's
# path.
set -e
folder=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
zip=${2:-$folder/flipstakes-windows.zip}
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
for program in flipstk.exe fsinit.exe stakeview.exe; do
    if [ ! -f "$folder/$program" ]; then
        echo "make-zip.sh: $folder/$program is not built (make windows)" >&2
        exit 1
    fi
done
rm -f "$zip"
stage=$(mktemp -d "${TMPDIR:-/tmp}/flipstakes-zip.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$folder/flipstk.exe" "$folder/fsinit.exe" "$folder/stakeview.exe" "$stage/"
cp "$source/data/STAKZ1.CFG" "$source/data/WELCOME.ANS" "$source/data/FLIPSTK.DOC" "$stage/"
# Each line ended by CR LF, whatever the tree's copy has.
awk '{ sub(/\r$/, ""); printf "%s\r\n", $0 }' "$source/docs/README-windows.txt" >"$stage/README.TXT"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip \
    flipstk.exe fsinit.exe stakeview.exe STAKZ1.CFG WELCOME.ANS FLIPSTK.DOC README.TXT)
echo "$zip"

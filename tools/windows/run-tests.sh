#!/bin/sh
# Runs the Windows suite of a cross build folder under Wine: run-tests.sh
# FOLDER JOBS. Wine gets a prefix of its own in FOLDER/wine (made once) and
# one wineserver kept for the whole run, so that each test program starts
# in a few ms. Without Wine the suite is not run: the script says so and
# passes.
set -e
folder=$1
jobs=${2:-2}
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
    echo "The Windows tests were not run: Wine (wine64) is not installed."
    exit 0
fi
server=$(command -v wineserver || true)
[ -n "$server" ] || server=$(dirname "$wine")/wineserver
WINEPREFIX=$(cd "$folder" && pwd)/wine
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 </dev/null || true
fi
# One server for the whole run (it ends itself 30 s after the last
# program); it is ended at the end either way.
"$server" -p30 </dev/null >/dev/null 2>&1 || true
# Wine's own services start with the first program and stay while the
# server does; started here, outside ctest, they hold none of the tests'
# output pipes open (ctest would wait for them to close, about 30 s).
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
status=0
(cd "$folder" && ctest --output-on-failure -j"$jobs") || status=$?
"$server" -k >/dev/null 2>&1 || true
"$server" -w >/dev/null 2>&1 || true
exit $status

#!/bin/sh
# Makes sure the tools the build needs are present: a C++ compiler, CMake,
# Ninja, make, pkg-config, ncursesw and libsodium for the programs, and with
# the argument "test" also GoogleTest, libvterm, tmux, strace and binkd for the tests
# and benchmarks, and clang with libFuzzer for the fuzz targets; with
# "windows" the mingw-w64 cross compiler (make windows; the tests add
# GoogleTest's sources, and Wine where it can be installed, which runs
# the Windows suite); with
# "picture" zlib and the console font the board's picture is drawn with
# (make picture; the tests of the drawing need both too); with "deb"
# dpkg-dev and lintian, which make and check the Debian package (make deb;
# the tests of the package need them too, and man and groff for the
# manual pages). Each is looked for as itself (a command on PATH, a
# pkg-config module), so a machine that has them passes whatever
# installed them. What is missing is installed with apt-get when run as
# root where apt-get exists; otherwise the script names the Debian
# packages to install and fails.
set -e
missing=""

# need PACKAGE COMMAND...: one of the commands must be on PATH.
need_command() {
    package=$1
    shift
    for command in "$@"; do
        command -v "$command" >/dev/null 2>&1 && return 0
    done
    missing="$missing $package"
}

# need_module PACKAGE MODULE...: pkg-config must know every module.
need_module() {
    package=$1
    shift
    pkg-config --exists "$@" 2>/dev/null || missing="$missing $package"
}

need_command g++ c++ g++
need_command cmake cmake
need_command ninja-build ninja
need_command make make
need_command pkg-config pkg-config
need_module libncurses-dev ncursesw
# The league program signs and checks its packets with libsodium.
need_module libsodium-dev libsodium
if [ "$1" = test ]; then
    need_module libgtest-dev gtest
    need_module libgmock-dev gmock
    need_module libvterm-dev vterm
    need_command tmux tmux
    # The line benchmark counts the door's system calls with it.
    need_command strace strace
    # The league's whole run moves its packets with the mailer binkd.
    need_command binkd binkd /usr/sbin/binkd
    # The fuzz targets: clang, and its libFuzzer runtime, which is looked
    # for where clang itself says its runtime libraries are.
    need_command clang clang++
    fuzzer_runtime=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
    [ -f "$fuzzer_runtime" ] || missing="$missing libclang-rt-dev"
fi
if [ "$1" = test ] || [ "$1" = windows ]; then
    # The Windows programs (make windows): Debian's mingw-w64 cross
    # compiler with the posix thread model.
    need_command g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix
fi
if [ "$1" = test ]; then
    # The Windows suite: GoogleTest's sources, built by the cross compiler.
    [ -f /usr/src/googletest/CMakeLists.txt ] || missing="$missing googletest"
fi
if [ "$1" = test ] || [ "$1" = picture ]; then
    need_module zlib1g-dev zlib
fi
if [ "$1" = test ] || [ "$1" = deb ]; then
    need_command dpkg-dev dpkg-shlibdeps
    need_command lintian lintian
fi
if [ "$1" = test ]; then
    need_command man-db man
    need_command groff-base groff
fi
if [ "$1" = test ] || [ "$1" = picture ]; then
    # The VGA font in code page 437 order with its Unicode table (the tests
    # draw with it too, and hold the committed picture against a new one).
    [ -f /usr/share/consolefonts/default8x16.psf.gz ] || missing="$missing console-data"
fi

# The telnet client is wanted by one test only, which is skipped without
# it: installed where this script can install, and never a failure.
if [ "$1" = test ] && ! command -v telnet >/dev/null 2>&1 &&
    [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q telnet >/dev/null 2>&1 || true
fi

# Wine runs the Windows suite and the Linux suite's calls of the Windows
# programs; without it those are not run (make test says so and why), so
# it too is installed where this script can install, and never a failure.
if [ "$1" = test ] && ! command -v wine64 >/dev/null 2>&1 && [ ! -x /usr/lib/wine/wine64 ] &&
    [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q wine64 >/dev/null 2>&1 || true
fi

[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q $missing >/dev/null 2>&1 || {
        apt-get update -q >/dev/null && apt-get install -y -q $missing >/dev/null
    }
else
    echo "These Debian packages are needed:$missing" >&2
    echo "Install them with: sudo apt-get install$missing" >&2
    exit 1
fi

#!/bin/sh
# Builds the Debian package of the three programs from a build folder:
#
#   sh tools/deb/make-deb.sh BUILD [OUTPUT]
#
# The tree is what the install rules put under /usr (cmake --install
# --strip, so the programs keep a valid self-check), laid out as Debian
# lays out a game: the programs in /usr/games, the manual pages
# compressed, the copyright and changelog.Debian.gz beside the README.
# The version is the changelog's, the Depends line dpkg-shlibdeps's from
# the programs themselves. Writes OUTPUT/flipstakes_VERSION_ARCH.deb
# (OUTPUT is BUILD when not given) and prints its path.
set -e
build=$1
output=${2:-$1}
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$build/cmake_install.cmake" ] || {
    echo "make-deb.sh: $build is not a configured build folder" >&2
    exit 1
}
mkdir -p "$output"

work=$(mktemp -d "${TMPDIR:-/tmp}/flipstakes-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
doc=$root/usr/share/doc/flipstakes

DESTDIR=$root cmake --install "$build" --strip --prefix /usr >/dev/null
mv "$root/usr/bin" "$root/usr/games"
gzip -9n "$root"/usr/share/man/man6/*.6
install -m 0644 "$here/copyright" "$doc/copyright"
gzip -9n <"$here/changelog" >"$doc/changelog.Debian.gz"

# What a package holds is root's, readable by all; only programs run.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/games/*

# dpkg-shlibdeps and dpkg-gencontrol read debian/control and write their
# results beside it: a debian/ folder of the work folder's own.
mkdir "$work/debian" "$root/DEBIAN"
cp "$here/control" "$work/debian/control"
(
    cd "$work"
    dpkg-shlibdeps -Tdebian/substvars root/usr/games/*
    dpkg-gencontrol -pflipstakes -l"$here/changelog" -Tdebian/substvars \
        -fdebian/files -Proot
)
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

version=$(dpkg-parsechangelog -l"$here/changelog" -SVersion)
architecture=$(dpkg-architecture -qDEB_HOST_ARCH)
package=$output/flipstakes_${version}_$architecture.deb
# The changelog's date for every time stamp: the same tree gives the same
# bytes.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l"$here/changelog" -STimestamp) \
    dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "$package"

#!/usr/bin/env bash
# The Debian package, from a build configured by scripts/package.sh --deb:
#   scripts/package-deb.sh BUILD_DIR WORK_DIR OUTPUT_DIR
# Lays the build out under WORK_DIR/deb/usr, writes its control files and makes
# OUTPUT_DIR/<package>_<version>_<architecture>.deb. SOURCE_DATE_EPOCH (the last commit's
# time, which package.sh exports) is every file's time, so the package is made the same twice.
set -euo pipefail

build_dir=$1
work=$2
output=$3
: "${SOURCE_DATE_EPOCH:?package-deb.sh is run by package.sh, which sets the release time}"

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
source "$(dirname "$0")/built-application.sh"
application() { built_application "$build_dir" "$1"; }
name=$(application packageName)
identifier=$(application identifier)
version=$(cache SOLVANE_DEB_VERSION)
maintainer=$(cache SOLVANE_DEB_MAINTAINER)
architecture=$(dpkg --print-architecture)
[[ -n "$name" && -n "$version" && -n "$maintainer" ]] || { echo "package-deb.sh: $build_dir is not configured for a Debian package" >&2; exit 1; }
[[ "$(application updatesInstalledBy)" == packageManager ]] || { echo "package-deb.sh: $build_dir installs its own updates" >&2; exit 1; }

root="$work/deb"
rm -rf "$root"
cmake --install "$build_dir" --prefix "$root/usr" --strip >/dev/null
# Debian compresses manual pages and changelogs, without name or time.
gzip -9 --no-name "$root/usr/share/man/man1/$name.1" "$root/usr/share/doc/$name/changelog"
# Whatever the umask: folders and the program 0755, every other file 0644.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/lib/$name/$name"

# The libraries the program links to, with their versions, as Debian's own tools work them out.
shlibs="$work/shlibs"
mkdir -p "$shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" > "$shlibs/debian/control"
libraries=$(cd "$shlibs" && dpkg-shlibdeps -O -e "$root/usr/lib/$name/$name" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[[ -n "$libraries" ]] || { echo "package-deb.sh: dpkg-shlibdeps found no libraries" >&2; exit 1; }
# What it runs: WebKit's sandbox for the pages' processes, and Mesa's software driver, without
# which WebKitGTK stops at once (only recommended by WebKitGTK's own package).
depends="$libraries, bubblewrap, xdg-dbus-proxy, libgl1-mesa-dri"
installed_kib=$(find "$root/usr" -type f -printf '%s\n' | awk '{ k += int(($1 + 1023) / 1024) } END { print k }')
installed_kib=$((installed_kib + $(find "$root/usr" ! -type f | wc -l)))

mkdir -p "$root/DEBIAN"
cat > "$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $architecture
Maintainer: $maintainer
Installed-Size: $installed_kib
Depends: $depends
Recommends: hunspell-fr, libengine-pkcs11-openssl
Section: net
Priority: optional
Description: desktop client of an organisation's Solvane server
 Shows an organisation's Solvane web application in a window of its own:
 the server is typed once on a built-in start page or imposed by the
 workstation file /etc/xdg/$identifier/configuration.json, and checked
 before its pages are shown. Printing, downloads and notifications are the
 desktop's own; the pages' web processes run in WebKit's sandbox.
 .
 Updates come through the system's package manager: the client tells when
 its server offers a newer version, and never installs one itself.
CONTROL
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

package="$output/${name}_${version}_$architecture.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$package.tmp" >/dev/null
mv -f "$package.tmp" "$package"
echo "Version $version for the package manager"
echo "  $package ($(stat -c %s "$package") bytes)"

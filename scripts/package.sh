#!/usr/bin/env bash
# Builds the release archive that the updater downloads, signs it and writes its manifest:
#   scripts/package.sh --base-url URL [--version V] (--key PATH | --development-key)
#                      [--build-dir DIR] [--output DIR]
# or, with --deb, the Debian package that organisations put in their own repository:
#   scripts/package.sh --deb [--version V] [--key PATH | --development-key]
#                      [--build-dir DIR] [--output DIR]
# --base-url         where the archive will be served; the manifest's url is this address
#                    followed by the archive's file name
# --version          the version the program states (default: the project's version)
# --key              the organisation's minisign secret key (minisign asks for its password)
# --development-key  the release build's own development key (DIR/development-key), for
#                    tests and demonstrations: clients built elsewhere do not trust it
# --build-dir        the Release build folder, kept between runs (default: build-release)
# --output           where the files go (default: dist)
# --deb              makes OUTPUT/solvane_<version>_<architecture>.deb instead: a build whose
#                    package manager alone installs updates (the client only tells them),
#                    laid out under /usr; the key only chooses the public key built in
# Writes OUTPUT/solvane-<version>-linux-<arch>.tar.gz (a single top-level folder solvane/,
# the bundle), its signature OUTPUT/….tar.gz.minisig and OUTPUT/latest.json. The archive is
# made the same twice from the same tree: sorted entries, owner 0, every time that of the
# last commit, gzip without name or time. So is the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/built-application.sh

usage() {
  echo "usage: scripts/package.sh --base-url URL [--version V] (--key PATH | --development-key)" \
       "[--build-dir DIR] [--output DIR]" >&2
  echo "       scripts/package.sh --deb [--version V] [--key PATH | --development-key] [--build-dir DIR] [--output DIR]" >&2
  exit 2
}

base_url=
version=
key=
development_key=false
deb=false
build_dir=build-release
output=dist
while (($#)); do
  case "$1" in
    --base-url) (($# >= 2)) || usage; base_url=$2; shift 2 ;;
    --version) (($# >= 2)) || usage; version=$2; shift 2 ;;
    --key) (($# >= 2)) || usage; key=$2; shift 2 ;;
    --development-key) development_key=true; shift ;;
    --build-dir) (($# >= 2)) || usage; build_dir=$2; shift 2 ;;
    --output) (($# >= 2)) || usage; output=$2; shift 2 ;;
    --deb) deb=true; shift ;;
    *) usage ;;
  esac
done

if $deb && [[ -n "$base_url" ]]; then
  echo "package.sh: --base-url is for the archive; the Debian package is served by the organisation's repository." >&2
  exit 2
fi
if [[ -z "$base_url" ]] && ! $deb; then
  echo "package.sh: --base-url is required: the address the archive will be downloaded from." >&2
  usage
fi
# The address goes into JSON as is: a plain http(s) address without quotes, backslashes,
# spaces or control characters.
if ! $deb && [[ ! "$base_url" =~ ^https?://[^[:space:][:cntrl:]\"\\]+$ ]]; then
  echo "package.sh: --base-url must be an http or https address without spaces, quotes or backslashes: $base_url" >&2
  exit 2
fi
if [[ -n "$key" ]] && $development_key; then
  echo "package.sh: give either --key or --development-key, not both." >&2
  exit 2
fi
if [[ -z "$key" ]] && ! $development_key && ! $deb; then
  echo "package.sh: no signing key. The updater installs only archives signed with the key built" \
       "into the client: give --key PATH (the organisation's minisign secret key), or" \
       "--development-key to sign with this build's own development key (tests and demonstrations)." >&2
  exit 2
fi
if [[ -n "$key" && ! -r "$key" ]]; then
  echo "package.sh: cannot read the secret key $key" >&2
  exit 2
fi

scripts/bootstrap.sh
if $deb && ! command -v dpkg-shlibdeps >/dev/null; then
  echo "package.sh: the Debian package needs dpkg-shlibdeps: apt-get install dpkg-dev" >&2
  exit 1
fi

# Every time in the archive and the release date are those of the last commit.
if ! epoch=$(git log -1 --format=%ct 2>/dev/null) || [[ -z "$epoch" ]]; then
  echo "package.sh: the release's time comes from the last commit, and this is not a git checkout with one." >&2
  exit 1
fi
export SOURCE_DATE_EPOCH=$epoch

mkdir -p "$build_dir" "$output"
build_dir=$(cd "$build_dir" && pwd)
output=$(cd "$output" && pwd)
work=$(mktemp -d "$build_dir/package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The public key built into the client must be the one that signs.
if [[ -n "$key" ]]; then
  minisign -R -s "$key" -p "$work/minisign.pub" >/dev/null
  public_key=$(base64 -w0 "$work/minisign.pub")
else
  public_key=
fi

# An empty SOLVANE_VERSION means the project's version: a run without --version after one
# with it goes back to the default.
# -O2, as distributions build: GCC 12's -O3 warns wrongly inside the standard library.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSOLVANE_TESTS=OFF -DSOLVANE_BENCH=OFF \
      -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DSOLVANE_WERROR=OFF -DSOLVANE_SANITIZE=OFF -DSOLVANE_GUI=ON \
      -DSOLVANE_VERSION="$version" -DSOLVANE_UPDATER_PUBKEY="$public_key" \
      -DSOLVANE_PACKAGE_MANAGED="$(if $deb; then echo ON; else echo OFF; fi)" >/dev/null
if $deb; then
  cmake --build "$build_dir" --parallel "$(nproc)" --target solvane
  scripts/package-deb.sh "$build_dir" "$work" "$output"
  exit
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target solvane solvane-installation

if [[ -z "$key" ]]; then
  key="$build_dir/development-key/minisign.key"
  public_key_file="$build_dir/development-key/minisign.pub"
else
  public_key_file="$work/minisign.pub"
fi
version=$(built_application "$build_dir" version)
[[ -n "$version" ]] || { echo "package.sh: no version in $build_dir/config/application.json" >&2; exit 1; }

arch=$(uname -m)
name="solvane-$version-linux-$arch.tar.gz"
staging="$work/staging"
cmake --install "$build_dir" --prefix "$staging/solvane" --strip >/dev/null

archive="$output/$name"
tar --create --file=- --directory="$staging" \
    --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    --mode='u=rwX,go=rX' --format=gnu solvane \
  | gzip -9 --no-name > "$archive.tmp"
mv -f "$archive.tmp" "$archive"

# The trusted comment binds the signature to the version; the time is the commit's, so the
# signature too is the same twice.
rm -f "$archive.minisig"
minisign -S -s "$key" -m "$archive" -x "$archive.minisig" \
         -c "signature of $name" -t "timestamp:$epoch"$'\t'"file:$name"$'\t'"version:$version" >/dev/null

case "$base_url" in
  */) url="$base_url$name" ;;
  *) url="$base_url/$name" ;;
esac
pub_date=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
signature=$(base64 -w0 "$archive.minisig")
cat > "$output/latest.json" <<JSON
{
  "version": "$version",
  "pub_date": "$pub_date",
  "platforms": {
    "linux-$arch-tar.gz": {
      "url": "$url",
      "signature": "$signature"
    }
  }
}
JSON

key_id=$(sed -n '1s/.*minisign public key //p' "$public_key_file")
echo "Version $version, signed with $key (minisign key $key_id)"
echo "  $archive ($(stat -c %s "$archive") bytes)"
echo "  $archive.minisig"
echo "  $output/latest.json"

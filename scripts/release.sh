#!/usr/bin/env bash
# Builds a release of the program for self-update: Kivo_VERSION_x86_64, its minisign signature and
# latest.json, in OUT (default build/release). Publish the three files at your release location
# (the one the program was built with, KIVO_RELEASE_LOCATION):
#   LOCATION/releases/download/vVERSION/Kivo_VERSION_x86_64
#   LOCATION/releases/latest/download/latest.json
# served directly over HTTPS (the program follows no redirects).
#
#   scripts/release.sh --location https://updates.example.org --secret-key ~/.minisign/kivo.key \
#     [--public-key kivo.pub] [--notes "What changed"] [--display-version "2.1 beta"] [--out DIR]
#
# Without --public-key, the .pub beside the secret key (same name, ".pub") is used. The program is
# configured with KIVO_UPDATE_PUBLIC_KEY = base64 of that whole .pub file; the script prints it.
# A new key pair: minisign -G -p kivo.pub -s kivo.key
set -euo pipefail
cd "$(dirname "$0")/.."

location="" secret="" public="" notes="" display="" out="build/release"
while (($#)); do
  case "$1" in
    --location) location=${2%/}; shift 2 ;;
    --secret-key) secret=$2; shift 2 ;;
    --public-key) public=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --display-version) display=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "release.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ $location == https://* ]] || { echo "release.sh: --location must be an https:// address" >&2; exit 2; }
[[ -f $secret ]] || { echo "release.sh: --secret-key must name a minisign secret key file" >&2; exit 2; }
public=${public:-${secret%.*}.pub}
[[ -f $public ]] || { echo "release.sh: no public key $public (give --public-key)" >&2; exit 2; }
command -v minisign >/dev/null || { echo "release.sh: minisign is not installed" >&2; exit 2; }

public_base64=$(base64 -w0 "$public")
cmake -S . -B build/release-build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DKIVO_RELEASE_LOCATION="$location" -DKIVO_UPDATE_PUBLIC_KEY="$public_base64" >/dev/null
cmake --build build/release-build --target kivo -j "$(nproc)"
version=$(build/release-build/host/kivo --version | sed 's/^Kivo //')

mkdir -p "$out"
file="$out/Kivo_${version}_x86_64"
install -m 0755 build/release-build/host/kivo "$file"
strip "$file"
# The trusted comment names the release; the program refuses a signature naming another version or
# platform than the manifest offers.
minisign -S -s "$secret" -m "$file" -x "$file.minisig" -t "Kivo $version linux-x86_64"
minisign -V -p "$public" -m "$file" -x "$file.minisig" >/dev/null

url="$location/releases/download/v$version/Kivo_${version}_x86_64"
signature=$(base64 -w0 "$file.minisig")
node -e '
  const [version, notes, display, url, signature] = process.argv.slice(1);
  const manifest = { version, notes: notes || null, pub_date: new Date().toISOString() };
  if (display) manifest.display_version = display;
  manifest.platforms = { "linux-x86_64": { url, signature } };
  process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
' "$version" "$notes" "$display" "$url" "$signature" >"$out/latest.json"

echo "Release $version in $out:"
echo "  $file -> $url"
echo "  $out/latest.json -> $location/releases/latest/download/latest.json"
echo "Program setting KIVO_UPDATE_PUBLIC_KEY=$public_base64"

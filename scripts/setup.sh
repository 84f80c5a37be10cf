#!/usr/bin/env bash
# Installs what Vantrel needs to build, test and run. Idempotent: only missing packages
# are installed, with one `apt-get update` before the first install; then the browser
# application's npm packages (webui/package-lock.json) when they are missing or the lock changed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang
  clang-14 libclang-rt-14-dev llvm-14
  libboost-dev libboost-program-options-dev libboost-system-dev libboost-thread-dev
  libboost-filesystem-dev libboost-iostreams-dev libboost-date-time-dev
  libssl-dev ca-certificates libsqlite3-dev sqlite3 zlib1g-dev liblodepng-dev
  libgtest-dev libgmock-dev libbenchmark-dev openssl
  chromium
)
# Node.js may come from elsewhere with its own npm; Debian's packages only when there is none.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs)
fi
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm ci installs exactly what the lock names and checks every package's integrity hash; the
# copy of the lock beside node_modules tells whether that install is still the current one.
webui=$(cd "$(dirname "$0")/../webui" && pwd)
if ! cmp -s "$webui/package-lock.json" "$webui/node_modules/.vantrel-installed-lock"; then
  echo "setup: installing the browser application's npm packages"
  (cd "$webui" && npm ci --no-audit --no-fund)
  cp "$webui/package-lock.json" "$webui/node_modules/.vantrel-installed-lock"
fi

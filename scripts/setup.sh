#!/usr/bin/env bash
# Installs what Vantrel needs to build, test and run. Idempotent: only missing packages
# are installed, with one `apt-get update` before the first install.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang
  clang-14 libclang-rt-14-dev llvm-14
  libboost-dev libboost-program-options-dev libboost-system-dev libboost-thread-dev
  libboost-filesystem-dev libboost-iostreams-dev libboost-date-time-dev
  libssl-dev ca-certificates libsqlite3-dev zlib1g-dev liblodepng-dev
  libgtest-dev libgmock-dev libbenchmark-dev openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

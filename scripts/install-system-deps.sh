#!/usr/bin/env bash
# Debian 12 packages the build needs, at the versions Debian 12 ships.
set -euo pipefail
packages=(
  # The interpreter with its venv module and headers: a stock Debian 12 has python3.11 alone.
  python3.11 python3.11-venv python3.11-dev
  g++ cmake pkg-config
  libeigen3-dev
  nlohmann-json3-dev
  libassimp-dev
  liburdfdom-dev
  libfcl-dev libccd-dev liboctomap-dev
  libpugixml-dev
  libboost1.81-dev
  libcpp-httplib-dev
  libssl-dev
  libgtest-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"

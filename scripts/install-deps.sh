#!/usr/bin/env bash
# Installs the Debian packages tarvelon needs to build and test, when any is missing.
# Safe to run again: it does nothing when everything is already installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libxerces-c-dev libxalan-c-dev libxml-security-c-dev
  libssl-dev openssl libcurl4-openssl-dev
  php8.2-dev php8.2-cli php-parser
  xmlsec1 libcpp-httplib-dev valgrind
  tinyproxy microsocks
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

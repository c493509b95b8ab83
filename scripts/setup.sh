#!/usr/bin/env bash
# Installs the Debian 12 packages Kovora needs to build, test and run, when they are missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev libqt6sql6-sqlite qt6-qpa-plugins qt6-translations-l10n
  libcurl4-openssl-dev nlohmann-json3-dev libqrencode-dev libzint-dev libcpp-httplib-dev libcups2-dev
  libsqlite3-dev libsodium-dev libssl-dev libpq-dev libpqxx-dev postgresql-15
  libgtest-dev libgmock-dev librapidcheck-dev libbenchmark-dev libzbar-dev zbar-tools
  fonts-noto-cjk xvfb xauth curl ccache ghostscript clang-format
  cups-daemon cups-client cups-filters
  dpkg-dev file lintian
  libkainjow-mustache-dev chromium chromium-driver python3-selenium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

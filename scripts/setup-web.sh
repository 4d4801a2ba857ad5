#!/usr/bin/env bash
# Installs what the page needs to build and test: Debian's Chromium for the
# browser tests, and the locked npm packages. Safe to run again; asks nothing.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

# A Chinese font, so the browser tests' screenshots show the Chinese page
# and not empty boxes.
missing=()
[ -x /usr/bin/chromium ] || missing+=(chromium)
dpkg-query -W -f='${Status}' fonts-wqy-microhei 2>/dev/null | grep -q "install ok installed" ||
  missing+=(fonts-wqy-microhei)

if ((${#missing[@]})); then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo -n"; fi
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 update -q </dev/null
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

# The locked build tools want npm 11; a machine whose own upgrade did not happen gets it here.
if [ "$(npm --version | cut -d. -f1)" -lt 11 ]; then
  npm install -g npm@11 --no-audit --no-fund </dev/null
fi

cd "$(dirname "$0")/../web"
npm ci --no-audit --no-fund </dev/null

#!/usr/bin/env bash
# Installs what building and testing Tessnap needs (Debian 12), when missing.
set -euo pipefail

packages=(build-essential cmake pkg-config qt6-base-dev qt6-base-private-dev qt6-translations-l10n libpcap-dev ppp)
# The extcap's tests run tshark; the package is built with dpkg-shlibdeps and
# file, and checked with lintian.
packages+=(tshark dpkg-dev file lintian)
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Servono i pacchetti: ${missing[*]} (eseguire come root o con sudo)" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

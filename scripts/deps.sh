#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  # a faster linker for the large sanitized test programs
  lld
  qt6-base-dev qt6-charts-dev qt6-serialport-dev libqt6opengl6-dev libgl-dev
  # real peers the tests start on loopback
  poppler-utils chrony xinetd rdate wakeonlan
  # a serial line pair (two linked pseudo-terminals) for the relay board tests
  socat
  # remote time of day: Samba's NetAPI library, and smbd as the test's peer
  samba samba-dev
  # the domain's directory: OpenLDAP's client library, and slapd as the test's peer
  libldap-dev slapd ldap-utils
  # the ICMP tests in a private network namespace (unshare, setpriv, ip)
  util-linux iproute2
  # the mail tests: aiosmtpd as the SMTP server, Dovecot for the POP3 log-in,
  # openssl for their throw-away certificates, swaks as a client by hand
  python3-aiosmtpd dovecot-pop3d openssl swaks
  # the console's windows under a window manager: an X server of the test's
  # own, openbox, xprop and xwininfo to read it, xdotool to type, trayer as
  # the notification area for the console's icon
  xvfb openbox x11-utils xdotool trayer
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

cmd="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && $cmd" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

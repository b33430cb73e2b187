#!/bin/sh
# Runs a test program in a private network namespace whose only interface is
# loopback, with the given net.ipv4.ping_group_range, either as root or as the
# user nobody without capabilities. So a test sees exactly the ICMP socket
# kinds the range and the user allow, whatever the machine's own settings.
# Usage: in_netns.sh "<low> <high>" root|nobody program [arguments...]
# With NETNS_ECHO_IGNORE_ALL=1 the namespace's kernel answers no echo request.
# Exits 77 (skipped) where no namespace can be made.
range="$1"
user="$2"
shift 2
if [ "$(id -u)" != 0 ]; then
    echo "skipped: making a network namespace needs root"
    exit 77
fi
for tool in unshare setpriv ip; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is missing"
        exit 77
    fi
done
if ! unshare --net true 2>/dev/null; then
    echo "skipped: no network namespace can be made here"
    exit 77
fi
exec unshare --net sh -c '
    range="$1"; user="$2"; shift 2
    ip link set lo up || { echo "skipped: cannot bring loopback up"; exit 77; }
    echo "$range" > /proc/sys/net/ipv4/ping_group_range || { echo "skipped: cannot set ping_group_range"; exit 77; }
    if [ "${NETNS_ECHO_IGNORE_ALL:-0}" = 1 ]; then
        echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all || { echo "skipped: cannot switch the echo off"; exit 77; }
    fi
    if [ "$user" = root ]; then
        exec "$@"
    fi
    exec setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all "$@"
' in_netns "$range" "$user" "$@"

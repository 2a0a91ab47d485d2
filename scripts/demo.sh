#!/usr/bin/env bash
# Sets up, builds and runs Tessnap against a simulated unit on this machine,
# with a throwaway settings folder and a "Demo" address book entry: connect,
# start and stop a capture and download it. The operator's own settings are
# never touched.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" "$top/build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Nessun display grafico: Tessnap è un programma a finestre." >&2
    echo "Eseguirlo da una sessione grafica, oppure con un display virtuale:" >&2
    echo "  apt-get install xvfb && xvfb-run -a bash scripts/demo.sh" >&2
    exit 1
fi

demo=$(mktemp -d /tmp/tessnap-demo.XXXXXX)
sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; true; }
trap cleanup EXIT

# The simulated unit, on loopback, serving the sample capture.
"$top/build/tools/orma-unit-sim/orma-unit-sim" --port 40002 --pcap "$top/res/demo/sample.pcap" \
    >"$demo/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q '^listening programming' "$demo/sim.log" && break; sleep 0.1; done
grep -q '^listening programming' "$demo/sim.log" || { cat "$demo/sim.log" >&2; exit 1; }

export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
mkdir -p "$XDG_CONFIG_HOME/Brenvol Applications" "$demo/captures"
# Base port 40000: the programming port is base + 2.
printf 'Demo;127.0.0.1;40000;;;;;1;1;;;0;;0;0;0\r\n' >"$demo/Agenda.csv"
cat >"$XDG_CONFIG_HOME/Brenvol Applications/OrmaConnection.conf" <<CONF
[General]
File=$demo/Agenda.csv
LastName=Demo
LastType=1
CONF

echo "Unità simulata su 127.0.0.1:40002; impostazioni di prova e catture in $demo"
cd "$demo/captures"
"$top/build/src/app/tessnap"

#!/usr/bin/env bash
# Builds the client and runs it. With --demo, first starts the local demonstration
# server and gives the client a fresh, private configuration so the whole first-launch
# road can be seen on one machine.
#   scripts/run.sh           build, then run build/solvane
#   scripts/run.sh --demo    the same, against the demonstration server
set -euo pipefail
cd "$(dirname "$0")/.."

demo=false
case "${1:-}" in
  "") ;;
  --demo) demo=true ;;
  *) echo "usage: scripts/run.sh [--demo]" >&2; exit 2 ;;
esac

targets=(solvane)
if $demo; then
  targets+=(solvane_demo_server)
fi

scripts/bootstrap.sh
source scripts/compiler-cache.sh
# The tests and benchmarks need packages that only the test command installs.
cmake --preset client >/dev/null
cmake --build build --parallel "$(nproc)" --target "${targets[@]}"

if ! $demo; then
  exec build/solvane
fi

# A fresh, private configuration at every start, so the first-launch form shows.
demo_dir=build/demo
rm -rf "$demo_dir"
mkdir -p "$demo_dir/config" "$demo_dir/data" "$demo_dir/cache"

server_pid=
stop_server() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

# 8808, or the next free port: the server exits with status 3 when its port is taken.
ready="$demo_dir/server.ready"
base_url=
for port in $(seq 8808 8827); do
  rm -f "$ready"
  build/solvane_demo_server --port "$port" --ready "$ready" --log "$demo_dir/server.log" \
    >/dev/null 2>"$demo_dir/server.err" &
  server_pid=$!
  # Wait for the ready file, or for the server to give up.
  while [[ ! -s "$ready" ]] && kill -0 "$server_pid" 2>/dev/null; do
    sleep 0.05
  done
  if [[ -s "$ready" ]]; then
    base_url=$(<"$ready")
    break
  fi
  status=0
  wait "$server_pid" || status=$?
  server_pid=
  if ((status != 3)); then
    echo "Le serveur de démonstration n'a pas pu démarrer (statut $status)." >&2
    cat "$demo_dir/server.err" >&2
    exit 1
  fi
done
if [[ -z "$base_url" ]]; then
  echo "Aucun port libre entre 8808 et 8827 pour le serveur de démonstration." >&2
  exit 1
fi

echo "Serveur de démonstration : ${base_url%/}"
echo "Tapez cette adresse dans le champ de la page de démarrage de Solvane."
echo "Journal des requêtes : $demo_dir/server.log"

client=(build/solvane)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Pas d'écran (DISPLAY est vide) : le client tourne dans un écran virtuel, sous xvfb-run -a."
  client=(xvfb-run -a -s "-screen 0 1280x1024x24" "${client[@]}")
  if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    client=(dbus-run-session -- "${client[@]}")
  fi
fi

status=0
XDG_CONFIG_HOME="$PWD/$demo_dir/config" \
XDG_DATA_HOME="$PWD/$demo_dir/data" \
XDG_CACHE_HOME="$PWD/$demo_dir/cache" \
  "${client[@]}" || status=$?
exit "$status"

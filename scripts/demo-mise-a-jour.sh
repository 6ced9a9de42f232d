#!/usr/bin/env bash
# An update from start to finish on one machine: the current version installed as a user
# installs it, a demonstration server over HTTPS offering the next version, and the client
# connected to it, which offers the update, installs it and starts again as the new version.
#   scripts/demo-mise-a-jour.sh
#
# Both releases are made by scripts/package.sh with the Release build's development key, so
# the installed client trusts what the server offers. The server's certificate comes from a
# demonstration authority made here; the client trusts it as a system authority inside a
# private mount namespace (this needs root, or sudo), and nowhere else. Everything is kept
# under build/demo-mise-a-jour/, emptied at each start.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/built-application.sh

demo=build/demo-mise-a-jour
system_bundle=/etc/ssl/certs/ca-certificates.crt

scripts/bootstrap.sh
for tool in openssl unshare; do
  command -v "$tool" >/dev/null || { echo "demo-mise-a-jour.sh: $tool is missing." >&2; exit 1; }
done
as_root=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "demo-mise-a-jour.sh: run it as root, or install sudo." >&2; exit 1; }
  as_root=(sudo)
fi

cmake --preset client >/dev/null
cmake --build build --parallel "$(nproc)" --target solvane_demo_server

rm -rf "$demo"
mkdir -p "$demo"/{config,data,cache,opt,tls}
demo=$(cd "$demo" && pwd)

# The port first: the new release's manifest names the address of its archive.
port=
for candidate in $(seq 8843 8862); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[[ -n "$port" ]] || { echo "Aucun port libre entre 8843 et 8862." >&2; exit 1; }
base_url="https://127.0.0.1:$port"

scripts/package.sh --base-url "$base_url/telechargements/mise-a-jour/" --development-key --output "$demo/installee"
# The version that release states, as package.sh's build folder says it; the next one above it.
current=$(built_application build-release version)
identifier=$(built_application build-release identifier)
next="${current%.*}.$((${current##*.} + 1))"
scripts/package.sh --base-url "$base_url/telechargements/mise-a-jour/" --development-key --version "$next" \
                   --output "$demo/nouvelle"
tar -xzf "$demo/installee/solvane-$current-linux-$(uname -m).tar.gz" -C "$demo/opt"

tls="$demo/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tls/ca.key" \
        -out "$tls/ca.pem" -days 7 -subj "/CN=Solvane demonstration authority" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$tls/server.ext"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tls/server.key" \
        -out "$tls/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 7 \
        -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
cat "$system_bundle" "$tls/ca.pem" > "$tls/bundle.pem"

server_pid=
stop_server() {
  [[ -z "$server_pid" ]] || { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
}
trap stop_server EXIT
build/solvane_demo_server --port "$port" --certificate "$tls/server.pem" --private-key "$tls/server.key" \
  --release "$demo/nouvelle" --ready "$demo/server.ready" --log "$demo/server.log" >/dev/null 2>"$demo/server.err" &
server_pid=$!
while [[ ! -s "$demo/server.ready" ]]; do
  kill -0 "$server_pid" 2>/dev/null || { cat "$demo/server.err" >&2; exit 1; }
  sleep 0.05
done

mkdir -p "$demo/config/$identifier"
printf '{\n  "serveur": "%s/"\n}' "$base_url" > "$demo/config/$identifier/serveur.json"

echo "Version installée : $current, dans $demo/opt/solvane"
echo "Serveur de démonstration : $base_url (il propose la version $next)"
echo "Le client s'ouvre sur le serveur et propose la mise à jour : choisissez « Installer maintenant »."
echo "Il redémarre en version $next (voyez « À propos de Solvane »). Journal des requêtes : $demo/server.log"

client=("$demo/opt/solvane/bin/solvane")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Pas d'écran (DISPLAY est vide) : le client tourne dans un écran virtuel, sous xvfb-run -a."
  client=(xvfb-run -a -s "-screen 0 1280x1024x24" "${client[@]}")
  [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || client=(dbus-run-session -- "${client[@]}")
fi
# Inside its own mount namespace the client sees the demonstration authority among the
# system's; it runs as the calling user again once the certificate bundle is in place.
user=$(id -un)
status=0
"${as_root[@]}" unshare -m --propagation private sh -c \
  'mount --bind "$1" "$2" && shift 2 && exec setpriv --reuid="$0" --regid="$(id -g "$0")" --init-groups "$@"' \
  "$user" "$tls/bundle.pem" "$system_bundle" \
  env HOME="$HOME" XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_CACHE_HOME="$demo/cache" \
      DISPLAY="${DISPLAY:-}" WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" \
      DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" "${client[@]}" || status=$?
exit "$status"

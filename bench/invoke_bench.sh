#!/usr/bin/env bash
# Round trips of the page bridge: invoke_bench in its own X server and D-Bus session, with an
# empty HOME. Prints median, p90, min and max per call of a command run on the main thread
# and of one run on the background runtime. Figures, not a test.
#   bench/invoke_bench.sh [BUILD_DIR] [CALLS] [WARM_UP]     (defaults: build, 1000, 100)
set -euo pipefail

build_dir=${1:-build}
calls=${2:-1000}
warm_up=${3:-100}
program="$build_dir/bench/invoke_bench"
[[ -x "$program" ]] || { echo "build the invoke_bench target first ($program is missing)" >&2; exit 1; }
for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

# Short paths: GTK's accessibility socket lives under XDG_RUNTIME_DIR.
root=$(mktemp -d /tmp/ibXXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/h/.config" "$root/h/.local/share" "$root/h/.cache" "$root/r"
chmod 700 "$root/r"

echo "$calls calls after $warm_up warm-up calls; $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
env HOME="$root/h" XDG_CONFIG_HOME="$root/h/.config" XDG_DATA_HOME="$root/h/.local/share" \
  XDG_CACHE_HOME="$root/h/.cache" XDG_RUNTIME_DIR="$root/r" GSETTINGS_BACKEND=memory \
  /usr/bin/python3 "$(dirname "$0")/../framework/testing/gui/virtual_display.py" dbus-run-session -- "$program" "$calls" "$warm_up" \
  2> >(grep -v -e 'dbus-daemon' -e 'SpiRegistry' >&2)

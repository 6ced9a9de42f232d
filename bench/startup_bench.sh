#!/usr/bin/env bash
# Start-up time and memory of the client beside surf (WebKitGTK) and Chromium --app, each
# pointed at the same small page of a local server, in one run (bench/startup_compare.py
# says how each figure is taken). Prints the table, the ratios to each goal, and each
# process's PSS (UI, web, network, ...).
#   bench/startup_bench.sh [BUILD_DIR] [RUNS] [OTHER_SOLVANE]   (defaults: build, 8)
# OTHER_SOLVANE, a second build of the client (an earlier version, say), is measured in the
# same rounds under the name "solvane-autre".
# Every window is 900 × 600 (the client's smallest size, saved in its window-state file;
# Chromium's --window-size); surf starts at its own 800 × 600 and is resized to 900 × 600
# once its page is shown, before its memory is read.
# Installs surf and chromium with apt-get when they are missing. Figures, not a test.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=${1:-build}
runs=${2:-8}
other=${3:-}
size=900x600
python=/usr/bin/python3

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }
[[ -x "$build_dir/solvane" ]] || { echo "$build_dir/solvane is missing: build the solvane target" >&2; exit 1; }
[[ -z "$other" || -x "$other" ]] || { echo "$other is not an executable" >&2; exit 1; }
for tool in Xvfb dbus-run-session setpriv; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

missing=()
command -v surf >/dev/null || missing+=(surf)
command -v chromium >/dev/null || missing+=(chromium)
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y --no-install-recommends install "${missing[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/sbXXXXXX)
trap 'rm -rf "$work" 2>/dev/null || true' EXIT
chmod 755 "$work"
# Our own copies: a rebuild during the run must not change the program under measure.
programs=()
cp "$build_dir/solvane" "$work/solvane"
programs+=(--program "solvane=client:$work/solvane")
if [[ -n "$other" ]]; then
  cp "$other" "$work/solvane-autre"
  programs+=(--program "solvane-autre=client:$work/solvane-autre")
fi
programs+=(--program "surf=surf:$(command -v surf)" --program "chromium=chromium:$(command -v chromium)")

busy() { pgrep -f 'fuzz_|cc1plus|ctest' | wc -l; }
echo "solvane: copy of $build_dir/solvane ($(stat -c '%y' "$build_dir/solvane" | cut -d. -f1))"
echo "surf $(dpkg-query -W -f '${Version}' surf), chromium $(dpkg-query -W -f '${Version}' chromium)," \
  "WebKitGTK $(dpkg-query -W -f '${Version}' libwebkit2gtk-4.1-0)"
echo "GPU render nodes: $(ls /dev/dri/renderD* 2>/dev/null | tr '\n' ' ' || true)$(ls /dev/dri/renderD* >/dev/null 2>&1 || echo none)"
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start;" \
  "$(busy) compiler, test or fuzzer processes beside"
"$python" "$here/startup_compare.py" run --work "$work" --runs "$runs" --size "$size" "${programs[@]}"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; $(busy) compiler, test or fuzzer processes beside"
"$python" "$here/startup_compare.py" summary "$work/results.jsonl"
if grep -q '"error"' "$work/results.jsonl"; then
  echo "--- session output ---" >&2
  tail -n 40 "$work/sessions.log" >&2
fi

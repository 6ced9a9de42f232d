#!/usr/bin/env bash
# Verification plus unpacking of a 100 MiB update archive: the updater against the reference
# tools (`minisign -V`, then `tar xzf`) on the same signed file. Prints the median of a few
# runs of each and their ratio. Figures, not a test: nothing here passes or fails.
#   bench/update_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build_dir=${1:-build}
runs=${2:-5}
program="$build_dir/bench/update_bench"
[[ -x "$program" ]] || { echo "build the update_bench target first ($program is missing)" >&2; exit 1; }
for tool in minisign tar gzip; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/update-bench-XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT

# A bundle of 100 files of 1 MiB of random bytes: compresses to about 100 MiB, like the
# already-compressed parts of a real program folder.
mkdir -p "$work/src/solvane/lib"
for i in $(seq 1 100); do
  head -c 1048576 /dev/urandom >"$work/src/solvane/lib/part-$i.bin"
done
tar czf "$work/bundle.tar.gz" -C "$work/src" solvane
rm -rf "$work/src"

minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null </dev/null
minisign -S -s "$work/key.sec" -m "$work/bundle.tar.gz" -x "$work/bundle.minisig" \
  -t "timestamp:0	version:1.0.2" >/dev/null </dev/null
base64 -w0 "$work/key.pub" >"$work/pubkey.b64"
base64 -w0 "$work/bundle.minisig" >"$work/signature.b64"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

ours() {
  local out="$work/ours"
  mkdir -p "$out"
  "$program" "$work/bundle.tar.gz" "$work/pubkey.b64" "$work/signature.b64" 1.0.2 "$out"
  rm -rf "$out"
}

reference() {
  local out="$work/reference" start end
  mkdir -p "$out"
  start=$(now_ms)
  minisign -V -q -p "$work/key.pub" -x "$work/bundle.minisig" -m "$work/bundle.tar.gz"
  tar xzf "$work/bundle.tar.gz" -C "$out"
  end=$(now_ms)
  rm -rf "$out"
  echo "$((end - start))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One warm-up run of each, so that both read the archive from the page cache.
ours >/dev/null
reference >/dev/null

load_times=()
ours_times=()
reference_times=()
for _ in $(seq 1 "$runs"); do
  read -r load unpack < <(ours)
  load_times+=("$load")
  ours_times+=("$unpack")
  reference_times+=("$(reference)")
done

size=$(stat -c %s "$work/bundle.tar.gz")
load_median=$(printf '%s\n' "${load_times[@]}" | median)
ours_median=$(printf '%s\n' "${ours_times[@]}" | median)
reference_median=$(printf '%s\n' "${reference_times[@]}" | median)
echo "archive: $((size / 1048576)) MiB, $runs runs each, medians in ms"
echo "updater, verify+unpack from memory:   ${ours_times[*]}  median $ours_median"
echo "updater, loading the file beforehand: ${load_times[*]}  median $load_median"
echo "minisign -V + tar xzf:                ${reference_times[*]}  median $reference_median"
awk -v a="$ours_median" -v l="$load_median" -v b="$reference_median" 'BEGIN {
  printf "ratio updater / reference: %.2f (%.2f counting the load)\n", a / b, (a + l) / b }'

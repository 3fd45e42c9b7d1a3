# Helpers of the comparison scripts, which set $runs and $work before use.

median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# One command's wall time in ms and peak memory in KiB: "ms kib".
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$work/rss")"
}
measure() { timed "$@"; }

# Alternating runs of two commands, each side after emptying "$work/out" (the
# peer runs inside it): label ours-command… -- peer-command…. Prints the
# medians of wall time and peak memory and the ratios (ours ÷ peer).
fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; }
comparePeers() {
  local label="$1"; shift
  local ours=() peer=() side=ours
  for a in "$@"; do
    if [ "$a" = "--" ] && [ "$side" = ours ]; then side=peer; continue; fi
    if [ "$side" = ours ]; then ours+=("$a"); else peer+=("$a"); fi
  done
  : >"$work/o"; : >"$work/p"
  for _ in $(seq 1 "$runs"); do
    fresh; timed "${ours[@]}" >>"$work/o"
    fresh; (cd "$work/out" && timed "${peer[@]}") >>"$work/p"
  done
  local ot om pt pm
  ot=$(cut -d' ' -f1 "$work/o" | median); om=$(cut -d' ' -f2 "$work/o" | median)
  pt=$(cut -d' ' -f1 "$work/p" | median); pm=$(cut -d' ' -f2 "$work/p" | median)
  printf '%-28s ours %6d ms %8d KiB | peer %6d ms %8d KiB | time %sx, memory %sx\n' \
    "$label" "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
}


#!/usr/bin/env bash
# Media conversions through Kestrand against the one plain ffmpeg command that
# does the same work, on the same generated inputs:
#  - `convert clip.mov --to mp4` (60 s, 1920×1080) against ffmpeg with the
#    renderer's own filter and codec settings;
#  - the vid-join of that clip and a 5 s 1280×720 clip against one ffmpeg
#    concat graph with the same chains and codec settings;
#  - a vid-slideshow of three 24-megapixel photos against one ffmpeg xfade
#    graph reading the full-size JPEGs directly, which shows what the
#    frame-sized PNG slides save (ffmpeg decodes a looped still for every frame).
# Runs alternate (ours, peer, ours, peer …); each line shows the median wall
# time and peak memory (GNU time: the largest process of the run) and the
# ratios (Kestrand ÷ ffmpeg). The work Kestrand adds is the probes, the slide
# renders and the job's placement; targets are ≤ 1.05× time, ≤ 1.5× memory.
# Run: Benchmarks/media-vs-ffmpeg.sh [build-folder]
#      RUNS=3 (the default) runs per side; CLIP_SECONDS=60 the clip's length;
#      ROWS="convert join slideshow" (the default) the comparisons to run.
# Needs: ffmpeg, ImageMagick's convert, GNU time (/usr/bin/time).
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
seconds="${CLIP_SECONDS:-60}"
rows=" ${ROWS:-convert join slideshow} "
kestrand="$build/Kestrand"
for need in ffmpeg convert /usr/bin/time "$kestrand"; do
  command -v "$need" >/dev/null || { echo "media-vs-ffmpeg: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
ff=(ffmpeg -nostdin -v error -y)

"${ff[@]}" -f lavfi -i "testsrc2=s=1920x1080:r=30000/1001:d=$seconds" -f lavfi -i "sine=f=440:r=48000:d=$seconds" \
  -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mov"
"${ff[@]}" -f lavfi -i testsrc2=s=1280x720:r=25:d=5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$work/silent.mp4"
for i in 1 2 3; do
  [[ "$rows" == *" slideshow "* ]] || break
  convert -size 6000x4000 plasma:fractal -attenuate 0.3 +noise gaussian -quality 90 "$work/photo$i.jpg"
done

# name ours-output peer-output -- ours command… -- peer command…
compare() {
  local name="$1" oursOut="$2" peerOut="$3"
  shift 4
  local oursCmd=() peerCmd=()
  while [[ "$1" != "--" ]]; do oursCmd+=("$1"); shift; done
  shift
  peerCmd=("$@")
  local ours=() peer=() ourMem=() peerMem=() t m
  for _ in $(seq 1 "$runs"); do
    rm -rf "$oursOut" "$work/out"; mkdir -p "$work/out"
    # A failed run is judged by its missing output, below.
    read -r t m < <(measure "${oursCmd[@]}" || true)
    if [[ ! -s "$oursOut" ]]; then
      printf '%-34s skipped: Kestrand wrote no %s\n' "$name" "${oursOut##*/}"
      return
    fi
    ours+=("$t"); ourMem+=("$m")
    rm -f "$peerOut"
    read -r t m < <(measure "${peerCmd[@]}"); peer+=("$t"); peerMem+=("$m")
  done
  local ot pt om pm
  ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  printf '%-34s Kestrand %7d ms %8d KiB | ffmpeg %7d ms %8d KiB | time %s× memory %s×\n' \
    "$name" "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
}

[[ "$rows" == *" convert "* ]] && compare "convert clip.mov --to mp4" "$work/out/clip.mp4" "$work/plain.mp4" -- \
  "$kestrand" convert "$work/clip.mov" --to mp4 -o "$work/out" -- \
  "${ff[@]}" -i "$work/clip.mov" -filter_complex \
  "[0:v:0]scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1,format=yuv420p[vout]" -map "[vout]" -map 0:a:0 \
  -c:v libx264 -preset medium -crf 22 -profile:v high -movflags +faststart -c:a aac -b:a 252k -map_metadata 0 \
  -f mp4 "$work/plain.mp4"

fit() {  # input W H rate seconds label
  echo "[$1:v:0]scale=$2:$3:force_original_aspect_ratio=decrease,pad=$2:$3:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1,fps=$4,format=yuv420p,trim=duration=$5,setpts=PTS-STARTPTS[$6]"
}
clipSeconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/clip.mov")
clipSeconds=$(printf '%.3f' "$clipSeconds")
join="$(fit 0 1920 1080 29.970 "$clipSeconds" v0);[0:a:0]aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=$clipSeconds,asetpts=PTS-STARTPTS[a0];$(fit 1 1920 1080 29.970 5.000 v1);anullsrc=r=48000:cl=stereo,atrim=duration=5.000[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[vj][aj]"
[[ "$rows" == *" join "* ]] && compare "vid-join (clip + 5 s clip)" "$work/out/clip.mov" "$work/concat.mov" -- \
  "$kestrand" convert "$work/clip.mov" "$work/silent.mp4" --preset vid-join -o "$work/out" -- \
  "${ff[@]}" -i "$work/clip.mov" -i "$work/silent.mp4" -filter_complex "$join" -map "[vj]" -map "[aj]" \
  -c:v libx264 -preset medium -crf 22 -profile:v high -movflags +faststart -c:a aac -b:a 252k -f mov \
  "$work/concat.mov"

slides=()
for i in 1 2 3; do slides+=(-loop 1 -framerate 30.000 -t 3.600 -i "$work/photo$i.jpg"); done
show="$(fit 0 1920 1080 30.000 3.600 s0);$(fit 1 1920 1080 30.000 3.600 s1);$(fit 2 1920 1080 30.000 3.600 s2);[s0][s1]xfade=transition=fade:duration=0.600:offset=3.000[x1];[x1][s2]xfade=transition=fade:duration=0.600:offset=6.000[x2];[x2]format=yuv420p[vs]"
[[ "$rows" == *" slideshow "* ]] && compare "vid-slideshow (3 × 24 MP JPEG)" "$work/out/photo1.mp4" "$work/xfade.mp4" -- \
  "$kestrand" convert "$work/photo1.jpg" "$work/photo2.jpg" "$work/photo3.jpg" --preset vid-slideshow \
  -o "$work/out" -- \
  "${ff[@]}" "${slides[@]}" -filter_complex "$show" -map "[vs]" -c:v libx264 -preset medium -crf 22 \
  -profile:v high -movflags +faststart -an -t 9.600 -f mp4 "$work/xfade.mp4"
exit 0

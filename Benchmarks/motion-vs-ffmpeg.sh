#!/usr/bin/env bash
# Motion photos and Live Photo pairs through Kestrand against the plain
# commands they amount to, on one generated clip.mov (30 s, 1920×1080, sine):
#  - vid-motion-photo against the clip transcode (the renderer's own filter
#    and codec settings, first 10 s) and the frame grab at its middle;
#  - vid-live-photo against the same for 3 s into a QuickTime clip, the frame
#    grab and the `-c copy` remux with the content identifier;
#  - vid-motion-extract of the motion photo against `tail -c` of the clip's size.
# What Kestrand adds: the probes, the JPEG or HEIC still, the XMP, the
# still-time track and the job's placement. Runs alternate (ours, peer …);
# each line shows median wall time and peak memory (GNU time: the largest
# process of the run) and the ratios (Kestrand ÷ peer). Targets: ≤ 1.05× time
# (extract 1.2×), ≤ 1.5× memory.
# Run: Benchmarks/motion-vs-ffmpeg.sh [build-folder]; RUNS=5 (the default) runs per side.
# Needs: ffmpeg, GNU time (/usr/bin/time).
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
kestrand="$build/Kestrand"
for need in ffmpeg /usr/bin/time "$kestrand"; do
  command -v "$need" >/dev/null || { echo "motion-vs-ffmpeg: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
ff="ffmpeg -nostdin -hide_banner -v error -y"

$ff -f lavfi -i testsrc2=s=1920x1080:r=30:d=30 -f lavfi -i sine=f=440:d=30 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mov"

# The render's clip transcode: seconds, container.
clip() {
  echo "$ff -i $work/clip.mov -filter_complex '[0:v:0]trim=start=0.000:end=$1.000,setpts=(PTS-STARTPTS)/1.0,setsar=1[tv0];\
[0:a:0]atrim=start=0.000:end=$1.000,asetpts=PTS-STARTPTS,volume=1.0,aformat=sample_rates=44100:channel_layouts=mono[ta0];\
[tv0][ta0]concat=n=1:v=1:a=1[vt][at];[vt]scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1,format=yuv420p[vout]' \
-map '[vout]' -map '[at]' -c:v libx264 -preset medium -crf 21 -profile:v high -movflags +faststart -c:a aac -b:a 264k \
-map_metadata -1 -map_chapters -1 -f $2 clip.$2"
}
grab() { echo "$ff -ss $1 -i clip.$2 -frames:v 1 -c:v png -f image2 still.png"; }
remux="$ff -i clip.mov -map 0:v:0 -map 0:a:0? -c copy -map_metadata -1 -fflags +bitexact -movflags use_metadata_tags \
-metadata com.apple.quicktime.content.identifier=0C8E4A52-7B0D-4A39-9D2E-1F2A3B4C5D6E -f mov live.mov"

comparePeers "vid-motion-photo" "$kestrand" convert "$work/clip.mov" --preset vid-motion-photo -o "$work/out" -- \
  sh -c "$(clip 10 mp4) && $(grab 5.000 mp4)"
comparePeers "vid-live-photo" "$kestrand" convert "$work/clip.mov" --preset vid-live-photo -o "$work/out" -- \
  sh -c "$(clip 3 mov) && $(grab 1.500 mov) && $remux"

"$kestrand" convert "$work/clip.mov" --preset vid-motion-photo -o "$work/photo" >/dev/null
photo="$work/photo/clip.jpg"
"$kestrand" convert "$photo" --preset vid-motion-extract -o "$work/x" >/dev/null
size=$(stat -c %s "$work/x/clip.mp4")
comparePeers "vid-motion-extract" "$kestrand" convert "$photo" --preset vid-motion-extract -o "$work/out" -- \
  sh -c "tail -c $size $photo > clip.mp4"

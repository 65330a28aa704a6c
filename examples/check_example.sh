#!/usr/bin/env bash
# Runs the example host without arguments in a fresh directory and checks its
# files with tools of their own: the WAV must be stereo 48 kHz, as long as the
# 2-second input plus at most two 10 ms blocks, and carry the input at half
# gain; the MP3 and Ogg files must decode to mono audio of that length.
set -euo pipefail
example=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

ORVANE_EXAMPLE_DIR="$dir" "$example" >"$dir/paths.txt"
wav=$(grep "^/.*\.wav$" "$dir/paths.txt")
mp3=$(grep "^/.*\.mp3$" "$dir/paths.txt")
ogg=$(grep "^/.*\.ogg$" "$dir/paths.txt")
[ "$wav" = "$dir/output/example.wav" ] || { echo "unexpected WAV path: $wav"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }
[ "$(soxi -c "$wav")" = 2 ] || fail "WAV channels $(soxi -c "$wav")"
[ "$(soxi -r "$wav")" = 48000 ] || fail "WAV rate $(soxi -r "$wav")"
frames=$(soxi -s "$wav")
{ [ "$frames" -ge 96000 ] && [ "$frames" -le 96960 ]; } || fail "WAV frames $frames"

# The input's first 2 s at half gain: peak of the difference within a few
# 16-bit steps (the input peaks at 16000 / 32767).
sox "$dir/output/example-input.wav" "$dir/half.wav" vol 0.5
sox "$wav" "$dir/head.wav" trim 0 96000s
sox -m -v 1 "$dir/head.wav" -v -1 "$dir/half.wav" "$dir/diff.wav"
peak=$(sox "$dir/diff.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v p="$peak" 'BEGIN { exit !(p < 0.0005) }' || fail "WAV differs from the input at half gain (peak $peak)"
level=$(sox "$wav" -n stat 2>&1 | awk '/RMS     amplitude/ {print $3}')
awk -v l="$level" 'BEGIN { exit !(l > 0.1) }' || fail "WAV is nearly silent (RMS $level)"

lame --quiet --decode "$mp3" "$dir/mp3.wav"
oggdec --quiet -o "$dir/ogg.wav" "$ogg"
for decoded in "$dir/mp3.wav" "$dir/ogg.wav"; do
  [ "$(soxi -c "$decoded")" = 1 ] || fail "$decoded channels $(soxi -c "$decoded")"
  seconds=$(soxi -D "$decoded")
  awk -v s="$seconds" 'BEGIN { exit !(s > 1.9 && s < 2.2) }' || fail "$decoded lasts $seconds s"
done
echo "example host output checked: $wav, $mp3, $ogg"

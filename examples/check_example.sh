#!/usr/bin/env bash
# Runs the example host in a fresh directory and checks its files with tools
# of their own:
#   check_example.sh EXAMPLE
#     Without arguments: the WAV must be stereo 48 kHz, as long as the
#     2-second input plus at most two 10 ms blocks, and carry the input at
#     half gain; the MP3 and Ogg files must decode to mono audio of that
#     length.
#   check_example.sh EXAMPLE rates
#     A stereo WAV input at each end of the player's range of rates and
#     beyond either end of what 10-ms blocks take (1 Hz: no frame in 10 ms;
#     768 kHz: 7680 frames, more than the graph's 3000) renders into a WAV at
#     its own rate, or at the 384 kHz a recording takes at most, as long as
#     the input plus at most two blocks and at half gain; into Ogg Vorbis,
#     above the 200 kHz its encoder takes, at 200 kHz. A graph whose blocks
#     cannot hold 1 ms of the input is refused with what to change.
set -euo pipefail
example=$1
mode=${2:-tone}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Peak of the difference between the first frames of WAV $1 and WAV $2 at
# half gain, both at one rate; under a few 16-bit steps (the inputs peak at
# about half of full scale).
matchesAtHalfGain() {
  sox "$2" "$dir/half.wav" vol 0.5
  sox "$1" "$dir/head.wav" trim 0 "$(soxi -s "$2")s"
  sox -m -v 1 "$dir/head.wav" -v -1 "$dir/half.wav" "$dir/diff.wav"
  local peak
  peak=$(sox "$dir/diff.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
  awk -v p="$peak" 'BEGIN { exit !(p < 0.0005) }' || fail "$1 differs from $2 at half gain (peak $peak)"
}

rmsOf() { sox "$1" -n stat 2>&1 | awk '/RMS     amplitude/ {print $3}'; }

if [ "$mode" = rates ]; then
  # rate, seconds
  for row in "1 8" "99 4" "100 2" "300001 1" "768000 1"; do
    read -r rate seconds <<<"$row"
    in=$dir/in-$rate.wav
    out=$dir/out-$rate.wav
    sox -n -r "$rate" -b 16 -c 2 "$in" synth "$seconds" sine "$(awk -v r="$rate" 'BEGIN { print r / 10 }')" vol 0.6 \
      remix 1 1v0.5
    ORVANE_EXAMPLE_DIR="$dir/sdk" "$example" "$in" "$out" >"$dir/paths.txt" 2>"$dir/stderr" ||
      fail "$rate Hz: $(tr '\r' '\n' <"$dir/stderr" | tail -1)"
    expected=$((rate < 384000 ? rate : 384000))
    [ "$(soxi -r "$out")" = "$expected" ] || fail "$rate Hz: written at $(soxi -r "$out") Hz"
    [ "$(soxi -c "$out")" = 2 ] || fail "$rate Hz: $(soxi -c "$out") channels"
    # The input's frames at the written rate, plus at most two blocks of
    # the length the host chose (never more than 1 s, 1 frame at 1 Hz).
    frames=$(soxi -s "$out")
    least=$(awk -v s="$seconds" -v r="$expected" 'BEGIN { printf "%d", s * r }')
    { [ "$frames" -ge "$least" ] && [ "$frames" -le $((least + 2 * (expected < 1000 ? 1 : 3000))) ]; } ||
      fail "$rate Hz: $frames frames for an input of $least"
    if [ "$expected" = "$rate" ]; then
      matchesAtHalfGain "$out" "$in"
    else
      level=$(rmsOf "$out")
      inputLevel=$(rmsOf "$in")
      awk -v l="$level" -v i="$inputLevel" 'BEGIN { exit !(l > 0.45 * i && l < 0.55 * i) }' ||
        fail "$rate Hz: level $level for an input of $inputLevel"
    fi
  done
  # An Ogg Vorbis output above the 200 kHz its encoder takes is recorded at
  # 200 kHz.
  ORVANE_EXAMPLE_DIR="$dir/sdk" "$example" "$dir/in-300001.wav" "$dir/out.ogg" >/dev/null 2>"$dir/stderr" ||
    fail "300001 Hz into Ogg: $(tr '\r' '\n' <"$dir/stderr" | tail -1)"
  [ "$(ogginfo "$dir/out.ogg" | awk '/^Rate:/ {print $2}')" = 200000 ] || fail "300001 Hz into Ogg: $(ogginfo "$dir/out.ogg")"
  # A graph whose blocks cannot hold even 1 ms of the input is refused with
  # what to change, before anything is written.
  cat >"$dir/small.json" <<'JSON'
{"maxNumberOfFrames": 500, "nodes": [{"id": "gain", "type": "Orvane.Gain"}],
 "connections": [{"sourceNode": "inputNode", "destinationNode": "gain"},
                 {"sourceNode": "gain", "destinationNode": "outputNode"}]}
JSON
  if ORVANE_EXAMPLE_DIR="$dir/sdk" "$example" "$dir/in-768000.wav" "$dir/small.wav" "$dir/small.json" \
    >/dev/null 2>"$dir/stderr"; then
    fail "a graph of 500-frame blocks took 768 kHz"
  fi
  grep -qxF "error: $dir/in-768000.wav is at 768000 Hz: even a 1-ms block is more than the graph's \"maxNumberOfFrames\" of 500; give the graph a \"maxNumberOfFrames\" of at least 768" "$dir/stderr" ||
    fail "a graph of 500-frame blocks: $(cat "$dir/stderr")"
  [ ! -e "$dir/small.wav" ] || fail "a graph of 500-frame blocks: small.wav was written"
  echo "example host rendered every rate"
  exit 0
fi

ORVANE_EXAMPLE_DIR="$dir" "$example" >"$dir/paths.txt"
wav=$(grep "^/.*\.wav$" "$dir/paths.txt")
mp3=$(grep "^/.*\.mp3$" "$dir/paths.txt")
ogg=$(grep "^/.*\.ogg$" "$dir/paths.txt")
[ "$wav" = "$dir/output/example.wav" ] || { echo "unexpected WAV path: $wav"; exit 1; }

[ "$(soxi -c "$wav")" = 2 ] || fail "WAV channels $(soxi -c "$wav")"
[ "$(soxi -r "$wav")" = 48000 ] || fail "WAV rate $(soxi -r "$wav")"
frames=$(soxi -s "$wav")
{ [ "$frames" -ge 96000 ] && [ "$frames" -le 96960 ]; } || fail "WAV frames $frames"

# The input's first 2 s at half gain (the input peaks at 16000 / 32767).
matchesAtHalfGain "$wav" "$dir/output/example-input.wav"
level=$(rmsOf "$wav")
awk -v l="$level" 'BEGIN { exit !(l > 0.1) }' || fail "WAV is nearly silent (RMS $level)"

lame --quiet --decode "$mp3" "$dir/mp3.wav"
oggdec --quiet -o "$dir/ogg.wav" "$ogg"
for decoded in "$dir/mp3.wav" "$dir/ogg.wav"; do
  [ "$(soxi -c "$decoded")" = 1 ] || fail "$decoded channels $(soxi -c "$decoded")"
  seconds=$(soxi -D "$decoded")
  awk -v s="$seconds" 'BEGIN { exit !(s > 1.9 && s < 2.2) }' || fail "$decoded lasts $seconds s"
done
echo "example host output checked: $wav, $mp3, $ogg"

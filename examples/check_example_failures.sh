#!/usr/bin/env bash
# Runs the example host where it must fail, and checks that it says why and
# keeps what was there:
#   check_example_failures.sh EXAMPLE file-size-limit
#     Under a 1 MB file-size limit (ulimit -f 1000) a 10-s stereo input cannot
#     be recorded: the host answers the output's error and exits with status 1
#     (not 153, killed by SIGXFSZ), the earlier output file stays as it was,
#     and no temporary recording or partial file is left behind. Without
#     arguments, its own tone cut by the limit fails before any render,
#     saying why, and the tone of an earlier run stays as it was.
#   check_example_failures.sh EXAMPLE codec
#     An input or output path whose extension names no codec is refused with
#     the extensions the host takes, before anything is written.
set -euo pipefail
example=$1
mode=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Runs the example with the SDK's directories in $dir/sdk and the shell
# commands of $1 before it (a limit); the exit status goes to $status, the
# standard error to $dir/stderr.
run() {
  local setup=$1
  shift
  set +e
  (eval "$setup"; ORVANE_EXAMPLE_DIR="$dir/sdk" exec "$example" "$@") >"$dir/stdout" 2>"$dir/stderr"
  status=$?
  set -e
}

# The standard error holds this exact line.
says() { grep -qxF -- "$1" "$dir/stderr" || fail "expected the line '$1'; the host said: $(cat "$dir/stderr")"; }

sox -n -r 48000 -c 2 -b 16 "$dir/in.wav" synth 10 sine 440 gain -6  # 1.9 MB: readable under the limit, not writable

case $mode in
file-size-limit)
  printf 'the earlier take' >"$dir/out.wav"
  run "ulimit -f 1000" "$dir/in.wav" "$dir/out.wav"
  [ "$status" = 1 ] || fail "exit status $status (153: ended by SIGXFSZ); the host said: $(cat "$dir/stderr")"
  says "error: callAction: Could not write output file: $dir/out.wav (its recording could not be written to the temporary file: File too large); nothing was written."
  [ "$(cat "$dir/out.wav")" = "the earlier take" ] || fail "the earlier output file was changed"
  left=$(find "$dir" -name 'tmp_recording_*' -o -name '.out.wav.part-*')
  [ -z "$left" ] || fail "left behind: $left"
  # Without arguments it writes its own 2-s tone first (384 kB): a cut tone
  # fails there, and is never rendered as if it were whole; the earlier
  # run's tone stays, byte for byte.
  mkdir -p "$dir/sdk/output"
  head -c 100000 "$dir/in.wav" >"$dir/sdk/output/example-input.wav"
  cp "$dir/sdk/output/example-input.wav" "$dir/earlier-input.wav"
  run "ulimit -f 100"
  [ "$status" = 1 ] || fail "no arguments: exit status $status; the host said: $(cat "$dir/stderr")"
  input=$dir/sdk/output/example-input.wav
  says "error: Could not write the example input $input: writing failed (File too large)"
  cmp -s "$input" "$dir/earlier-input.wav" || fail "no arguments: the earlier example-input.wav was changed"
  [ ! -e "$dir/sdk/output/example.wav" ] || fail "no arguments: the cut tone was rendered"
  left=$(ls -A "$dir/sdk/output")
  [ "$left" = example-input.wav ] || fail "no arguments: the output directory holds: $left"
  ;;
codec)
  taken="cannot tell the codec from its extension; use .wav, .mp3 or .ogg"
  cp "$dir/in.wav" "$dir/in"
  for arguments in "in.wav out" "in out.wav" "in.wav out.flac"; do
    read -r input output <<<"$arguments"
    run "" "$dir/$input" "$dir/$output"
    [ "$status" = 1 ] || fail "$arguments: exit status $status"
    case $input in *.wav) refused=$output ;; *) refused=$input ;; esac
    says "error: $dir/$refused: $taken"
    [ ! -e "$dir/$output" ] || fail "$arguments: $output was written"
  done
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "example host failure checked: $mode"

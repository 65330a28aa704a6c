#!/usr/bin/env bash
# Runs one JVM test command with its output (Java and native) in LOG, then
# prints LOG and exits with the command's status. Tests read LOG to see what
# the library wrote to standard output. ORVANE_JVM_PRELOAD, when set, is
# preloaded into the JVM alone (the AddressSanitizer runtime must come first).
#   run_jvm_test.sh LOG java ARGS...
set -u
log=$1
shift
if [ -n "${ORVANE_JVM_PRELOAD:-}" ]; then
  LD_PRELOAD="$ORVANE_JVM_PRELOAD" "$@" >"$log" 2>&1
else
  "$@" >"$log" 2>&1
fi
status=$?
cat "$log"
exit $status

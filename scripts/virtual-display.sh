# Sourced by the scripts that run Windows programs under Wine on a virtual X display of
# their own.
#
# start_virtual_display [FIRST [XVFB_ARGS...]]: starts Xvfb (1024x768, 24 bits, no TCP) on
#   the first display number from FIRST (default 90) that is free, exports DISPLAY, and
#   keeps the server's process id in virtual_display_pid. A number another run takes at
#   the same moment makes that server fail at once: the next number is tried.
# stop_virtual_display: ends that server and unsets DISPLAY.

virtual_display_pid=""

start_virtual_display() {
  local n=${1:-90}
  shift || true
  local tries
  for tries in $(seq 20); do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp "$@" >/dev/null 2>&1 &
    virtual_display_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$virtual_display_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$virtual_display_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    wait "$virtual_display_pid" 2>/dev/null
    virtual_display_pid=""
    n=$((n + 1))
  done
  echo "no virtual display could be started" >&2
  return 1
}

stop_virtual_display() {
  if [ -n "$virtual_display_pid" ]; then
    kill "$virtual_display_pid" 2>/dev/null
    wait "$virtual_display_pid" 2>/dev/null
  fi
  virtual_display_pid=""
  unset DISPLAY
}

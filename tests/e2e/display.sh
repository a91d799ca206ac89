# Sourced by the person's runs: a work folder removed at exit, and a private X server on a display
# of its own (Xvfb picks a free one and writes its number to fd 3). at_exit names more to do first.
WORK=$(mktemp -d "/tmp/$1.XXXXXX")
XPID=""
at_exit() { :; }
cleanup() {
  at_exit
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XPID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$WORK/display")
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "X server $DISPLAY does not answer"; cat "$WORK/xvfb.log"; exit 1; }

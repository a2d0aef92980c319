#!/bin/sh
# Runs a command with the window manager openbox on the current X display (as
# with-xvfb.sh gives it), so that windows get a frame added after they are mapped.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc

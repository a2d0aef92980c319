#!/bin/sh
# Runs a command with the window manager openbox on the current X display (as
# with-xvfb.sh gives it), so that windows get a frame added after they are mapped.
# The command starts once openbox manages the screen: a window mapped before
# would be framed late, or not at all, at a place of openbox's choosing.
ready_dir=$(mktemp -d) || exit 1
ready="$ready_dir/ready"
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
while [ ! -e "$ready" ]; do
    if ! kill -0 "$wm" 2>/dev/null; then
        echo "openbox did not start" >&2
        rm -rf "$ready_dir"
        exit 1
    fi
    sleep 0.05
done
rm -rf "$ready_dir"
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc

#!/bin/sh
# Runs a command on a private Xvfb server: with-xvfb.sh WxH command...
# The server picks a free display itself (-displayfd), so any number of test
# runs can start servers at the same moment without racing for one.
size=$1
shift
fifo_dir=$(mktemp -d) || exit 1
fifo="$fifo_dir/display"
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$fifo" >/dev/null 2>&1 &
server=$!
read -r display <"$fifo"
rm -rf "$fifo_dir"
if [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    kill "$server" 2>/dev/null
    exit 1
fi
DISPLAY=":$display" "$@"
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $rc

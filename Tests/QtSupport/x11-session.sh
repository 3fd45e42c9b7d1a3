#!/bin/sh
# Runs one window-test program in a virtual display of its own with a
# session bus. Without the programs it runs the tests anyway, marked so that
# they skip with a message.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1; then
  KEST_X11_MISSING="xvfb-run or dbus-run-session is not installed" exec "$@"
fi
# Widget-test programs open their windows on that display, not offscreen.
export KEST_QPA_PLATFORM=xcb
# Tests run side by side, and xvfb-run's search for a free display races
# when all of them start at :99: each starts its search somewhere else.
# The server never resets: it would whenever a test's last client left (an
# xprop or xdotool between two programs), and a program connecting during the
# reset fails to start (openbox ending at once, an application without a display).
exec dbus-run-session -- xvfb-run -a -n $(( 100 + $$ % 3000 )) -s "-screen 0 1440x900x24 -noreset" "$@"

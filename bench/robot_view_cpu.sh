#!/usr/bin/env bash
# CPU of `snake-console --simulate` on a virtual X display while the Drive
# window moves nine modules at 0.5 cycles/s with the Robot view and its floor
# showing (goal: at most 10 % of one core). Prints figures; not a test.
#
#   bench/robot_view_cpu.sh [--size WxH] [--seconds N] [--a11y] [--perf FILE] [--shot FILE]
#                           [--robot PROFILE] [--family undulation|sidewinding|rolling]
#
#   --a11y      with an accessibility bus (as a desktop with a screen reader
#               or accessibility tools running has); needs dbus-run-session
#               and at-spi2-core
#   --perf FILE also records where the time goes (perf record; call graphs
#               by frame pointer, or PERF_CALL_GRAPH=dwarf) and prints
#               the top symbols; the raw data goes to FILE
#   --shot FILE a screenshot of the whole display while driving
#   --robot PROFILE  the console's robot (examples/robots/pitch-yaw.json for
#               a robot that sidewinds and rolls)
#   --family F  the Drive's family, picked from its list (default undulation)
#
# Needs Xvfb, openbox and xdotool (ImageMagick's import for --shot): tools
# for measuring, not dependencies of the program.
set -euo pipefail
cd "$(dirname "$0")/.."

size=1366x768
seconds=20
a11y=0
perf_out=
shot=
robot=
family=undulation
while [ $# -gt 0 ]; do
  case "$1" in
    --robot) robot=$2; shift 2 ;;
    --family) family=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --a11y) a11y=1; shift ;;
    --perf) perf_out=$2; shift 2 ;;
    --shot) shot=$2; shift 2 ;;
    --inner) inner=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ "$a11y" = 1 ] && [ -z "${inner:-}" ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # A session bus of its own, on which the accessibility bus is started.
  args=(--size "$size" --seconds "$seconds" --a11y --inner)
  [ -n "$perf_out" ] && args+=(--perf "$perf_out")
  [ -n "$shot" ] && args+=(--shot "$shot")
  [ -n "$robot" ] && args+=(--robot "$robot")
  args+=(--family "$family")
  exec dbus-run-session -- "$0" "${args[@]}"
fi

program=${SNAKE_CONSOLE:-build/bin/snake-console}  # SNAKE_CONSOLE=path measures another build
[ -x "$program" ] || { echo "build snake-console first (tools/build.sh snake-console)" >&2; exit 1; }
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Fresh settings: no remembered windows or profile.
export XDG_CONFIG_HOME="$work/config" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
unset QT_QPA_PLATFORM
if [ "$a11y" = 1 ]; then
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
  if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    /usr/libexec/at-spi-bus-launcher >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
  fi
fi

case "$family" in
  undulation) family_steps=0 ;;
  sidewinding) family_steps=1 ;;
  rolling) family_steps=2 ;;
  *) echo "unknown family $family" >&2; exit 2 ;;
esac
robot_args=()
[ -n "$robot" ] && robot_args=(--robot "$(realpath "$robot")")
"$program" --simulate --gamepad off "${robot_args[@]}" >"$work/console.log" 2>&1 &
console=$!
pids+=($console)

wait_window() {  # name
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window '$1'" >&2
  return 1
}
# The workbench holds the Robot view and the Drive panel.
bench=$(wait_window "Snake Console")
sleep 1
main=$(wait_window "SnakeForm.*")
# The port is not open at the start: the message's OK, then "Connect".
xdotool key --clearmodifiers Return
sleep 0.5
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool mousemove --window "$main" 660 556 click 1
sleep 1
# Ctrl+D raises the Drive panel and gives it the keyboard, its Modules box
# first (which starts as the main window's): nine modules; Up is the
# drive's key whichever control has the focus: ten steps of 0.05 cycles/s;
# Enter starts.
xdotool key --clearmodifiers ctrl+d
xdotool windowactivate --sync "$bench" 2>/dev/null || true
sleep 0.5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 9
# The family list is next: Alt+Down opens it, Down moves to the family.
if [ "$family_steps" -gt 0 ]; then
  xdotool key --clearmodifiers Tab
  sleep 0.2
  xdotool key --clearmodifiers alt+Down
  sleep 0.5
  for _ in $(seq "$family_steps"); do xdotool key --clearmodifiers Down; done
  xdotool key --clearmodifiers Return
  sleep 0.3
fi
for _ in $(seq 10); do xdotool key --clearmodifiers Up; done
xdotool key --clearmodifiers Return
sleep 0.5
# The Robot view's panel on top, its floor showing.
xdotool key --clearmodifiers ctrl+r
sleep 5  # the amplitude ramps in, the floor starts to show a trail

ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
if [ -n "$perf_out" ]; then
  command -v perf >/dev/null || { echo "needs perf" >&2; exit 1; }
  perf record -q --call-graph "${PERF_CALL_GRAPH:-fp}" -F 499 -p "$console" -o "$perf_out" -- sleep "$seconds" >/dev/null 2>&1 &
  perf_pid=$!
fi
# Every thread's ticks, by its name, to say where the time went.
thread_ticks() {
  for task in /proc/"$1"/task/*; do
    sed -E 's/^[0-9]+ \((.*)\) /\1\t/' "$task/stat" | awk -F'\t' '{ split($2, f, " "); print $1 "\t" f[12] + f[13] }'
  done 2>/dev/null | awk -F'\t' '{ t[$1] += $2 } END { for (n in t) print n "\t" t[n] }' | sort
}
threads_before=$(thread_ticks "$console")
before=$(ticks_of "$console")
start=$(date +%s.%N)
if [ -n "$shot" ]; then
  sleep $((seconds / 2))
  import -window root "$shot"
  sleep $((seconds - seconds / 2))
else
  sleep "$seconds"
fi
after=$(ticks_of "$console")
threads_after=$(thread_ticks "$console")
end=$(date +%s.%N)
[ -n "$perf_out" ] && wait "$perf_pid" || true

awk -v family="$family" -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" -v size="$size" -v a="$a11y" 'BEGIN {
  printf "snake-console --simulate, Drive (%s) at 0.5 cycles/s on nine modules, Robot view with its floor\n", family;
  printf "  display %s, accessibility bus %s: %.1f %% of one core over %.1f s (goal: at most 10 %%)\n",
         size, a ? "on" : "off", 100 * t / hz / (e - s), e - s }'
echo "  by thread (% of one core; threads of the same name together):"
join -t $'\t' <(echo "$threads_before") <(echo "$threads_after") |
  awk -F'\t' -v hz="$hz" -v s="$start" -v e="$end" '{ printf "    %-18s %5.1f %%\n", $1, 100 * ($3 - $2) / hz / (e - s) }' |
  sort -t$'\t' -k1,1
if [ -n "$perf_out" ]; then
  echo "  where the time goes (perf, self time by library and symbol, top 25):"
  perf report -i "$perf_out" --no-children -g none --sort dso,symbol --stdio 2>/dev/null |
    grep -v '^#' | grep '%' | head -25 | sed 's/^/    /'
fi

#!/usr/bin/env bash
# Runs the command blocks of README.md and docs/*.md that run on one machine, as a user would
# paste them from the top of the source tree, and fails when one of them does not work.
#   scripts/check-readme.sh          run them
#   scripts/check-readme.sh --list   only say which blocks run and which are left out, and why
# A block runs when every command in it is one of the program's own (scripts/run.sh, the tools
# in build/release/tools/), curl, sqlite3 or a reader of a loopback port, and it names no other
# host, no serial device and no outside service (the JSON API's "api" requests reach the
# internet: those lines are left out). Each scripts/run.sh of a block starts in the background,
# as in a terminal of its own; a block without one runs beside the demonstration set-up
# (scripts/run.sh with no options). Each command must end with status 0 (curl with a reply);
# at the end of the block the program gets Ctrl-C (SIGINT) and must log "Closed successfully"
# last and exit with status 0, and a loopback reader must have received something. Afterwards
# git must show no new untracked file: the program's files belong in var/.
# The examples use the README's fixed ports (8080, 8081, 10001, 10002, 30002 to 30005): they must
# be free on this machine.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
list_only=false
[ "${1:-}" = "--list" ] && list_only=true

work=$(mktemp -d)
background=()
# Each command started in the background leads a process group of its own (setsid), so that an
# interrupted check also ends what it started (a build that scripts/run.sh is running, say).
cleanup() {
  for pid in "${background[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Each fenced block of the files as one file in $work/blocks, with its command lines only: a
# line ending in a backslash joined to the next, a trailing "# comment" dropped.
mkdir -p "$work/blocks"
awk -v out="$work/blocks" '
  FNR == 1 { fence = 0 }
  /^ *```/ {
    if (fence) { fence = 0; close(file) }
    else { fence = 1; n++; file = sprintf("%s/%03d", out, n); printf "# %s:%d\n", FILENAME, FNR > file }
    next
  }
  fence {
    line = $0
    sub(/^  /, "", line)
    if (joined != "") { sub(/^ +/, " ", line); line = joined line; joined = "" }
    if (line ~ /\\$/) { sub(/ *\\$/, "", line); joined = line; next }
    print line > file
  }
' README.md docs/*.md

# Whether a line reads as a command (a word of a command's form first), and whether it is one
# this script runs.
looks_like_command() { [[ "$1" =~ ^[A-Za-z_./-][A-Za-z0-9_./=-]*( |$) ]]; }
runnable() {
  local line=$1
  [[ "$line" =~ (192\.168\.|\.local[:/]|example\.net|/dev/tty) ]] && return 1
  [[ "$line" =~ ^scripts/run\.sh( |$) ]] || [[ "$line" =~ ^build/release/tools/(streamgen|replay)\  ]] ||
    [[ "$line" =~ ^curl\  ]] || [[ "$line" =~ ^sqlite3\  ]] || [[ "$line" =~ ^mkdir\ -p\ var\ \&\&\ sqlite3\  ]] ||
    [[ "$line" =~ ^cat\ \<\ /dev/tcp/127\.0\.0\.1/ ]]
}

# The ports that a command line of the program listens on (with no options, the demonstration's).
listening_ports() {
  if [ "$1" = "scripts/run.sh" ]; then
    echo 30004 30005 30002 30003 8080
    return
  fi
  local rest=" $1 "
  local pattern='--(inServer|inServerId|web|quorvex|outServer [a-z0-9]+:|outServer=[a-z0-9]+:)[ =]?([0-9]+)'
  while [[ "$rest" =~ $pattern ]]; do
    echo "${BASH_REMATCH[2]}"
    rest=${rest#*"${BASH_REMATCH[0]}"}
  done
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts the program as a line of a block does, in the background, and waits (the first time
# through a build of a few minutes) until every port it names answers.
servers=()
server_logs=()
start_server() {
  local line=$1 log=$2 port
  for port in $(listening_ports "$line"); do
    if port_open "$port"; then
      fail "port $port is taken on this machine; it must be free for: $line"
      return 1
    fi
  done
  setsid bash -c "exec $line" >"$log" 2>&1 &
  local pid=$!
  background+=("$pid")
  servers+=("$pid")
  server_logs+=("$log")
  local deadline=$((SECONDS + 900))
  for port in $(listening_ports "$line"); do
    until port_open "$port"; do
      if ! kill -0 "$pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
        fail "$line: port $port never answered"
        tail -n 20 "$log" >&2
        return 1
      fi
      sleep 0.2
    done
  done
}

# Ctrl-C to every program and reader the block started; each program must stop cleanly.
stop_block() {
  local i pid status
  # (A background command of a script ignores SIGINT: the readers are ended by SIGTERM; the
  # program sets its own handler once it runs.)
  for pid in "${readers[@]}"; do kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  for i in "${!servers[@]}"; do
    pid=${servers[$i]}
    kill -INT "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ $status -ne 0 ] || ! tail -n 1 "${server_logs[$i]}" | grep -q 'INFO     Closed successfully$'; then
      fail "the program did not stop cleanly on Ctrl-C (status $status)"
      tail -n 20 "${server_logs[$i]}" >&2
    fi
  done
  for i in "${!reader_outputs[@]}"; do
    [ -s "${reader_outputs[$i]}" ] || fail "the reader ${reader_lines[$i]} received nothing"
  done
  servers=() server_logs=() readers=() reader_outputs=() reader_lines=()
}

if ! $list_only; then
  echo "check-readme: building the program and its tools (scripts/run.sh --help)"
  scripts/run.sh --help >"$work/help.txt" 2>&1 || { cat "$work/help.txt" >&2; exit 1; }
  untracked_before=$(git status --porcelain --untracked-files=all | sort)
fi

readers=() reader_outputs=() reader_lines=()
ran=0
for block in "$work"/blocks/*; do
  where=$(head -n 1 "$block" | cut -c3-)
  commands=()
  left_out=""
  while IFS= read -r line; do
    line=$(sed -E 's/ +# .*$//; s/ +$//' <<<"$line")
    [ -z "$line" ] && continue
    looks_like_command "$line" || continue
    if [[ "$line" == *'"req":"api"'* ]]; then
      continue  # an outside service on the internet
    fi
    if ! runnable "$line"; then
      left_out=$line
      break
    fi
    commands+=("$line")
  done < <(tail -n +2 "$block")
  if [ -n "$left_out" ] || [ ${#commands[@]} -eq 0 ]; then
    $list_only && echo "left out  $where${left_out:+: $left_out}"
    continue
  fi
  if $list_only; then
    echo "runs      $where"
    continue
  fi
  echo "check-readme: $where"
  ran=$((ran + 1))
  if ! printf '%s\n' "${commands[@]}" | grep -q '^scripts/run\.sh'; then
    start_server "scripts/run.sh" "$work/server-$ran-demo.log" || { stop_block; continue; }
  fi
  step=0
  for line in "${commands[@]}"; do
    step=$((step + 1))
    output="$work/out-$ran-$step.txt"
    echo "  $line"
    if [[ "$line" =~ ^scripts/run\.sh ]] && ! [[ "$line" =~ (--help|-h)( |$) ]]; then
      start_server "$line" "$output" || break
    elif [[ "$line" =~ ^cat\ \< ]]; then
      setsid bash -c "exec $line" >"$output" 2>&1 &
      background+=("$!") readers+=("$!") reader_outputs+=("$output") reader_lines+=("$line")
    elif ! bash -c "$line" >"$output" 2>&1; then
      fail "$line"
      tail -n 20 "$output" >&2
    elif [[ "$line" =~ ^curl ]] && ! [ -s "$output" ]; then
      fail "$line: no reply"
    fi
  done
  stop_block
done

if ! $list_only; then
  untracked_after=$(git status --porcelain --untracked-files=all | sort)
  new_files=$(comm -13 <(echo "$untracked_before") <(echo "$untracked_after"))
  [ -z "$new_files" ] || fail "files left in the source tree: $new_files"
  echo "check-readme: $ran blocks run, $failures failed"
fi
[ $failures -eq 0 ]

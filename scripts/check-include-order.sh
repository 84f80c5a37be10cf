#!/usr/bin/env bash
# Keeps the folders in one order: a source file includes only its own folder and the folders
# before it in the list below, so that every dependency runs one way, down towards core/. Where a
# lower folder must reach a higher one, the lower one declares a small interface and the higher
# one implements it (app/ wires them). tests/, bench/ and tools/ may include any folder; nothing
# in the source folders includes them.
#   scripts/check-include-order.sh [repository root [folder...]]
# The build runs it as the test "include_order" and passes its own folder list, which must be
# this one. Prints every include that crosses the order and exits 1 when there is one.
set -euo pipefail

order=(core pipeline net http webui tracking stats store weather web app)

top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
if [ $# -gt 1 ]; then
  shift
  if [ "$*" != "${order[*]}" ]; then
    echo "include order: the build's folders ($*) differ from this check's (${order[*]})" >&2
    exit 1
  fi
fi

cd "$top"
existing=()
for folder in "${order[@]}"; do
  [ -d "$folder" ] && existing+=("$folder")
done

# Every quoted include of a C++ file in a source folder, as "file:line:include" (the browser
# application's npm packages in webui/node_modules are not ours).
grep -rHnE --exclude-dir=node_modules --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.ipp' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${existing[@]}" |
  awk -v order="${order[*]}" '
    BEGIN { n = split(order, folders, " "); for (i = 1; i <= n; ++i) rank[folders[i]] = i }
    {
      split($0, parts, ":")
      file = parts[1]; line = parts[2]
      match($0, /"[^"]*"/)
      included = substr($0, RSTART + 1, RLENGTH - 2)
      split(file, fileParts, "/"); from = fileParts[1]
      slash = index(included, "/")
      to = slash ? substr(included, 1, slash - 1) : ""
      if (!(to in rank)) {
        printf "%s:%s: includes \"%s\", outside the source folders\n", file, line, included
        bad = 1
      } else if (rank[to] > rank[from]) {
        printf "%s:%s: %s/ includes \"%s\" of %s/, which comes after it\n", file, line, from, included, to
        bad = 1
      }
    }
    END { exit bad }' && status=0 || status=$?

if [ "$status" -ne 0 ]; then
  echo "include order: folders stand in the order ${order[*]}; each includes only itself and those before it" >&2
  exit 1
fi
echo "include order: ${existing[*]}: every include runs down the order"

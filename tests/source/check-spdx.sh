#!/bin/sh
# SPDX-License-Identifier: MIT
# Lists the tracked source files that do not declare their licence with an
# SPDX line in their own comment syntax, on the first line or, after a
# shebang, on the second.
#
#   check-spdx.sh SOURCE
#
# Source files are C++ (.cpp, .h, and the .cpp.in and .rc.in templates
# CMake fills in), CMake (CMakeLists.txt, .cmake) and shell scripts (.sh, or
# any file that starts with #!). Documents, data and images are not.
#
# Exit status 0 when every one has it, 1 when some lack it (they are listed),
# 77 when SOURCE is not a git checkout or git is missing, 2 for a usage error.
set -eu
[ $# -eq 1 ] || { echo "usage: check-spdx.sh SOURCE" >&2; exit 2; }
Source=$1
command -v git >/dev/null || { echo "check-spdx.sh: git is missing, so the tracked files are not known" >&2; exit 77; }
git -C "$Source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "check-spdx.sh: $Source is not a git checkout, so the tracked files are not known" >&2; exit 77; }
cd "$Source"

Missing=0
List=$(mktemp)
trap 'rm -f "$List"' EXIT
git -c core.quotePath=false ls-files --cached --deduplicate >"$List"
while IFS= read -r File; do
    [ -f "$File" ] || continue  # deleted in the working tree, not yet committed
    case $File in
    *.cpp | *.h | *.cpp.in | *.rc.in) Comment=// ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh) Comment='#' ;;
    *)
        [ "$(head -c 2 "$File")" = '#!' ] || continue
        Comment='#'
        ;;
    esac
    # The second line leaves room for a shebang or a generated-file notice.
    Expected="$Comment SPDX-License-Identifier: MIT"
    head -n 2 "$File" | grep -qxF -- "$Expected" || {
        echo "$File: no '$Expected' on its first or second line"
        Missing=1
    }
done <"$List"
exit "$Missing"

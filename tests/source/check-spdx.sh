#!/bin/bash
# SPDX-License-Identifier: MIT
# Lists the tracked source files that do not declare their licence with an
# SPDX line in their own comment syntax on their first line, or on their
# second after a shebang or a generated-file notice.
#
#   check-spdx.sh SOURCE
#
# Source files are C++ (.cpp, .h, and the .cpp.in and .rc.in templates
# CMake fills in), CMake (CMakeLists.txt, .cmake) and shell scripts (.sh, or
# any file that starts with #!). Documents, data and images are not.
#
# Exit status 0 when every one has it, 1 when some lack it (they are listed),
# 77 when SOURCE is not a git checkout or git is missing, 2 for a usage error.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: check-spdx.sh SOURCE" >&2; exit 2; }
Source=$1
command -v git >/dev/null || { echo "check-spdx.sh: git is missing, so the tracked files are not known" >&2; exit 77; }
git -C "$Source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "check-spdx.sh: $Source is not a git checkout, so the tracked files are not known" >&2; exit 77; }
cd "$Source"

# Empty files and files deleted but not yet committed are settled here; awk
# reads the first two lines of all the others, in one run.
Status=0
Present=$(mktemp)
trap 'rm -f "$Present"' EXIT
while IFS= read -r -d '' File; do
    [ -f "$File" ] || continue
    if [ -s "$File" ]; then
        printf '%s\0' "$File" >>"$Present"
        continue
    fi
    case $File in
    *.cpp | *.h | *.cpp.in | *.rc.in | CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh)
        echo "$File: empty, so without an SPDX line"
        Status=1
        ;;
    esac
done < <(git -c core.quotePath=false ls-files -z --cached --deduplicate)
xargs -0 -r awk '
function Comment(Name) {
    if (Name ~ /\.(cpp|h|cpp\.in|rc\.in)$/) return "//"
    if (Name ~ /(^|\/)CMakeLists\.txt$/ || Name ~ /\.(cmake|sh)$/) return "#"
    return ""
}
function Finish() {
    if (File != "" && Kind != "" && !Found) {
        printf "%s: no '\''%s SPDX-License-Identifier: MIT'\'' on its first or second line\n", File, Kind
        Missing = 1
    }
}
FNR == 1 {
    Finish()
    File = FILENAME; Found = 0
    Kind = Comment(File)
    if (Kind == "" && substr($0, 1, 2) == "#!") Kind = "#"
    if (Kind == "") { File = ""; nextfile }
}
FNR <= 2 && $0 == Kind " SPDX-License-Identifier: MIT" { Found = 1 }
FNR == 2 { Finish(); File = ""; nextfile }
END { Finish(); exit Missing }
' <"$Present" || Status=1
exit "$Status"

# SPDX-License-Identifier: MIT
# The time of a changelog's latest entry, as the build takes it in a tree
# without git, against GNU date's reading of the same dates.
#   cmake -DDate=date -DChangelog=packaging/changelog.in -P ChangelogEpochTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SourceDateEpoch.cmake)

set(Work ${CMAKE_CURRENT_BINARY_DIR}/changelog-epoch-test)
file(MAKE_DIRECTORY ${Work})
# The project's own changelog, then dates that test the calendar: the epoch,
# a leap day, the day after one in a century year that is not a leap year,
# the last second of a year, offsets both ways (with hours, minutes and
# leading zeros).
set(Cases
    "Thu, 01 Jan 1970 00:00:00 +0000"
    "Thu, 29 Feb 2024 23:59:59 -0130"
    "Mon, 01 Mar 2100 08:09:07 +0200"
    "Fri, 31 Dec 1999 23:59:59 +0000"
    "Tue, 01 Jan 2036 09:08:07 +1400"
    "Wed, 16 Dec 2026 10:00:00 -0800")
file(STRINGS ${Changelog} Trailers REGEX "^ -- ")
list(GET Trailers 0 Own)
string(REGEX REPLACE "^.*  " "" Own "${Own}")
list(PREPEND Cases "${Own}")

set(Failures "")
foreach(Case IN LISTS Cases)
    # The latest entry first; an older one after it must not count.
    file(WRITE ${Work}/changelog "fwreport (2.0.0) unstable; urgency=medium\n\n  * Change.\n\n -- A Name <a@example.org>  ${Case}\n\n"
        "fwreport (1.0.0) unstable; urgency=medium\n\n  * Change.\n\n -- A Name <a@example.org>  Sun, 01 Jan 2006 00:00:00 +0000\n")
    fwreport_changelog_epoch(${Work}/changelog Got)
    execute_process(COMMAND ${Date} -d "${Case}" +%s OUTPUT_VARIABLE Expected OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE Status)
    if(NOT Status EQUAL 0)
        message(FATAL_ERROR "${Date} cannot read '${Case}'")
    endif()
    if(NOT Got STREQUAL Expected)
        string(APPEND Failures "\n  '${Case}': ${Got}, not ${Expected}")
    endif()
endforeach()
if(Failures)
    message(FATAL_ERROR "wrong times of changelog entries:${Failures}")
endif()
message(STATUS "${Own} and the others: as date reads them")

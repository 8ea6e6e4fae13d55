# SPDX-License-Identifier: MIT
# fwreport_source_date_epoch(Result): the time, in seconds since 1970 UTC,
# that the built files carry wherever a time goes into them (the Debian package's file
# times, the Windows programs' link time), so that two builds of the same
# source give the same bytes. SOURCE_DATE_EPOCH where the environment sets it,
# as Debian's and others' build tools do; otherwise the time of the commit
# built; in a tree without git, the date of the changelog's latest entry.

# fwreport_changelog_epoch(Changelog Result): the time of a Debian
# changelog's latest entry.
function(fwreport_changelog_epoch Changelog Result)
    # The first trailer line is the latest entry's: " -- NAME  Wed, 16 Dec
    # 2026 10:00:00 +0000", a date in the form of RFC 5322.
    file(STRINGS ${Changelog} Trailers REGEX "^ -- .*  [A-Z][a-z][a-z], ")
    list(GET Trailers 0 Trailer)
    if(NOT Trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
        message(FATAL_ERROR "${Changelog}: the latest entry's date is not in the form 'Wed, 16 Dec 2026 10:00:00 +0000'")
    endif()
    set(Day ${CMAKE_MATCH_1})
    set(Year ${CMAKE_MATCH_3})
    set(Months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND Months ${CMAKE_MATCH_2} Month)
    if(Month LESS 0)
        message(FATAL_ERROR "${Changelog}: no month '${CMAKE_MATCH_2}' in the latest entry's date")
    endif()
    # Days since 1970-01-01 of a civil date, counting years from March so
    # that the leap day comes last.
    math(EXPR Month "${Month} + 1")
    if(Month LESS_EQUAL 2)
        math(EXPR Year "${Year} - 1")
        math(EXPR MonthFromMarch "${Month} + 9")
    else()
        math(EXPR MonthFromMarch "${Month} - 3")
    endif()
    math(EXPR Days "365 * ${Year} + ${Year} / 4 - ${Year} / 100 + ${Year} / 400 + (153 * ${MonthFromMarch} + 2) / 5 + ${Day} - 1 - 719468")
    math(EXPR Offset "(${CMAKE_MATCH_8} * 60 + ${CMAKE_MATCH_9}) * 60")
    math(EXPR Epoch "${Days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6} ${CMAKE_MATCH_7} -${Offset}")
    set(${Result} ${Epoch} PARENT_SCOPE)
endfunction()

function(fwreport_source_date_epoch Result)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(Epoch $ENV{SOURCE_DATE_EPOCH})
        set(Origin "SOURCE_DATE_EPOCH")
    else()
        set(Epoch "")
        # Only this tree's own history: a source archive unpacked inside
        # another checkout has none.
        if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
            find_package(Git QUIET)
            if(Git_FOUND)
                execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE Epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE GitStatus ERROR_VARIABLE GitError)
                if(NOT GitStatus EQUAL 0)
                    message(WARNING "git cannot tell the last commit's time (${GitError}); the changelog's date is used, "
                        "and a build where git can will differ in its times")
                    set(Epoch "")
                endif()
                set(Origin "the last commit")
                # A new commit or checkout configures the build again, so
                # that its files carry the new commit's time.
                execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir
                    OUTPUT_VARIABLE GitDir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE GitStatus ERROR_QUIET)
                if(GitStatus EQUAL 0 AND EXISTS ${GitDir}/logs/HEAD)
                    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GitDir}/logs/HEAD)
                endif()
            endif()
        endif()
        if(Epoch STREQUAL "")
            fwreport_changelog_epoch(${PROJECT_SOURCE_DIR}/packaging/changelog.in Epoch)
            set(Origin "the changelog")
        endif()
    endif()
    if(NOT Epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '${Epoch}'")
    endif()
    message(STATUS "Time of the built files: ${Epoch}, from ${Origin}")
    set(${Result} ${Epoch} PARENT_SCOPE)
endfunction()

# SPDX-License-Identifier: MIT
# Run by cpack twice, so that the umask of whoever builds the package leaves
# no trace in it: folders and files the install rules make are created with
# the umask applied, and so are the members cpack writes for the .deb.
#
# Before packaging (CPACK_PRE_BUILD_SCRIPTS): every folder of the staged
# installation gets mode 755, as Debian's folders have.
# After (CPACK_POST_BUILD_SCRIPTS): each member of each .deb (debian-binary,
# control.tar.*, data.tar.*) gets mode 644 in the ar header, as dpkg-deb
# writes it. The header is text: name (16 bytes), time (12), owner (6), group
# (6), mode (8, octal), size (10), "`\n"; members start on even offsets.
cmake_minimum_required(VERSION 3.25)

if(NOT CPACK_PACKAGE_FILES)
    if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
        message(FATAL_ERROR "CPackFixModes.cmake: no staged installation in '${CPACK_TEMPORARY_INSTALL_DIRECTORY}'")
    endif()
    file(GLOB_RECURSE Entries LIST_DIRECTORIES TRUE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
    set(Folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
    foreach(Entry IN LISTS Entries)
        if(IS_DIRECTORY "${Entry}" AND NOT IS_SYMLINK "${Entry}")
            list(APPEND Folders "${Entry}")
        endif()
    endforeach()
    file(CHMOD ${Folders} PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    return()
endif()

find_program(FWREPORT_DD dd REQUIRED)
foreach(Package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT Package MATCHES "\\.deb$")
        continue()
    endif()
    file(SIZE "${Package}" Size)
    file(READ "${Package}" Magic LIMIT 8)
    if(NOT Magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "${Package} is not an ar archive")
    endif()
    set(Mode "${CMAKE_CURRENT_BINARY_DIR}/fwreport-ar-mode")
    file(WRITE "${Mode}" "100644  ")
    set(Offset 8)
    while(Offset LESS Size)
        file(READ "${Package}" Header OFFSET ${Offset} LIMIT 60)
        string(SUBSTRING "${Header}" 48 10 MemberSize)
        string(STRIP "${MemberSize}" MemberSize)
        string(SUBSTRING "${Header}" 58 2 End)
        if(NOT MemberSize MATCHES "^[0-9]+$" OR NOT End STREQUAL "`\n")
            message(FATAL_ERROR "${Package}: no ar member header at offset ${Offset}")
        endif()
        math(EXPR ModeOffset "${Offset} + 40")
        execute_process(COMMAND ${FWREPORT_DD} of=${Package} bs=1 seek=${ModeOffset} count=8 conv=notrunc status=none
            INPUT_FILE "${Mode}" RESULT_VARIABLE Status)
        if(NOT Status EQUAL 0)
            message(FATAL_ERROR "${Package}: cannot set the mode of the ar member at offset ${Offset}")
        endif()
        math(EXPR Offset "${Offset} + 60 + ${MemberSize} + ${MemberSize} % 2")
    endwhile()
    file(REMOVE "${Mode}")
endforeach()

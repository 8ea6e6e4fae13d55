# SPDX-License-Identifier: MIT
# Checks a built Windows program file as it will be shipped:
#   cmake -DProgram=fwreport.exe -DObjdump=i686-w64-mingw32-objdump
#         [-DMaxSize=262144] [-DSubsystem=2] [-DIcon=ON]
#         [-DManifest=ON -DWindres=i686-w64-mingw32-windres -DXmllint=xmllint]
#         -P CheckProgramFile.cmake
# PE32 for i386, at most MaxSize bytes, the given subsystem (2: window
# program, 3: console), and imports from Windows' own DLLs only: no C++
# runtime, libgcc or threads DLL that would have to travel with it. With
# Icon, it carries an icon for Explorer: icon images and an icon group among
# its resources. With Manifest, it carries the manifest Windows reads before
# the program starts (resource type 24, number 1), well-formed XML that
# declares what the program relies on: density awareness, common controls 6
# and the Windows versions it was tested against.
cmake_minimum_required(VERSION 3.25)

foreach(Required IN ITEMS Program Objdump)
    if(NOT DEFINED ${Required})
        message(FATAL_ERROR "CheckProgramFile.cmake needs -D${Required}=...")
    endif()
endforeach()
if(NOT DEFINED MaxSize)
    set(MaxSize 262144)
endif()
if(NOT DEFINED Subsystem)
    set(Subsystem 2)
endif()

if(NOT EXISTS "${Program}")
    message(FATAL_ERROR "${Program} does not exist")
endif()
file(SIZE "${Program}" Size)
if(Size GREATER MaxSize)
    message(FATAL_ERROR "${Program} is ${Size} bytes, more than the ${MaxSize} allowed")
endif()

execute_process(COMMAND "${Objdump}" -p "${Program}"
    OUTPUT_VARIABLE Headers ERROR_VARIABLE Errors RESULT_VARIABLE Result)
if(NOT Result EQUAL 0)
    message(FATAL_ERROR "${Objdump} -p ${Program} failed: ${Errors}")
endif()

if(NOT Headers MATCHES "file format pei-i386")
    message(FATAL_ERROR "${Program} is not a PE32 file for i386")
endif()
if(NOT Headers MATCHES "Magic[ \t]+010b")
    message(FATAL_ERROR "${Program} does not have a 32-bit (PE32) optional header")
endif()
string(REGEX MATCH "Subsystem[ \t]+0000000([0-9a-f])" Found "${Headers}")
if(NOT CMAKE_MATCH_1 STREQUAL "${Subsystem}")
    message(FATAL_ERROR "${Program} has subsystem '${CMAKE_MATCH_1}', not ${Subsystem}")
endif()

if(Icon)
    # The resource directory's first level names the types (3: icon, 14:
    # icon group), one entry each, indented by three spaces.
    string(REGEX MATCH "The \\.rsrc Resource Directory section:.*" Resources "${Headers}")
    foreach(Type IN ITEMS 03 0e)
        if(NOT Resources MATCHES "\n[0-9a-f]+   Entry: ID: 0x0000${Type},")
            message(FATAL_ERROR "${Program} carries no icon (no resource of type 0x${Type})")
        endif()
    endforeach()
endif()

if(Manifest)
    foreach(Required IN ITEMS Windres Xmllint)
        if(NOT ${Required})
            message(FATAL_ERROR "CheckProgramFile.cmake needs -D${Required}=... to check the manifest "
                                "(Debian: binutils-mingw-w64-i686, libxml2-utils)")
        endif()
    endforeach()
    # Windows takes the process's manifest from resource 24 (RT_MANIFEST)
    # number 1 only.
    string(REGEX MATCH "The \\.rsrc Resource Directory section:.*" Resources "${Headers}")
    if(NOT Resources MATCHES "\n[0-9a-f]+   Entry: ID: 0x000018,[^\n]*\n[^\n]*Name Table[^\n]*\n[0-9a-f]+     Entry: ID: 0x000001,")
        message(FATAL_ERROR "${Program} has no manifest: no resource 1 of type 24")
    endif()
    # windres writes the resource back as lines of C string literals.
    execute_process(COMMAND "${Windres}" -J coff -O rc -i "${Program}"
        OUTPUT_VARIABLE Script ERROR_VARIABLE Errors RESULT_VARIABLE Result)
    if(NOT Result EQUAL 0)
        message(FATAL_ERROR "${Windres} could not read the resources of ${Program}: ${Errors}")
    endif()
    if(NOT Script MATCHES "\n1 24 [^\n]*\nBEGIN\n(.*)")
        message(FATAL_ERROR "${Windres} shows no manifest in ${Program}")
    endif()
    string(REGEX REPLACE "\nEND.*" "" Literals "${CMAKE_MATCH_1}")
    # Each line is one literal: two spaces, a quote, the text with its
    # quotes doubled and its line breaks as \n, a quote.
    if(NOT Literals MATCHES "^  \"" OR NOT Literals MATCHES "\"$" OR Literals MATCHES "\n([^ ]|  [^\"])"
       OR Literals MATCHES "[^\"]\n")
        message(FATAL_ERROR "${Windres}'s form of the manifest was not understood:\n${Literals}")
    endif()
    if(Literals MATCHES "\\\\[^n]")
        message(FATAL_ERROR "the manifest of ${Program} holds an escape this check does not read")
    endif()
    string(REGEX REPLACE "\"\n  \"" "" Text "${Literals}")
    string(REGEX REPLACE "^  \"|\"$" "" Text "${Text}")
    string(REPLACE "\"\"" "\"" Text "${Text}")
    string(REPLACE "\\n" "\n" Text "${Text}")
    get_filename_component(Name "${Program}" NAME)
    set(ManifestFile "${CMAKE_CURRENT_BINARY_DIR}/${Name}.manifest.xml")
    file(WRITE "${ManifestFile}" "${Text}")
    execute_process(COMMAND "${Xmllint}" --noout "${ManifestFile}" ERROR_VARIABLE Errors RESULT_VARIABLE Result)
    if(NOT Result EQUAL 0)
        message(FATAL_ERROR "the manifest of ${Program} is not well-formed XML (${ManifestFile}):\n${Errors}")
    endif()

    # Each part, found by its element's name and namespace, as Windows finds it.
    set(V1 "namespace-uri()='urn:schemas-microsoft-com:asm.v1'")
    set(V3 "namespace-uri()='urn:schemas-microsoft-com:asm.v3'")
    set(Compatibility "namespace-uri()='urn:schemas-microsoft-com:compatibility.v1'")
    set(Settings2005 "namespace-uri()='http://schemas.microsoft.com/SMI/2005/WindowsSettings'")
    set(Settings2016 "namespace-uri()='http://schemas.microsoft.com/SMI/2016/WindowsSettings'")
    set(Assembly "/*[local-name()='assembly' and ${V1}]")
    set(Controls "${Assembly}/*[local-name()='dependency' and ${V1}]/*[local-name()='dependentAssembly' and ${V1}]/*[local-name()='assemblyIdentity' and ${V1} and @name='Microsoft.Windows.Common-Controls']")
    set(WindowsSettings "${Assembly}/*[local-name()='application' and ${V3}]/*[local-name()='windowsSettings' and ${V3}]")
    set(Supported "${Assembly}/*[local-name()='compatibility' and ${Compatibility}]/*[local-name()='application' and ${Compatibility}]/*[local-name()='supportedOS' and ${Compatibility}]")
    set(Checks
        "string(${Assembly}/@manifestVersion)" "1.0" "the manifest's version"
        "string(${Controls}/@version)" "6.0.0.0" "common controls 6"
        "string(${Controls}/@processorArchitecture)" "x86" "common controls for i386"
        "string(${Controls}/@publicKeyToken)" "6595b64144ccf1df" "Windows' own common controls"
        "string(${WindowsSettings}/*[local-name()='dpiAware' and ${Settings2005}])" "true/pm"
            "density awareness, per monitor on Windows 8.1, system-wide before"
        "string(${WindowsSettings}/*[local-name()='dpiAwareness' and ${Settings2016}])" "PerMonitorV2,PerMonitor"
            "per-monitor density awareness (v2) on Windows 10 1607 and later")
    # The ids of Vista, 7, 8, 8.1, and 10 and 11.
    foreach(Id IN ITEMS e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a
                        4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78
                        8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a)
        list(APPEND Checks "count(${Supported}[@Id='{${Id}}'])" "1" "supportedOS {${Id}}")
    endforeach()
    list(LENGTH Checks Count)
    math(EXPR Last "${Count} - 1")
    foreach(Index RANGE 0 ${Last} 3)
        math(EXPR ValueIndex "${Index} + 1")
        math(EXPR WhatIndex "${Index} + 2")
        list(GET Checks ${Index} XPath)
        list(GET Checks ${ValueIndex} Expected)
        list(GET Checks ${WhatIndex} What)
        execute_process(COMMAND "${Xmllint}" --xpath "${XPath}" "${ManifestFile}"
            OUTPUT_VARIABLE Found ERROR_VARIABLE Errors RESULT_VARIABLE Result)
        string(STRIP "${Found}" Found)
        if(NOT Found STREQUAL Expected)
            message(FATAL_ERROR "the manifest of ${Program} does not declare ${What}: "
                                "'${Found}' where '${Expected}' was expected ${Errors}")
        endif()
    endforeach()
endif()

# Windows' own DLLs, present on every Windows from 95 and NT 4 on.
set(SystemDlls kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll shell32.dll comctl32.dll
    comdlg32.dll ole32.dll oleaut32.dll version.dll)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" Imports "${Headers}")
if(NOT Imports)
    message(FATAL_ERROR "${Program} imports no DLL at all: objdump's output was not understood")
endif()
set(Names "")
foreach(Import IN LISTS Imports)
    string(REPLACE "DLL Name: " "" Dll "${Import}")
    string(STRIP "${Dll}" Dll)
    string(TOLOWER "${Dll}" Lower)
    if(NOT Lower IN_LIST SystemDlls)
        message(FATAL_ERROR "${Program} imports ${Dll}, which is not one of Windows' own DLLs")
    endif()
    list(APPEND Names ${Dll})
endforeach()
message(STATUS "${Program}: ${Size} bytes, PE32 i386, subsystem ${Subsystem}, imports ${Names}")

# Checks a built Windows program file as it will be shipped:
#   cmake -DProgram=fwreport.exe -DObjdump=i686-w64-mingw32-objdump
#         [-DMaxSize=262144] [-DSubsystem=2] [-DIcon=ON] -P CheckProgramFile.cmake
# PE32 for i386, at most MaxSize bytes, the given subsystem (2: window
# program, 3: console), and imports from Windows' own DLLs only: no C++
# runtime, libgcc or threads DLL that would have to travel with it. With
# Icon, it carries an icon for Explorer: icon images and an icon group among
# its resources.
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

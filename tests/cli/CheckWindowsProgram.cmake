# Checks a built Windows program against the rules for what is shipped: one
# 32-bit PE file of at most MAX_SIZE bytes, of the expected subsystem,
# importing only DLLs that come with Windows.
#
#   cmake -DPROGRAM=... -DOBJDUMP=... -DMAX_SIZE=... -DSUBSYSTEM=3 -P CheckWindowsProgram.cmake
cmake_minimum_required(VERSION 3.25)

foreach(Variable PROGRAM OBJDUMP MAX_SIZE SUBSYSTEM)
    if(NOT DEFINED ${Variable})
        message(FATAL_ERROR "CheckWindowsProgram.cmake needs -D${Variable}=...")
    endif()
endforeach()

file(SIZE "${PROGRAM}" Size)
if(Size GREATER MAX_SIZE)
    message(FATAL_ERROR "${PROGRAM} is ${Size} bytes, more than the ${MAX_SIZE} allowed")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
    OUTPUT_VARIABLE Headers ERROR_VARIABLE Errors RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${Errors}")
endif()

if(NOT Headers MATCHES "file format pei-i386")
    message(FATAL_ERROR "${PROGRAM} is not a 32-bit PE (PE32) file")
endif()
if(NOT Headers MATCHES "\nSubsystem[ \t]+0*${SUBSYSTEM}[ \t]")
    string(REGEX MATCH "\nSubsystem[ \t][^\n]*" Found "${Headers}")
    string(STRIP "${Found}" Found)
    message(FATAL_ERROR "${PROGRAM} has '${Found}', not subsystem ${SUBSYSTEM}")
endif()

# Parts of Windows itself; msvcrt.dll has shipped with every Windows since 98
# and NT 4.
set(WindowsDlls kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll comctl32.dll msvcrt.dll ntdll.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" Imports "${Headers}")
if(NOT Imports)
    message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
foreach(Import IN LISTS Imports)
    string(REGEX REPLACE "DLL Name: *" "" Dll "${Import}")
    string(STRIP "${Dll}" Dll)
    string(TOLOWER "${Dll}" Dll)
    if(NOT Dll IN_LIST WindowsDlls)
        message(FATAL_ERROR "${PROGRAM} imports ${Dll}, which does not come with Windows")
    endif()
endforeach()
message(STATUS "${PROGRAM}: ${Size} bytes, PE32, subsystem ${SUBSYSTEM}, imports ${Imports}")

# The installer imports only DLLs the loader takes from the system itself
# (known DLLs, and common controls through its manifest): a DLL planted beside
# the exe can then never be loaded at start. Anything else (winmm, RichEdit) is
# loaded at run time from System32, and so are the shell and the common dialogs,
# which only a launch or a browse needs and which would slow every start. Also: PE32/PE32+ GUI, nothing of the
# compiler's runtime beside it.
#   cmake -DOBJDUMP=... -DEXE=... -P check-imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
set(allowed advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
set(bad)
foreach(line ${names})
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  list(FIND allowed "${lower}" at)
  if(at EQUAL -1)
    list(APPEND bad ${dll})
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${EXE} imports DLLs that are not the system's own: ${bad}")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${EXE} is not a GUI program")
endif()
list(LENGTH names count)
message(STATUS "${EXE}: ${count} imports, all the system's own")

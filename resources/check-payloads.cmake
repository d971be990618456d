# Checks the eight payload files against the formats the installer relies on.
#
#   cmake -DMKZIP=<mkzip> -DQDE_MP3=<file> -DQDE_README=<file> -DQDE_CZ_V11=<file>
#         -DQDE_CZ_V11P=<file> -DQDE_CZ_V12=<file> -DQDE_START=<file>
#         -DQDE_STARTP=<file> -DQDE_START_V12=<file> -P check-payloads.cmake
#
# Every problem found is reported with the file and what is wrong; the script fails
# at the end if there was any. Warnings name what differs without failing.

cmake_minimum_required(VERSION 3.20)

# Batch files: one line, byte for byte, no line end.
set(batch_lines
    QDE_START     "QDE_cz_v11.exe resources.assets resourcesCZ.assets"
    QDE_STARTP    "QDE_cz_v11p.exe resources.assets resourcesCZ.assets"
    QDE_START_V12 "QDE_cz_v12.exe resources.assets resourcesCZ.assets")
# Archives: the one entry each must hold, under the name its batch line runs.
set(zip_entries
    QDE_CZ_V11  QDE_cz_v11.exe
    QDE_CZ_V11P QDE_cz_v11p.exe
    QDE_CZ_V12  QDE_cz_v12.exe)

set(problems 0)
function(problem file what)
  message(SEND_ERROR "payload ${file}: ${what}")
  math(EXPR n "${problems} + 1")
  set(problems ${n} PARENT_SCOPE)
endfunction()

foreach(res QDE_MP3 QDE_README QDE_CZ_V11 QDE_CZ_V11P QDE_CZ_V12 QDE_START QDE_STARTP QDE_START_V12)
  if(NOT DEFINED ${res})
    message(FATAL_ERROR "check-payloads: -D${res}=<file> not given")
  endif()
  if(NOT EXISTS "${${res}}" OR IS_DIRECTORY "${${res}}")
    message(FATAL_ERROR "payload ${${res}} (${res}): file is missing")
  endif()
endforeach()

# --- Batch files ---------------------------------------------------------------------
list(LENGTH batch_lines n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET batch_lines ${i} res)
  list(GET batch_lines ${j} line)
  set(file "${${res}}")
  file(READ "${file}" got HEX)
  string(HEX "${line}" want)
  if(NOT got STREQUAL want)
    file(SIZE "${file}" size)
    string(LENGTH "${line}" want_size)
    if(got MATCHES "^efbbbf")
      set(why "starts with a UTF-8 byte-order mark")
    elseif(got MATCHES "0a$|0d$")
      set(why "ends with a line end")
    else()
      set(why "content differs")
    endif()
    problem("${file}" "${why}; expected exactly \"${line}\" (${want_size} bytes), found ${size} bytes")
  endif()
endforeach()

# --- Patcher archives ------------------------------------------------------------------
if(NOT MKZIP OR NOT EXISTS "${MKZIP}")
  message(FATAL_ERROR "check-payloads: -DMKZIP=<path of the mkzip tool> not given or missing")
endif()
list(LENGTH zip_entries n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET zip_entries ${i} res)
  list(GET zip_entries ${j} entry)
  # The installer's own ZIP reader decides: what it cannot unpack stops the
  # build; details it does not rely on are only reported.
  execute_process(COMMAND "${MKZIP}" --check "${${res}}" "${entry}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(STRIP "${err}" err)
  if(NOT rc EQUAL 0)
    problem("${${res}}" "the installer could not unpack it: ${err}")
  elseif(err)
    message(WARNING "payload ${${res}}: differs from the usual layout in details the installer does not rely on:\n${err}")
  endif()
endforeach()

# --- Read-me -----------------------------------------------------------------------------
# The header a word processor writes: ANSI RTF 1 in code page 1250, Czech by default.
file(READ "${QDE_README}" head LIMIT 1024)
string(FIND "${head}" "{\\rtf1\\ansi\\ansicpg1250" at)
if(NOT at EQUAL 0)
  problem("${QDE_README}" "does not start with {\\rtf1\\ansi\\ansicpg1250")
endif()
string(FIND "${head}" "\\deflang1029" at)
if(at LESS 0)
  problem("${QDE_README}" "no \\deflang1029 (Czech as default language) in its header")
endif()

# --- Music -------------------------------------------------------------------------------
# MPEG-1 Layer III frame header at byte 0: sync 0xFFF, version bits 11, layer bits 01;
# bit-rate index 9 (128 kbit/s), sampling index 0 (44.1 kHz), not mono.
file(READ "${QDE_MP3}" h LIMIT 4 HEX)
file(SIZE "${QDE_MP3}" size)
if(h MATCHES "^494433")
  problem("${QDE_MP3}" "starts with an ID3v2 tag; the frames must start at byte 0")
elseif(NOT h MATCHES "^[0-9a-f]+$" OR NOT size GREATER 132)
  problem("${QDE_MP3}" "too short to be an MP3")
else()
  string(SUBSTRING "${h}" 0 2 b0)
  string(SUBSTRING "${h}" 2 2 b1)
  string(SUBSTRING "${h}" 4 2 b2)
  string(SUBSTRING "${h}" 6 2 b3)
  math(EXPR b1v "0x${b1} & 0xFE")       # protection bit may be either
  math(EXPR bitrate "(0x${b2} >> 4) & 15")
  math(EXPR sampling "(0x${b2} >> 2) & 3")
  math(EXPR mode "(0x${b3} >> 6) & 3")
  if(NOT b0 STREQUAL "ff" OR NOT b1v EQUAL 250)   # 0xFA: sync, MPEG-1, Layer III
    problem("${QDE_MP3}" "does not start with an MPEG-1 Layer III frame header (first bytes ${h})")
  else()
    if(NOT bitrate EQUAL 9)
      problem("${QDE_MP3}" "first frame is not 128 kbit/s (bit-rate index ${bitrate})")
    endif()
    if(NOT sampling EQUAL 0)
      problem("${QDE_MP3}" "first frame is not 44.1 kHz (sampling index ${sampling})")
    endif()
    if(mode EQUAL 3)
      problem("${QDE_MP3}" "first frame is mono, not stereo")
    endif()
  endif()
  math(EXPR tag_at "${size} - 128")
  file(READ "${QDE_MP3}" tag OFFSET ${tag_at} LIMIT 3 HEX)
  if(NOT tag STREQUAL "544147")
    problem("${QDE_MP3}" "no 128-byte ID3v1 tag (\"TAG\") at its end")
  endif()
endif()

if(problems GREATER 0)
  message(FATAL_ERROR "${problems} payload file(s) do not have the installer's formats")
endif()
message(STATUS "All eight payloads have the installer's formats")

# Writes a text that the built arvenstow-cli gives out of its own command table, so that the manual
# page and the completion script always match the options the program parses. Script mode:
#   cmake -DCLI=path -DKIND=manual -DTEMPLATE=file.1.in -DVERSION=x -DDATE=y -DOUTPUT=file.1.gz -P this
#   cmake -DCLI=path -DKIND=completion -DOUTPUT=file -P this
# A manual page is compressed as Debian installs them (gzip -9n: the same bytes on every build).
cmake_minimum_required(VERSION 3.22)

if(KIND STREQUAL "completion")
  execute_process(COMMAND ${CLI} completion bash OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} completion bash failed: ${status}")
  endif()
  return()
endif()

set(sections "")
if(CLI)
  execute_process(COMMAND ${CLI} help --roff OUTPUT_VARIABLE sections RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} help --roff failed: ${status}")
  endif()
endif()
file(READ ${TEMPLATE} page)
string(REPLACE "@SECTIONS@\n" "${sections}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@DATE@" "${DATE}" page "${page}")
string(REGEX REPLACE "\\.gz$" "" plain ${OUTPUT})
file(WRITE ${plain} "${page}")
execute_process(COMMAND gzip -9nf ${plain} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${plain} failed: ${status}")
endif()

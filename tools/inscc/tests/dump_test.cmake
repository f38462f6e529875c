# Compiles tests/dump.txt and checks that --dump lists its statements and labels.
execute_process(COMMAND ${INSCC} -o ${WORK}/dump.inf ${SOURCE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "inscc failed to compile ${SOURCE}")
endif()
execute_process(COMMAND ${INSCC} --dump ${WORK}/dump.inf OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
# The u-umlaut of the UTF-8 source is stored as OEM 0x81.
string(ASCII 129 oemUUmlaut)
set(expected "2: A = \"x  y\"\n5: B = A + \"z${oemUUmlaut}\"\n:HERE 4\n")
if(NOT rc EQUAL 0 OR NOT listing STREQUAL expected)
  message(FATAL_ERROR "unexpected listing:\n${listing}")
endif()
# The wrong key gives garbage that the checks refuse, or at least not the same listing.
execute_process(COMMAND ${INSCC} --key 0x1111 --dump ${WORK}/dump.inf OUTPUT_VARIABLE other)
if(other STREQUAL expected)
  message(FATAL_ERROR "the key made no difference")
endif()

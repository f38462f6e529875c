# Runs the demo installation from its disk in a headless desktop, walking
# through every page with demo.auto: the installer must reach its end with
# no message of its own and leave a screenshot of each page.
file(REMOVE_RECURSE ${WORK}/root ${WORK}/shots)
file(MAKE_DIRECTORY ${WORK}/shots)
file(REMOVE ${WORK}/demo.log)
execute_process(
  COMMAND ${NXINS} --headless --virtual-clock --root ${WORK}/root --drive A=${DISK}
          --script ${SCRIPT} --log ${WORK}/demo.log
  WORKING_DIRECTORY ${WORK}/shots RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}: ${out}${err}")
endif()
file(GLOB shots ${WORK}/shots/demo_*.png)
list(LENGTH shots count)
if(NOT count EQUAL 13)
  message(FATAL_ERROR "the demo left ${count} screenshots, not 13")
endif()
file(READ ${WORK}/demo.log log)
if(log MATCHES "messagebox")
  message(FATAL_ERROR "the demo showed a message box:\n${log}")
endif()
if(NOT log MATCHES "WinExec \"C:\\\\[A-Z]+\\\\~nxins.tmp")
  message(FATAL_ERROR "the installer did not copy itself off its disk:\n${log}")
endif()
if(NOT log MATCHES "window destroyed class=\"NorixIns\" title=\"Fotrel Pro Demo Setup\"")
  message(FATAL_ERROR "the installer did not reach its end:\n${log}")
endif()

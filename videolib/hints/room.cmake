# videolib/hints: TIPSTR's menu hints are a resource of the room.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE TIPSTR SCRIPT ${CMAKE_SOURCE_DIR}/resources/TIPSTR/TIPSTR.rc)

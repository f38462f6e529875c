# outside: the Find File dialog of FRFIND.DLL is a resource of the room.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FRFIND SCRIPT ${CMAKE_SOURCE_DIR}/resources/FRFIND/FRFIND.rc)

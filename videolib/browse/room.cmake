# videolib/browse: NBROWSE.DLL's dialogs and texts are a resource of the room.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE NBROWSE SCRIPT ${CMAKE_SOURCE_DIR}/resources/NBROWSE/NBROWSE.rc)

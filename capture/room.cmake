# FILMGRAB's strings and dialogs are a resource of the room.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FILMGRAB SCRIPT ${CMAKE_SOURCE_DIR}/resources/FILMGRAB/FILMGRAB.rc)

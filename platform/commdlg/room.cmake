# The common dialogs draw through the window manager and GDI and list the
# drives of the DOS layer; their templates and texts are a resource of the room.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_user>
                      $<TARGET_NAME_IF_EXISTS:platform_gdi> $<TARGET_NAME_IF_EXISTS:platform_dos>)
suite_add_resources(TARGET ${SUITE_ROOM} MODULE COMMDLG SCRIPT ${CMAKE_SOURCE_DIR}/resources/COMMDLG/COMMDLG.rc)

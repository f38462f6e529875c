# The printer drivers draw through GDI's printer DCs, show their set-up
# dialog through the window manager and spool onto the emulated disks.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE PRINTDRV SCRIPT ${CMAKE_SOURCE_DIR}/resources/PRINTDRV/PRINTDRV.rc)
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_user> $<TARGET_NAME_IF_EXISTS:platform_gdi>
                      $<TARGET_NAME_IF_EXISTS:platform_dos>)

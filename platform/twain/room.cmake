# The source manager's Select Source dialog and the test source's interface
# are resources of the room; both use the window manager and GDI.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE TWAIN SCRIPT ${CMAKE_SOURCE_DIR}/resources/TWAIN/TWAIN.rc)
suite_add_resources(TARGET ${SUITE_ROOM} MODULE TESTSRC SCRIPT ${CMAKE_SOURCE_DIR}/resources/TESTSRC/TESTSRC.rc)
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_user> $<TARGET_NAME_IF_EXISTS:platform_gdi>
                      $<TARGET_NAME_IF_EXISTS:platform_dos>)

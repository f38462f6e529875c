# The format chooser's own template is a resource of the room.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE MSACM SCRIPT ${CMAKE_SOURCE_DIR}/resources/MSACM/MSACM.rc)
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_mm> $<TARGET_NAME_IF_EXISTS:platform_user>)

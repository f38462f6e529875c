# The video drivers' dialogs are a resource of the room; the drivers draw through GDI and USER.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE MSVIDEO SCRIPT ${CMAKE_SOURCE_DIR}/resources/MSVIDEO/MSVIDEO.rc)
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_gdi> $<TARGET_NAME_IF_EXISTS:platform_user>
  $<TARGET_NAME_IF_EXISTS:platform_dos>)

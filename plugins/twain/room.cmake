# FRTWAIN's texts are a resource of the room; it stands on the plug-ins'
# client library and loads FRHELP.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FRTWAIN SCRIPT ${CMAKE_SOURCE_DIR}/resources/FRTWAIN/FRTWAIN.rc)
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:plugins_common> $<TARGET_NAME_IF_EXISTS:plugins_help>)

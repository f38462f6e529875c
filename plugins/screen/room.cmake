# FRGRAB's texts, panel and icon are a resource of the room; it stands on the
# plug-ins' client library, loads FRHELP and KBTRAP, and writes its
# registration entry as the editor's helper link lays such entries out.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FRGRAB SCRIPT ${CMAKE_SOURCE_DIR}/resources/FRGRAB/FRGRAB.rc)
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:plugins_common> $<TARGET_NAME_IF_EXISTS:plugins_help>)

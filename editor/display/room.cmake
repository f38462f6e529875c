# The renderers read views, documents and rows of the core room (which in
# turn uses the fixed palettes here; CMake resolves the pair of archives).
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_core>)

# The kernel calls into the window manager (message dispatch) and the DOS
# layer (program files, task-exit cleanup): the rooms depend on each other.
target_link_libraries(${SUITE_ROOM} PUBLIC
  $<TARGET_NAME_IF_EXISTS:platform_user> $<TARGET_NAME_IF_EXISTS:platform_dos>)

# The kernel calls into the window manager (message dispatch) and the DOS
# layer (program files, task-exit cleanup): the rooms depend on each other.
target_link_libraries(${SUITE_ROOM} PUBLIC
  $<TARGET_NAME_IF_EXISTS:platform_user> $<TARGET_NAME_IF_EXISTS:platform_dos>)
# The scheduler asks the window manager about windows only when it is built.
target_compile_definitions(${SUITE_ROOM} PRIVATE $<$<TARGET_EXISTS:platform_user>:SUITE_HAVE_USER=1>
  $<$<TARGET_EXISTS:platform_dos>:SUITE_HAVE_DOS=1>)

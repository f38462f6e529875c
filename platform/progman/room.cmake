# Program Manager is a program of the desktop: it draws through GDI and USER,
# keeps its files through the DOS layer and speaks DDE.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_user> $<TARGET_NAME_IF_EXISTS:platform_gdi>
  $<TARGET_NAME_IF_EXISTS:platform_dos> $<TARGET_NAME_IF_EXISTS:platform_dde>)

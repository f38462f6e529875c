# The window manager calls the scheduler (SendMessage, timers) and is called
# by it (dispatch, paint and broadcast queries): it links the kernel, which
# every platform room does already. It draws through GDI (frames, captions,
# scroll bars, backgrounds) and GDI asks it where windows lie.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_gdi>
                      $<TARGET_NAME_IF_EXISTS:platform_screen>)

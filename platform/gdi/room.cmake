# GDI draws into the screen's framebuffer and asks the window manager where
# windows lie; the window manager draws through GDI in turn.
get_target_property(_type ${SUITE_ROOM} TYPE)
if(_type STREQUAL "INTERFACE_LIBRARY")
  set(_kw INTERFACE)
else()
  set(_kw PUBLIC)
endif()
target_link_libraries(${SUITE_ROOM} ${_kw} $<TARGET_NAME_IF_EXISTS:platform_screen>
                      $<TARGET_NAME_IF_EXISTS:platform_user>)

# The MCI player draws through DrawDib and the video room's decompressors, in windows of USER.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_video> $<TARGET_NAME_IF_EXISTS:platform_user>
  $<TARGET_NAME_IF_EXISTS:platform_gdi> $<TARGET_NAME_IF_EXISTS:platform_dos>)

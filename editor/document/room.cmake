# The documents stand on the store's buffers and tables; the compositor's
# hue modes use the colour models of the processing room.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_colour>)

# The compositor benchmark compares with pixman when it is installed. The
# benchmark target is made after this file runs, so the link is deferred to
# the end of the directory.
function(editor_document_link_pixman)
  if(TARGET editor_document_bench_compositor)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(EDITOR_DOCUMENT_PIXMAN QUIET IMPORTED_TARGET pixman-1)
      if(EDITOR_DOCUMENT_PIXMAN_FOUND)
        target_link_libraries(editor_document_bench_compositor PRIVATE PkgConfig::EDITOR_DOCUMENT_PIXMAN)
        target_compile_definitions(editor_document_bench_compositor PRIVATE SUITE_HAVE_PIXMAN=1)
      endif()
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL editor_document_link_pixman)

# The controls' tests run on an instance of the installer, whose resources
# hold the state bitmaps.
if(COMMAND suite_link_later)
  suite_link_later(installer_controls_controls_test installer)
endif()

# The first-start layout installs the editor's data files as well as its
# program stubs: they come from a resource script of their own.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FOTRELFILES SCRIPT ${CMAKE_SOURCE_DIR}/resources/FOTREL/install.rc)

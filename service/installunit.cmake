# Run at install time (install(CODE) in CMakeLists.txt): writes the systemd
# unit for the prefix this installation uses, which "cmake --install
# --prefix" may set after the build was configured. Takes RLN_UNIT_TEMPLATE,
# RLN_UNIT_OUTPUT and RLN_SERVICE_HOME; CMAKE_INSTALL_PREFIX is the install's.
get_filename_component(rln_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(RLN_SERVICE_PROGRAM "${rln_prefix}/bin/RLNsrvc")
# systemd reads "%" as a specifier and splits a command line at blanks.
string(REPLACE "%" "%%" RLN_SERVICE_PROGRAM "${RLN_SERVICE_PROGRAM}")
if(RLN_SERVICE_PROGRAM MATCHES "[ \t]")
  set(RLN_SERVICE_PROGRAM "\"${RLN_SERVICE_PROGRAM}\"")
endif()
configure_file("${RLN_UNIT_TEMPLATE}" "${RLN_UNIT_OUTPUT}" @ONLY)

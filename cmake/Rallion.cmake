# Shared helpers for the folder libraries and the tests.

# One precompiled header of Qt's core classes, reused by every library and test
# so that it is compiled once per build.
add_library(rln_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(rln_pch PUBLIC Qt6::Core Qt6::Network)
target_precompile_headers(rln_pch PRIVATE
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QDateTime>
  <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QFile> <QtCore/QDir>
  <QtCore/QObject> <QtCore/QVariant> <QtCore/QTimer> <QtCore/QLocale>
  <QtNetwork/QTcpSocket> <QtNetwork/QUdpSocket>
  <cmath> <cstdint> <functional> <memory> <optional> <variant> <vector>)

# rln_library(name folder-sources...): a folder library with the shared header.
function(rln_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_precompile_headers(${name} REUSE_FROM rln_pch)
endfunction()

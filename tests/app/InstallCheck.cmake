# Installs the build into a scratch prefix and checks that a Linux desktop
# finds the program there: the binary, its desktop entry and its icon in
# every size of the hicolor theme. (The package test looks at the rest.)
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -P InstallCheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component Unspecified
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

if(NOT EXISTS "${PREFIX}/bin/varnook" OR IS_DIRECTORY "${PREFIX}/bin/varnook")
  message(FATAL_ERROR "bin/varnook was not installed")
endif()
file(READ "${PREFIX}/share/applications/org.varnook.Varnook.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Varnook" "Exec=varnook %f" "Icon=varnook" "Terminal=false")
  string(FIND "${entry}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks '${line}'")
  endif()
endforeach()
foreach(size 16 22 24 32 48 64 128 256)
  set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/varnook.png")
  if(NOT EXISTS "${icon}")
    message(FATAL_ERROR "no icon ${icon}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")

# Windows: the install tree is the folder that runs on a Windows machine (the
# program, the Qt and libcurl DLLs, the Qt plugins and the MinGW runtime), and
# CPack turns it into korvana-ruvara-{version}-win64.zip and -setup.exe.

# Qt looks for its plugins in folders next to the program.
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
              $<TARGET_FILE:CURL::libcurl>
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# The MinGW runtime the program and Qt were built against.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    find_file(dll_path NAMES ${dll} PATHS /usr/${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32/lib NO_DEFAULT_PATH
              NO_CACHE)
  endif()
  if(NOT dll_path)
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found next to ${CMAKE_CXX_COMPILER}")
  endif()
  install(FILES ${dll_path} DESTINATION .)
  unset(dll_path)
endforeach()

# build/deploy: the folder as it is shipped.
add_custom_target(korvana_deploy
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/deploy
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${CMAKE_BINARY_DIR}/deploy --strip
  DEPENDS korvana-ruvara
  COMMENT "Deploying the Windows folder into ${CMAKE_BINARY_DIR}/deploy"
  VERBATIM)

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_FILE_NAME "korvana-ruvara-${PROJECT_VERSION}-win64")
# The installer gets "-setup" in its name (see windows_cpack_options.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows_cpack_options.cmake)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Korvana Ruvara")
# The project's own NSIS template (packaging/nsis): a per-user install under
# %LOCALAPPDATA%\Programs, every text in Portuguese or English, the readme as
# an information page, optional desktop shortcut and start with Windows, and
# an uninstaller that waits for the running program.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/nsis)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows-leia-me.rtf)
set(CPACK_NSIS_PACKAGE_NAME "Korvana Ruvara")
set(CPACK_NSIS_DISPLAY_NAME "Korvana Ruvara ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/korvana-ruvara.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/korvana-ruvara.ico)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit Unicode installer, like the program it installs.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")

# The DLLs come with their symbols (the MinGW runtime above all); the shipped
# folder does without them. Runs in the deployed folder and in CPack's staging.
install(CODE "
  file(GLOB_RECURSE korvana_dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
  foreach(dll IN LISTS korvana_dlls)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"strip failed on \${dll}\")
    endif()
  endforeach()
")

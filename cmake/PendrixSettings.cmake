# Build-time constants of the client. They stand in for the host executable's version resource
# and the module's compile-time switches; change them here or with -D on the command line.
set(PENDRIX_APP_IDENTIFIER "com.pendrix.app" CACHE STRING "Application identifier (reverse domain, three words)")
set(PENDRIX_PRODUCT_NAME "pendrix" CACHE STRING "Product name of the host executable")
set(PENDRIX_COMPANY_NAME "Larkvale" CACHE STRING "Company name; names a folder of the application-support path")
set(PENDRIX_PRODUCT_VERSION "${PROJECT_VERSION}" CACHE STRING "Product version, optionally with +<build number>")
set(PENDRIX_DISPLAY_NAME "Larkvale加速" CACHE STRING "Window title and tray tooltip")
set(PENDRIX_ENABLE_FILE_LOG "false" CACHE STRING "File logging switch: \"true\" turns the daily log files on")
set(PENDRIX_DEVICE_TYPE "desktop" CACHE STRING "Device class")
set(PENDRIX_INSTALLER_PUBLISHER "${PENDRIX_COMPANY_NAME}" CACHE STRING
    "The signer name that an update installer's Authenticode certificate must carry")

# The proxy core's executable name: the identifier's label, first letter upper-cased, then "Core".
string(REPLACE "." ";" _id_words "${PENDRIX_APP_IDENTIFIER}")
list(LENGTH _id_words _id_count)
if(_id_count GREATER_EQUAL 3)
  math(EXPR _label_index "${_id_count} - 2")
  list(GET _id_words ${_label_index} _label)
else()
  list(GET _id_words 0 _label)
endif()
if(_label STREQUAL "")
  set(_label "vemra")
endif()
string(SUBSTRING "${_label}" 0 1 _first)
string(SUBSTRING "${_label}" 1 -1 _rest)
string(TOUPPER "${_first}" _first)
string(TOLOWER "${_rest}" _rest)
set(PENDRIX_CORE_EXECUTABLE_NAME "${_first}${_rest}Core" CACHE INTERNAL "")

configure_file(${CMAKE_CURRENT_LIST_DIR}/app_build_config.h.in
               ${CMAKE_BINARY_DIR}/generated/app_build_config.h @ONLY)

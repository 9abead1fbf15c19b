# The frontend's package files carry the project's version, which CMakeLists.txt sets: a release
# changes it there, and this check names the files left behind.
# cmake -DVERSION=<project version> -DFRONTEND=<frontend folder> -P check-frontend-version.cmake
set(wrong "")
file(READ ${FRONTEND}/package.json package)
string(JSON package_version ERROR_VARIABLE error GET "${package}" version)
if(NOT package_version STREQUAL VERSION)
    list(APPEND wrong "package.json: \"${package_version}\"")
endif()
file(READ ${FRONTEND}/package-lock.json lock)
string(JSON lock_version ERROR_VARIABLE error GET "${lock}" version)
string(JSON lock_root_version ERROR_VARIABLE error GET "${lock}" packages "" version)
if(NOT lock_version STREQUAL VERSION OR NOT lock_root_version STREQUAL VERSION)
    list(APPEND wrong "package-lock.json: \"${lock_version}\", \"${lock_root_version}\"")
endif()
if(wrong)
    list(JOIN wrong "; " wrong)
    message(FATAL_ERROR "The frontend's version differs from the project's \"${VERSION}\": ${wrong}")
endif()

# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# What a statically linked program holds of other Debian packages, read from the machine when
# the package is made.
#
# kavping_static_parts(PROGRAM MAP BUILD_DIR FIELD COMMENT)
#   PROGRAM  the program as built; MAP  the link map its linker wrote (-Map); BUILD_DIR  the
#            build tree, whose own archives are KavPing's code
#   FIELD    set to the value of Static-Built-Using: "glibc (= 2.36-9), ..." by source package
#   COMMENT  set to lines for the copyright file naming each source, its version and licence
# Both are empty for a program linked against shared libraries: only what a static program
# takes in whole is named. Every archive and object the map shows taken from outside the build
# tree must belong to an installed Debian package, and its source must have a licence in the
# list below; else packaging stops and says which.

# The source packages whose parts may be linked in: for each, a pattern for its name, and what
# of it is linked in with its licence, as lines of the copyright file's comment.
set(kavping_static_sources glibc gcc libseccomp)
set(kavping_static_glibc_name "^glibc$")
set(kavping_static_glibc_text "the GNU C Library:
  LGPL-2.1-or-later (\"/usr/share/common-licenses/LGPL-2.1\").")
set(kavping_static_gcc_name "^gcc-[0-9]+$")
set(kavping_static_gcc_text "GCC's run-time libraries libstdc++ and libgcc:
  GPL-3.0-or-later (\"/usr/share/common-licenses/GPL-3\") with the GCC Runtime
  Library Exception 3.1, which lets them be linked into a program of any licence.")
set(kavping_static_libseccomp_name "^libseccomp$")
set(kavping_static_libseccomp_text "the system call filter library:
  LGPL-2.1-only (\"/usr/share/common-licenses/LGPL-2.1\").")

function(kavping_static_parts program map build_dir field_var comment_var)
  set(${field_var} "" PARENT_SCOPE)
  set(${comment_var} "" PARENT_SCOPE)
  execute_process(COMMAND readelf -d "${program}" OUTPUT_VARIABLE dynamic
    RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "readelf could not read ${program}: ${error}")
  endif()
  if(dynamic MATCHES "\\(NEEDED\\)")
    return()
  endif()
  if(NOT EXISTS "${map}")
    message(FATAL_ERROR "${program} is linked statically, but its link map ${map} is missing")
  endif()

  # The archives members were taken from, and the objects loaded whole (start-up files), but
  # for the build tree's own.
  file(STRINGS "${map}" lines REGEX "^(/[^ (]+\\.a\\(|LOAD /[^ ]+\\.o$)")
  set(inputs "")
  foreach(line IN LISTS lines)
    # One regular expression at a time: each match sets CMAKE_MATCH_1 anew.
    if(line MATCHES "^(/[^ (]+\\.a)\\(")
      set(input "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^LOAD (/[^ ]+\\.o)$")
      set(input "${CMAKE_MATCH_1}")
    else()
      continue()
    endif()
    cmake_path(NORMAL_PATH input)
    cmake_path(IS_PREFIX build_dir "${input}" NORMALIZE ours)
    if(NOT ours)
      list(APPEND inputs "${input}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES inputs)

  set(packages "")
  foreach(input IN LISTS inputs)
    # dpkg knows a file by the path its package ships it at, which on a merged /usr may be
    # the one without /usr, or the one a link resolves to.
    file(REAL_PATH "${input}" real)
    string(REGEX REPLACE "^/usr/" "/" unmerged "${real}")
    set(owner "")
    foreach(path IN ITEMS "${input}" "${real}" "${unmerged}")
      execute_process(COMMAND dpkg-query -S "${path}" OUTPUT_VARIABLE found ERROR_QUIET
        RESULT_VARIABLE missing)
      if(NOT missing AND found MATCHES "^([^:,]+(:[^:, ]+)?): ")
        set(owner "${CMAKE_MATCH_1}")
        break()
      endif()
    endforeach()
    if(owner STREQUAL "")
      message(FATAL_ERROR "${program} links ${input} statically, which no Debian package "
                          "installed here holds: its licence cannot be named")
    endif()
    list(APPEND packages "${owner}")
  endforeach()
  list(REMOVE_DUPLICATES packages)

  set(sources "")
  foreach(package IN LISTS packages)
    execute_process(COMMAND dpkg-query -W -f=\${source:Package}|\${source:Version} "${package}"
      OUTPUT_VARIABLE source RESULT_VARIABLE failed)
    if(failed OR NOT source MATCHES "^[^|]+\\|[^|]+$")
      message(FATAL_ERROR "dpkg-query gave no source package for ${package}")
    endif()
    list(APPEND sources "${source}")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)

  set(field "")
  set(comment "")
  foreach(source IN LISTS sources)
    string(REPLACE "|" ";" parts "${source}")
    list(GET parts 0 name)
    list(GET parts 1 version)
    set(described "")
    foreach(known IN LISTS kavping_static_sources)
      if(name MATCHES "${kavping_static_${known}_name}")
        set(described " ${name} ${version}, ${kavping_static_${known}_text}\n")
      endif()
    endforeach()
    if(described STREQUAL "")
      message(FATAL_ERROR "${program} is linked statically with parts of the source package "
                          "${name}, whose licence packaging/debian/static_parts.cmake does not "
                          "name: add it there")
    endif()
    list(APPEND field "${name} (= ${version})")
    string(APPEND comment "${described}")
  endforeach()
  list(JOIN field ", " field)
  set(${field_var} "${field}" PARENT_SCOPE)
  set(${comment_var} "${comment}" PARENT_SCOPE)
endfunction()

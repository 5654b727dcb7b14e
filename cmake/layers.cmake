# Each library of the program is defined in the CMakeLists.txt of the folder that holds its sources, and
# its link libraries are its layer's walls: a library sees the headers of the libraries it links, and
# nothing above. vantorel_add_library records each one, so that the end of the configuration can write
# the link graph for scripts/check-layers.py, which holds every quoted include against it.
set_property(GLOBAL PROPERTY VANTOREL_LAYER_TARGETS "")

# The floors, lowest first, each with the folders that stand on it: the one place a library's floor is
# declared, by the folder that holds it. A library links only libraries of its own floor or below, never
# in a circle, so a line of the store can never reach for a window; scripts/check-layers.py refuses the
# rest, and a library whose folder is on no floor.
set(VANTOREL_FLOORS
  "platform: platform/calendar platform/files platform/runtime platform/desktop platform/notify"
  "app: app/store app/backups app/export app/reminder"
  "forms: forms"
  "text: views/text"
  "rows: views/rows"
  "sheet: views/sheet"
  "paper: views/paper"
  "lists: views/lists"
  "windows: views/windows"
  "program: program")

# The program's own code: text is Persian throughout, so no implicit conversion may guess an encoding.
set(VANTOREL_STRICT_QT QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_STRICT_ITERATORS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

function(vantorel_layer target)
  set_property(GLOBAL APPEND PROPERTY VANTOREL_LAYER_TARGETS ${target})
  target_compile_definitions(${target} PRIVATE ${VANTOREL_STRICT_QT})
endfunction()

# vantorel_add_library(name [WIDGETS] sources...): a static library of this folder, whose precompiled
# header holds Qt Widgets' headers too when WIDGETS is given.
function(vantorel_add_library name)
  set(precompile CORE)
  if(ARGV1 STREQUAL "WIDGETS")
    set(precompile WIDGETS)
    list(POP_FRONT ARGN)
  endif()
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  vantorel_precompile(${name} ${precompile})
  vantorel_layer(${name})
endfunction()

# Writes build/layers.txt: per target, its folder, its floor ("rank name", lowest 1), its sources and its
# direct link libraries, one "key<TAB>target<TAB>value" line each, plain enough for a script to read
# without CMake.
function(vantorel_write_layers)
  get_property(targets GLOBAL PROPERTY VANTOREL_LAYER_TARGETS)
  set(out "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel_dir ${PROJECT_SOURCE_DIR} ${dir})
    string(APPEND out "dir\t${target}\t${rel_dir}\n")
    set(rank 0)
    foreach(floor IN LISTS VANTOREL_FLOORS)
      math(EXPR rank "${rank} + 1")
      string(REGEX REPLACE ":.*" "" floor_name "${floor}")
      string(REGEX REPLACE "^[^:]*: *" "" floor_folders "${floor}")
      string(REPLACE " " ";" floor_folders "${floor_folders}")
      if(rel_dir IN_LIST floor_folders)
        string(APPEND out "floor\t${target}\t${rank} ${floor_name}\n")
      endif()
    endforeach()
    get_target_property(sources ${target} SOURCES)
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(source IN LISTS sources)
      if(source AND NOT source MATCHES "\\.qrc$")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE absolute)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${absolute})
        string(APPEND out "source\t${target}\t${rel}\n")
      endif()
    endforeach()
    foreach(link IN LISTS links)
      if(link)
        string(APPEND out "link\t${target}\t${link}\n")
      endif()
    endforeach()
  endforeach()
  # Qt's modules lean on each other (Widgets on Gui on Core): their own links count as ours.
  foreach(module Core Gui Widgets PrintSupport DBus)
    if(TARGET Qt6::${module})
      get_target_property(links Qt6::${module} INTERFACE_LINK_LIBRARIES)
      foreach(link IN LISTS links)
        if(link MATCHES "^Qt6::")
          string(APPEND out "link\tQt6::${module}\t${link}\n")
        endif()
      endforeach()
    endif()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layers.txt "${out}")
endfunction()

# The tests of the Windows build, run under Wine through CMAKE_CROSSCOMPILING_EMULATOR
# (scripts/windows/wine-run.sh). Not built for Windows, and why:
# - tst_remind: the Linux reminder's D-Bus conversation; the Windows one shows a tray message.
# - tst_store, tst_deleted_tasks: their kill loops stop a helper with SIGKILL at varied moments.
# - tst_csv_export: it reads the written file back with Python (tests/support/csv_reader.py), which
#   a Windows program under Wine cannot start.
# - tst_backup: its full-disk case limits the file size with setrlimit, compiled on every system;
#   backups in long paths and beside a held database are tst_windows_files' part.
# - tst_startup, tst_end_to_end: they run the program under X11 and send it POSIX signals.
# - the window tests: offscreen under Wine has no fonts but the bundled ones, and they are many long
#   compilations for a cross build; the program's home window is looked at under Wine instead.
foreach(test_name
    tst_jalali_date
    tst_text_fold
    tst_schema
    tst_restore)
  vantorel_add_test(${test_name} vantorel_test_store_support)
endforeach()

# tst_restore's kill loop skips itself off POSIX, but the helper's name is compiled in.
add_executable(restore_kill_helper restore_kill_helper.cpp)
target_link_libraries(restore_kill_helper PRIVATE vantorel_backups)
add_dependencies(tst_restore restore_kill_helper)
target_compile_definitions(tst_restore PRIVATE RESTORE_HELPER="$<TARGET_FILE:restore_kill_helper>")

# Nothing here uses the window tests' support library: it stays out of the Windows build.
set_target_properties(vantorel_test_support PROPERTIES EXCLUDE_FROM_ALL ON)
if(TARGET vantorel_test_pch)
  set_target_properties(vantorel_test_pch PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

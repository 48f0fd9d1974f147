# Writes the man page that pesagem prints with --man, and its compressed copy that is installed
# (cmake -DPESAGEM=... -DOUT=... -P ...).
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PESAGEM} --man OUTPUT_FILE ${OUT}.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pesagem --man failed: ${status}")
endif()
file(RENAME ${OUT}.new ${OUT})
# Installed compressed, as man pages are (gzip -n: no name or time, the same bytes every build).
execute_process(COMMAND gzip -9nc ${OUT} OUTPUT_FILE ${OUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the man page failed: ${status}")
endif()
